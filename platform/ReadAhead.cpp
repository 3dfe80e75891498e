#include "platform/ReadAhead.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/Path.h"

namespace {

// What a reader reserves of the memory budget before it reads: the size of a common directory's
// record and more. What the read made is counted once it is known.
constexpr std::int64_t kReadReserve = 16 * 1024;

// The most readers with which the walk, waiting for a directory being read, reads another itself.
// With more, a read of its own keeps it from a directory that is ready meanwhile.
constexpr int kMostReadersHelped = 2;

// The most one record read ahead may take of the memory budget: a directory larger than that is
// given back to the walk, which reads it as it lists it.
constexpr std::size_t kRecordShare = 4;

// A read whose time exceeds the processor time it took by more than this waited on its file
// system (a warm read waits for nothing). When most of the recent reads waited, kSlowReadsToGrow
// of them at least, the walk starts one more reader, up to kSlowGrowth times those planned, so
// that more reads are in flight than there are cores where the file system, not the processor,
// sets the pace. On the benchmarks' slow file system (0.5 ms a call, 100,000 files), 5 readers
// took 1.9 s, 20 of them 0.6 s; on the warm trees none is added.
constexpr std::chrono::nanoseconds kSlowRead{std::chrono::microseconds{250}};
constexpr int kSlowReadsToGrow = 8;
constexpr int kReadsRemembered = 64;  // the recent reads timed: the window that decides
constexpr unsigned kTimedReads = 4;   // one read in so many is timed
constexpr int kSlowGrowth = 4;

// The processor time the calling thread has taken so far; zero where the host does not say it
// finely (Windows counts it in clock ticks of about 16 ms): a read is then judged by its time.
std::chrono::nanoseconds ThreadTime() {
#if !defined(_WIN32) && defined(CLOCK_THREAD_CPUTIME_ID)
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0) {
    return std::chrono::seconds{now.tv_sec} + std::chrono::nanoseconds{now.tv_nsec};
  }
#endif
  return std::chrono::nanoseconds{0};
}

// Whether ADirPath is APathLength bytes of its parent's path followed by AName and a separator:
// the walk's next directory, when the parent's path is the top frame's (the walk lists in the
// order of the frames, so only the end need be compared).
bool IsNext(std::string_view ADirPath, std::size_t APathLength, std::string_view AName) {
  return ADirPath.size() == APathLength + AName.size() + 1 && ADirPath.back() == kPathDelim &&
         std::memcmp(ADirPath.data() + APathLength, AName.data(), AName.size()) == 0;
}

}  // namespace

// What a reader works with: all of it made on the walk's thread, before the reader starts.
struct TReadAhead::TReaderState {
  TReaderHeap Heap;                                   // its memory; first, so that it goes last
  TAheadRecord Scratch;                               // the read in progress
  std::unique_ptr<TDirectorySource::TReader> Reader;  // its way of reading
  std::unique_ptr<TKeepRule> Keep;                    // what it keeps of each entry
  unsigned Reads = 0;                                 // reads made, to time one in a few

  // Gives back everything it holds, its heap's memory last.
  void Release() {
    Scratch.Release(Heap);
    Reader.reset();
    Keep.reset();
    Heap.Release();
  }
};

TReadAhead::TReadAhead(TDirectorySource& ASource, const TWalkPlan& APlan, const TLimits& ALimits)
    : FSource(ASource),
      FPlan(APlan),
      FLimits(ALimits),
      FMemory(static_cast<std::int64_t>(ALimits.Memory)),
      FHandles(ALimits.Handles),
      FReaders(std::make_unique<TReaderState[]>(TReaderPool::kMostReaders)),
      FPool(*this) {
  FPlannedReaders = std::clamp(ALimits.Readers, 0, TReaderPool::kMostReaders);
  for (int i = 0; i < FPlannedReaders; ++i) {
    TReaderState& state = FReaders[static_cast<std::size_t>(i)];
    try {
      state.Reader = FSource.NewReader();
      state.Keep = std::make_unique<TKeepRule>(FPlan);
    } catch (const std::bad_alloc&) {
      break;  // a reader that cannot be made means one fewer
    }
    if (!FPool.StartReader()) break;
  }
}

TReadAhead::~TReadAhead() { Stop(); }

TReadAhead::TStats TReadAhead::Stats() const {
  TStats stats = FWalkStats;
  stats.MostMemory = FMemory.Peak();
  stats.MostHandles = FHandles.Peak();
  return stats;
}

bool TReadAhead::HasRoom() const {
  // A quarter of each budget free (and a read's room at least).
  const std::int64_t handles = FHandles.Limit();
  const std::int64_t memory = FMemory.Limit();
  return FHandles.Used() <= handles - std::max<std::int64_t>(1, handles / 4) &&
         FMemory.Used() <= memory - std::max(kReadReserve, memory / 4);
}

bool TReadAhead::MayKeepHandle() const { return FHandles.Used() + Readers() < FHandles.Limit(); }

void TReadAhead::GiveHandles(std::int64_t AHandles) {
  FHandles.Give(AHandles);
  FPool.RoomMade();
}

void TReadAhead::GiveMemory(std::int64_t ABytes) {
  FMemory.Give(ABytes);
  FPool.RoomMade();
}

// --- The walk's side --------------------------------------------------------------------------

TReadAhead::TTaken TReadAhead::Take(std::string_view ADirPath, TDirectoryRecord& ARecord,
                                    int& AResult) {
  if (FStopped) return TTaken::kNotAhead;
  GrowIfSlow();
  while (!FFrames.empty() && FFrames.back().Next == FFrames.back().Block->Count) PopFrame();
  if (FFrames.empty()) return TTaken::kNotAhead;
  TFrame& frame = FFrames.back();
  TChildBlock& block = *frame.Block;
  TReadSlot& slot = block.Slot(frame.Next);
  const std::string_view name = block.Name(slot);
  if (!IsNext(ADirPath, frame.PathLength, name)) return TTaken::kNotAhead;
  assert(ADirPath.compare(0, frame.PathLength, FPath, 0, frame.PathLength) == 0);
  ++frame.Next;
  // The frame holds the block until the slot is dealt with: once the walk took a slot over, the
  // reader that pops it may end it at any moment.
  const std::size_t frameIndex = FFrames.size() - 1;
  const auto popIfDone = [&] {
    if (FFrames.size() == frameIndex + 1 && FFrames.back().Next == block.Count) PopFrame();
  };
  // When the walk first found the slot being read; the clock is read only for such a slot.
  auto started = std::chrono::steady_clock::time_point::min();
  for (std::uint32_t round = 0;; ++round) {
    TSlotState state = slot.State.load(std::memory_order_acquire);
    switch (state) {
      case TSlotState::kPublished: {
        TChildBlock* children = slot.Children;
        if (!Consume(slot, ADirPath, ARecord)) return TTaken::kNotAhead;  // the walk reads it
        popIfDone();
        ++FWalkStats.Served;
        if (children != nullptr && !PushFrame(*children, ADirPath)) {
          // Memory ran out: the read-ahead ends, and its subdirectories go with it.
          End(nullptr, children);
        }
        return TTaken::kServed;
      }
      case TSlotState::kLeft:
        EndSlot(slot, FWalkHeap);
        popIfDone();
        ++FWalkStats.Left;
        return TTaken::kNotAhead;
      case TSlotState::kQueued: {
        if (!slot.State.compare_exchange_strong(state, TSlotState::kTaken,
                                                std::memory_order_acq_rel)) {
          continue;  // a reader claimed it meanwhile
        }
        // The walk holds the slot's ticket now: it opens the directory through the handle.
        ++FWalkStats.Opened;
        const int fd = FSource.Open(block.Handle, name);
        UseTicket(block);
        popIfDone();
        if (fd == -EMFILE || fd == -ENFILE) {
          Stop();
          return TTaken::kNotAhead;
        }
        AResult = fd;
        return fd >= 0 ? TTaken::kOpened : TTaken::kFailed;
      }
      case TSlotState::kReading: {
        const auto now = std::chrono::steady_clock::now();
        if (started == std::chrono::steady_clock::time_point::min()) started = now;
        if (now - started < std::chrono::nanoseconds{kLateReadNanoseconds}) {
          // With a reader or two every core is busy reading: the walk reads a directory
          // farther ahead meanwhile rather than spin.
          if (Readers() <= kMostReadersHelped && Help()) continue;
          Backoff(round);
          continue;
        }
        if (!slot.State.compare_exchange_strong(state, TSlotState::kTaken,
                                                std::memory_order_acq_rel)) {
          continue;  // published or given back meanwhile
        }
        popIfDone();
        ++FWalkStats.Late;
        return TTaken::kNotAhead;  // the late reader ends the slot
      }
      case TSlotState::kTaken:
        assert(false && "only the walk takes a slot over, and it visits each slot once");
        return TTaken::kNotAhead;
    }
  }
}

bool TReadAhead::Consume(TReadSlot& ASlot, std::string_view ADirPath, TDirectoryRecord& ARecord) {
  try {
    ARecord.Start(ADirPath, TDirectoryRecord::TKept::kDirectoriesAndMatches);
    ARecord.AssignEntries({ASlot.Entries != nullptr ? ASlot.Entries : "", ASlot.Size});
  } catch (const std::bad_alloc&) {
    // Memory ran out: the read-ahead ends, this slot and what was read below it with it (their
    // subdirectories are in the readers' queues: abandoned only once the readers have ended),
    // and the walk reads the directory itself with what that gave back.
    End(&ASlot, nullptr);
    return false;
  }
  ARecord.End = ASlot.End;
  FreeEntries(ASlot, FWalkHeap);
  EndSlot(ASlot, FWalkHeap);
  return true;
}

bool TReadAhead::Seed(const TDirectoryRecord& ARecord, int AHandle) {
  if (FStopped || Readers() == 0 || !FPlan.SubDirs()) return false;
  if (AHandle == TDirectorySource::kNoHandle || !MayKeepHandle() || !FHandles.TryTake(1)) {
    return false;
  }
  TChildBlock* block = MakeBlock(FWalkHeap, ARecord.Entries(), AHandle);
  if (block != nullptr && !PushFrame(*block, ARecord.Path)) {
    // Never shared: freed here, its handle left to the caller.
    block->Pending.store(0, std::memory_order_relaxed);
    GiveMemory(static_cast<std::int64_t>(block->Bytes));
    TReaderHeap::Free(block, FWalkHeap);
    block = nullptr;
  }
  if (block == nullptr) {
    GiveHandles(1);
    return false;
  }
  TReadSlot* first = &block->Slot(0);
  FPool.Push(-1, first, &block->Slot(block->Count - 1), static_cast<int>(block->Count));
  return true;
}

bool TReadAhead::PushFrame(TChildBlock& ABlock, std::string_view APath) noexcept {
  try {
#ifndef NDEBUG
    std::string path(APath);
#endif
    FFrames.push_back({&ABlock, 0, APath.size()});
#ifndef NDEBUG
    FPath.swap(path);
#endif
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void TReadAhead::PopFrame() {
  TChildBlock* block = FFrames.back().Block;
  FFrames.pop_back();
  DropBlock(*block, FWalkHeap);
}

void TReadAhead::GrowIfSlow() {
  if (!FGrowWanted.load(std::memory_order_relaxed)) return;
  FGrowWanted.store(false, std::memory_order_relaxed);
  const int readers = Readers();
  const int most = std::min({FPlannedReaders * kSlowGrowth, TReaderPool::kMostReaders,
                             static_cast<int>(std::max<std::int64_t>(FHandles.Limit(), 0) / 2)});
  if (readers >= most) return;
  TReaderState& state = FReaders[static_cast<std::size_t>(readers)];
  try {
    if (!state.Reader) state.Reader = FSource.NewReader();
    if (!state.Keep) state.Keep = std::make_unique<TKeepRule>(FPlan);
  } catch (const std::bad_alloc&) {
    return;
  }
  FPool.StartReader();
}

bool TReadAhead::Stop() { return End(nullptr, nullptr); }

bool TReadAhead::End(TReadSlot* AVisited, TChildBlock* AOrphan) {
  if (FStopped) return false;
  FStopped = true;
  const bool held = !FFrames.empty() || Readers() > 0;
  FPool.Stop();
  // The readers have ended: what the walk took over and left in a queue ends here; the rest of
  // what is queued is reached through the frames below.
  FPool.Drain([&](TReadSlot& ASlot) {
    if (ASlot.State.load(std::memory_order_relaxed) == TSlotState::kTaken) {
      EndSlot(ASlot, FWalkHeap);
    }
  });
  while (!FFrames.empty()) {
    const TFrame frame = FFrames.back();
    FFrames.pop_back();
    Abandon(*frame.Block, frame.Next);
  }
  if (AVisited != nullptr) {
    FreeEntries(*AVisited, FWalkHeap);
    if (AVisited->Children != nullptr) Abandon(*AVisited->Children, 0);
    EndSlot(*AVisited, FWalkHeap);
  }
  if (AOrphan != nullptr) Abandon(*AOrphan, 0);
  // Nothing of the readers is in use any more: their memory goes back to the system, for a walk
  // that stopped the read-ahead because memory ran short.
  for (int i = 0; i < TReaderPool::kMostReaders; ++i)
    FReaders[static_cast<std::size_t>(i)].Release();
  if (FWalkReader) FWalkReader->Release();
  FWalkHeap.Release();
  std::vector<TFrame>().swap(FFrames);
  return held;
}

void TReadAhead::Abandon(TChildBlock& ABlock, std::uint32_t AFrom) {
  // Iterative: what was read ahead may be as deep as the tree.
  struct TPending {
    TChildBlock* Block;
    std::uint32_t From;
  };
  std::vector<TPending> stack;
  TPending top{&ABlock, AFrom};
  for (;;) {
    TChildBlock& block = *top.Block;
    for (std::uint32_t i = top.From; i < block.Count; ++i) {
      TReadSlot& slot = block.Slot(i);
      switch (slot.State.load(std::memory_order_acquire)) {
        case TSlotState::kQueued:
          UseTicket(block);
          DropBlock(block, FWalkHeap);
          break;
        case TSlotState::kLeft:
          DropBlock(block, FWalkHeap);
          break;
        case TSlotState::kPublished:
          FreeEntries(slot, FWalkHeap);
          if (slot.Children != nullptr) {
            try {
              stack.push_back({slot.Children, 0});
            } catch (const std::bad_alloc&) {
              Abandon(*slot.Children, 0);  // one level deeper on the machine stack instead
            }
          }
          DropBlock(block, FWalkHeap);
          break;
        case TSlotState::kReading:  // no reader runs
        case TSlotState::kTaken:    // never among the slots the walk has not visited
          break;
      }
    }
    DropBlock(block, FWalkHeap);  // the frame's hold, or the walk's hold on a block not entered
    if (stack.empty()) return;
    top = stack.back();
    stack.pop_back();
  }
}

// --- Blocks and slots -------------------------------------------------------------------------

TChildBlock* TReadAhead::MakeBlock(TReaderHeap& AHeap, std::string_view APacked, int AHandle) {
  std::uint32_t count = 0;
  std::size_t names = 0;
  std::size_t at = 0;
  uint8_t attr = 0;
  std::string_view name;
  while (TDirectoryRecord::NextPacked(APacked, at, attr, name)) {
    if (TWalkPlan::Enters(attr & ~TDirectoryRecord::kMatched, name)) {
      ++count;
      names += name.size();
    }
  }
  if (count == 0) return nullptr;
  const std::size_t bytes = sizeof(TChildBlock) + count * sizeof(TReadSlot) + names;
  void* memory = AHeap.Allocate(bytes);
  if (memory == nullptr) return nullptr;
  const std::size_t footprint = TReaderHeap::Footprint(memory);
  if (!FMemory.TryTake(static_cast<std::int64_t>(footprint))) {
    TReaderHeap::Free(memory, AHeap);
    return nullptr;
  }
  auto* block = new (memory) TChildBlock;
  block->Live.store(static_cast<std::int32_t>(count) + 1, std::memory_order_relaxed);
  block->Pending.store(static_cast<std::int32_t>(count), std::memory_order_relaxed);
  block->Handle = AHandle;
  block->Count = count;
  block->Bytes = footprint;
  char* base = static_cast<char*>(memory);
  std::size_t nameAt = sizeof(TChildBlock) + count * sizeof(TReadSlot);
  std::uint32_t index = 0;
  at = 0;
  while (TDirectoryRecord::NextPacked(APacked, at, attr, name)) {
    if (!TWalkPlan::Enters(attr & ~TDirectoryRecord::kMatched, name)) continue;
    auto* slot = new (&block->Slot(index)) TReadSlot;
    slot->State.store(TSlotState::kQueued, std::memory_order_relaxed);
    slot->NameLength = static_cast<std::uint16_t>(name.size());
    slot->NameOffset = static_cast<std::uint32_t>(nameAt);
    slot->Index = index;
    slot->Entries = nullptr;
    slot->Size = 0;
    slot->End = 0;
    slot->Children = nullptr;
    slot->QueuePrev = nullptr;
    slot->QueueNext = index + 1 < count ? &block->Slot(index + 1) : nullptr;
    std::memcpy(base + nameAt, name.data(), name.size());
    nameAt += name.size();
    ++index;
  }
  return block;
}

void TReadAhead::UseTicket(TChildBlock& ABlock) {
  if (ABlock.Pending.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      ABlock.Handle != TDirectorySource::kNoHandle) {
    FSource.Release(ABlock.Handle);
    GiveHandles(1);
  }
}

void TReadAhead::EndSlot(TReadSlot& ASlot, TReaderHeap& AHeap) {
  DropBlock(TChildBlock::Of(ASlot), AHeap);
}

void TReadAhead::DropBlock(TChildBlock& ABlock, TReaderHeap& AHeap) {
  if (ABlock.Live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  assert(ABlock.Pending.load(std::memory_order_relaxed) == 0);
  GiveMemory(static_cast<std::int64_t>(ABlock.Bytes));
  TReaderHeap::Free(&ABlock, AHeap);
}

void TReadAhead::FreeEntries(TReadSlot& ASlot, TReaderHeap& AHeap) {
  if (ASlot.Entries == nullptr) return;
  GiveMemory(static_cast<std::int64_t>(TReaderHeap::Footprint(ASlot.Entries)));
  TReaderHeap::Free(ASlot.Entries, AHeap);
  ASlot.Entries = nullptr;
}

// --- The readers' side ------------------------------------------------------------------------

TReaderPool::TOutcome TReadAhead::Read(int AReader, TReadSlot& ASlot) {
  return ReadAs(FReaders[static_cast<std::size_t>(AReader)], {AReader, false}, ASlot);
}

TReaderPool::TOutcome TReadAhead::ReadAs(TReaderState& AReader, TChildrenGo AChildrenGo,
                                         TReadSlot& ASlot) {
  if (ASlot.State.load(std::memory_order_acquire) == TSlotState::kTaken) {
    EndSlot(ASlot, AReader.Heap);
    return TReaderPool::TOutcome::kDone;
  }
  if (!FHandles.TryTake(1)) return TReaderPool::TOutcome::kNoRoom;
  if (!FMemory.TryTake(kReadReserve)) {
    GiveHandles(1);
    return TReaderPool::TOutcome::kNoRoom;
  }
  TSlotState expected = TSlotState::kQueued;
  if (!ASlot.State.compare_exchange_strong(expected, TSlotState::kReading,
                                           std::memory_order_acq_rel)) {
    // The walk took it over: it is this reader's to end.
    GiveHandles(1);
    GiveMemory(kReadReserve);
    EndSlot(ASlot, AReader.Heap);
    return TReaderPool::TOutcome::kDone;
  }
  ReadClaimed(AReader, AChildrenGo, ASlot);
  return TReaderPool::TOutcome::kDone;
}

bool TReadAhead::Help() {
  int queue = 0;
  TReadSlot* slot = FPool.StealForOther(queue);
  if (slot == nullptr) return false;
  if (!FWalkReader) {
    try {
      auto reader = std::make_unique<TReaderState>();
      reader->Reader = FSource.NewReader();
      reader->Keep = std::make_unique<TKeepRule>(FPlan);
      FWalkReader = std::move(reader);
    } catch (const std::bad_alloc&) {
      slot->QueueNext = nullptr;
      FPool.PushBack(queue, slot, slot, 1);
      return false;
    }
  }
  if (ReadAs(*FWalkReader, {queue, true}, *slot) == TReaderPool::TOutcome::kNoRoom) {
    slot->QueueNext = nullptr;
    FPool.PushBack(queue, slot, slot, 1);
    return false;
  }
  ++FWalkStats.Helped;
  return true;
}

void TReadAhead::ReadClaimed(TReaderState& AReader, TChildrenGo AChildrenGo, TReadSlot& ASlot) {
  TChildBlock& block = TChildBlock::Of(ASlot);
  const std::string_view name = block.Name(ASlot);
  // This read holds one handle and kReadReserve bytes of the budgets; both are settled below.
  std::int64_t reserved = kReadReserve;
  auto giveBack = [&] {
    GiveHandles(1);
    GiveMemory(reserved);
    GiveBack(AReader, ASlot);
  };
  TAheadRecord& record = AReader.Scratch;
  record.Start(AReader.Heap, FLimits.Memory / kRecordShare);
  const bool timed = ++AReader.Reads % kTimedReads == 0;
  const auto started =
      timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const std::chrono::nanoseconds worked = timed ? ThreadTime() : std::chrono::nanoseconds{0};
  const int handle = AReader.Reader->Read(block.Handle, name, *AReader.Keep, record);
  UseTicket(block);  // the open through the parent's handle is made
  if (timed) {
    const auto took = std::chrono::steady_clock::now() - started;
    const bool waited = took > kSlowRead && took - (ThreadTime() - worked) > kSlowRead;
    const int slow = waited ? FSlowReads.fetch_add(1, std::memory_order_relaxed) + 1
                            : FSlowReads.load(std::memory_order_relaxed);
    const int timedReads = FTimedReads.fetch_add(1, std::memory_order_relaxed) + 1;
    if (timedReads >= kReadsRemembered) {
      FTimedReads.store(0, std::memory_order_relaxed);
      FSlowReads.store(0, std::memory_order_relaxed);
    } else if (slow >= kSlowReadsToGrow && slow * 2 >= timedReads) {
      FTimedReads.store(0, std::memory_order_relaxed);
      FSlowReads.store(0, std::memory_order_relaxed);
      FGrowWanted.store(true, std::memory_order_relaxed);
    }
  }
  if (handle == TDirectorySource::kNotRead) {
    // Too many open files: the budget comes down to what the others hold, and the walk reads it.
    FHandles.SetLimit(std::max<std::int64_t>(FHandles.Used() - 1, 0));
    giveBack();
    return;
  }
  if (record.End == TAheadRecord::kTooBig) {
    if (handle >= 0) FSource.Release(handle);
    giveBack();
    return;
  }

  // The entries, in a block of their own size; the subdirectories, in a block with the handle.
  const std::string_view packed = record.Entries();
  char* entries = nullptr;
  if (!packed.empty()) {
    entries = static_cast<char*>(AReader.Heap.Allocate(packed.size()));
    if (entries == nullptr) {
      if (handle >= 0) FSource.Release(handle);
      giveBack();
      return;
    }
    std::memcpy(entries, packed.data(), packed.size());
  }
  // The entries' memory, settled against the read's reserve: entries that do not fit in what
  // the budget has free are the walk's to read.
  const std::int64_t made =
      entries != nullptr ? static_cast<std::int64_t>(TReaderHeap::Footprint(entries)) : 0;
  if (made > reserved && !FMemory.TryTake(made - reserved)) {
    TReaderHeap::Free(entries, AReader.Heap);
    if (handle >= 0) FSource.Release(handle);
    giveBack();
    return;
  }
  if (made < reserved) GiveMemory(reserved - made);
  TChildBlock* children = nullptr;
  if (record.End == 0 && FPlan.SubDirs() && handle >= 0 && MayKeepHandle()) {
    children = MakeBlock(AReader.Heap, packed, handle);
  }
  // The handle, if kept, is the block's now, its place in the budget with it; otherwise the
  // read's place in the budget is given back.
  const bool kept = children != nullptr;
  if (handle >= 0 && !kept) FSource.Release(handle);
  if (!kept) GiveHandles(1);
  ASlot.Entries = entries;
  ASlot.Size = static_cast<std::uint32_t>(packed.size());
  ASlot.End = record.End;
  ASlot.Children = children;
  TSlotState expected = TSlotState::kReading;
  if (ASlot.State.compare_exchange_strong(expected, TSlotState::kPublished,
                                          std::memory_order_acq_rel)) {
    if (children != nullptr) {
      TReadSlot* first = &children->Slot(0);
      TReadSlot* last = &children->Slot(children->Count - 1);
      const int count = static_cast<int>(children->Count);
      if (AChildrenGo.AtBack) {
        FPool.PushBack(AChildrenGo.Queue, first, last, count);
      } else {
        FPool.Push(AChildrenGo.Queue, first, last, count);
      }
    }
    return;
  }
  // The walk took it over while it was read: the read is dropped, and the slot ends here.
  FreeEntries(ASlot, AReader.Heap);
  if (children != nullptr) {
    children->Pending.store(1, std::memory_order_relaxed);  // never shared: one close, if any
    UseTicket(*children);
    children->Live.store(1, std::memory_order_relaxed);
    DropBlock(*children, AReader.Heap);
    ASlot.Children = nullptr;
  }
  EndSlot(ASlot, AReader.Heap);
}

void TReadAhead::GiveBack(TReaderState& AReader, TReadSlot& ASlot) {
  TSlotState expected = TSlotState::kReading;
  if (!ASlot.State.compare_exchange_strong(expected, TSlotState::kLeft,
                                           std::memory_order_acq_rel)) {
    EndSlot(ASlot, AReader.Heap);  // the walk took it over meanwhile
  }
}
