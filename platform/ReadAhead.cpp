#include "platform/ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <new>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <pthread.h>
#endif

#include "platform/AttributeMask.h"
#include "platform/FindFile.h"
#include "platform/Path.h"

namespace {

// The most one record read ahead may take of the memory budget: a directory larger than that is
// left to the walk, which reads it as it lists it, without a record.
constexpr std::size_t kRecordShare = 4;

// The most helpers with which the walk reads directories itself while it waits for one.
constexpr int kMostHelpersHelped = 2;

// How long the walk spins for a directory being read before it sleeps until the read is done,
// and a helper for work before it sleeps until woken: about a read's time or a few. A thread put
// to sleep takes tens of microseconds to wake on a virtual machine, and waking it costs the
// waker a system call. Spinning for a count of pauses instead (a few microseconds on this
// machine's processors), the walk slept while reads were about to end: on /usr, 15 cores,
// 0.26 s against 0.24 s spinning 50 or 200 us, on tree-1m 0.64 s against 0.52-0.55 s.
constexpr std::chrono::microseconds kWalkSpin{100};
constexpr std::chrono::microseconds kHelperSpin{50};

// How long a lock is tried, with a pause between tries, before the thread sleeps until it is
// free: a sleeper's wake-up costs the thread that lets the lock go a system call (on /usr,
// 15 cores, 0.23 s against 0.25 s trying it a hundred times).
constexpr std::chrono::microseconds kLockSpin{20};

// A read whose time exceeds the processor time it took by more than this waited on its file
// system (a warm read waits for nothing). When most of the recent reads waited, kSlowReadsToGrow
// of them at least, one more helper is started, up to kSlowGrowth times the helpers planned (and
// kMostSlowHelpers), so that more reads are in flight than there are cores where the file
// system, not the processor, sets the pace. On the benchmarks' slow file system (0.5 ms a call,
// 100,000 files), 5 helpers took 1.9 s, 20 of them 0.6 s; on the warm trees none is added.
constexpr std::chrono::nanoseconds kSlowRead{std::chrono::microseconds{250}};
constexpr int kSlowReadsToGrow = 8;
constexpr int kReadsRemembered = 64;  // the recent reads timed: the window that decides
constexpr unsigned kTimedReads = 4;   // one read in so many is timed

using TClockTime = std::chrono::steady_clock::time_point;
constexpr int kSlowGrowth = 4;
constexpr int kMostSlowHelpers = 32;

// How many closes the walk leaves to the helpers before it wakes one for them: a wake-up costs
// the walk a system call, as much as a few closes.
constexpr int kLeftBatch = 64;

// The longest path of a directory whose subdirectories are read ahead. Below it, the walk reads
// them itself: there every node's path, copied when the node is made and compared when the walk
// takes it, costs more than the read it saves (the 20,000-deep chain took a quarter longer with
// the read-ahead than without, for want of any directory beside the next one to read).
constexpr std::size_t kMostAheadPath = 4096;

// The largest record whose buffers are kept for another read, and the size below which a
// helper's own buffers are swapped for kept ones.
constexpr std::size_t kSpareRecordBytes = 64u << 10;
constexpr std::size_t kSmallRecordBytes = 512;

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

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins while AWaiting() holds, for AFor at most. The clock is first read after a few tries, so
// that a wait that ends at once (an uncontended lock, most of all) costs no reading of it.
template <typename TWaiting>
void SpinWhile(TWaiting AWaiting, std::chrono::microseconds AFor) {
  std::chrono::steady_clock::time_point until{};
  for (;;) {
    for (int spin = 0; spin < 32; ++spin) {
      if (!AWaiting()) return;
      Pause();
    }
    const auto now = std::chrono::steady_clock::now();
    if (until == std::chrono::steady_clock::time_point{}) {
      until = now + AFor;
    } else if (now >= until) {
      return;
    }
  }
}

bool IsDotOrDotDot(std::string_view AName) { return AName == "." || AName == ".."; }

// Whether the walk enters the entry: a directory that the mask faDirectory admits.
bool IsEntered(uint8_t AAttr, std::string_view AName) {
  return (AAttr & faDirectory) != 0 && MaskAdmits(faDirectory, AAttr) && !IsDotOrDotDot(AName);
}

}  // namespace

TKeepRule::TKeepRule(std::string_view APattern, uint8_t AMask)
    : FPattern(APattern), FMatchAll(FPattern.MatchesEverything()), FMask(AMask) {}

int TKeepRule::operator()(uint8_t AAttr, std::string_view AName) const {
  if (MaskAdmits(FMask, AAttr) && (FMatchAll || FPattern.Matches(AName))) {
    return AAttr | TDirectoryRecord::kMatched;
  }
  return (AAttr & faDirectory) != 0 ? AAttr : -1;
}

void TSpinningMutex::lock() {
  bool locked = false;
  SpinWhile([&] { return FHeld.load(std::memory_order_relaxed) || !(locked = try_lock()); },
            kLockSpin);
  if (locked) return;
  FMutex.lock();
  FHeld.store(true, std::memory_order_relaxed);
}

bool TSpinningMutex::try_lock() {
  if (!FMutex.try_lock()) return false;
  FHeld.store(true, std::memory_order_relaxed);
  return true;
}

enum class TReadAhead::TState : uint8_t {
  kQueued,   // in the queue, not read yet
  kReading,  // a helper reads it (it stays in the queue meanwhile, holding its place)
  kRead,     // read: Record holds what it found
  kLeft,     // left to the walk, which reads it itself
  kTaken,    // taken by the walk, or a directory the walk read; held as a parent only
};

struct TReadAhead::TNode {
  TNode* Parent = nullptr;    // whose handle opens it, until it is opened
  std::string Path;           // its path as the walk joins it, separator included
  std::size_t NameStart = 0;  // where its name starts in Path
  TState State = TState::kQueued;
  TDirectoryRecord Record;                   // kRead: the read
  int Handle = TDirectorySource::kNoHandle;  // kept for opening its subdirectories
  int Unopened = 0;                          // its subdirectories known and not opened yet
  std::size_t Bytes = 0;                     // what the node counts for in FBytes, its record aside
  bool InWalk = false;                       // in the walk's list
  bool InQueue = false;                      // in the queue
  TNode* WalkPrev = nullptr;                 // neighbours in the walk's list
  TNode* WalkNext = nullptr;
  TNode* QueuePrev = nullptr;  // neighbours in the queue
  TNode* QueueNext = nullptr;

  std::string_view Name() const {
    return std::string_view(Path).substr(NameStart, Path.size() - NameStart - 1);
  }
};

TReadAhead::TReadAhead(TDirectorySource& ASource, int AHelpers, std::string_view APattern,
                       uint8_t AMask, std::size_t AMemory, int AHandles)
    : FSource(ASource),
      FPattern(APattern),
      FMask(AMask),
      FMemory(AMemory),
      FHandles(AHandles),
      FNeedsParent(ASource.NeedsParentHandle()) {
  FReserve = AHelpers > 0 ? AHelpers : 0;
  try {
    FToClose.reserve(static_cast<std::size_t>(std::max(FHandles, 0)));
    FCloseRoom = FToClose.capacity();
    FSpare.reserve((static_cast<std::size_t>(FReserve) * 2) + 2);
  } catch (const std::bad_alloc&) {
    // Without room for them, the walk closes its handles and keeps no buffer.
  }
  FMostHelpers = std::max(
      FReserve, std::min({FReserve * kSlowGrowth, kMostSlowHelpers, std::max(FHandles, 0) / 2}));
  try {
    FThreads.reserve(static_cast<std::size_t>(FMostHelpers));
  } catch (const std::bad_alloc&) {
    FMostHelpers = 0;  // the vector grows as the threads start, and never once they run
  }
  try {
    for (int i = 0; i < AHelpers; ++i) StartHelper();
  } catch (...) {
    // A thread that cannot be started (no memory, no more threads) means one fewer.
  }
  FHelpers.store(static_cast<int>(FThreads.size()), std::memory_order_relaxed);
  FAhead = !FThreads.empty();
  if (FThreads.size() < static_cast<std::size_t>(FReserve)) {
    FMostHelpers = static_cast<int>(FThreads.size());  // as many as the system gave
  }
}

void TReadAhead::GrowIfSlow(bool AWaited) {
  if (AWaited) ++FSlowReads;
  if (++FRecentReads >= kReadsRemembered) FRecentReads = FSlowReads = 0;
  if (FStop || FSlowReads < kSlowReadsToGrow || FSlowReads * 2 < FRecentReads) return;
  FRecentReads = FSlowReads = 0;
  if (static_cast<int>(FThreads.size()) >= FMostHelpers) return;
  try {
    StartHelper();  // within the capacity reserved
  } catch (...) {
    FMostHelpers = static_cast<int>(FThreads.size());
    return;
  }
  ++FReserve;
  FHelpers.store(static_cast<int>(FThreads.size()), std::memory_order_relaxed);
}

void TReadAhead::StartHelper() {
  FThreads.emplace_back([this] { Run(); });
#if defined(__linux__)
  // Named here rather than by the thread itself, so that it bears its name from its start: a look
  // at the process's threads while the walk runs tells every helper, however late it is scheduled.
  pthread_setname_np(FThreads.back().native_handle(), kHelperName);
#endif
}

TReadAhead::~TReadAhead() {
  {
    const std::lock_guard lock(FLock);
    FStop = true;
  }
  FWork.notify_all();
  for (std::thread& thread : FThreads) thread.join();
  if (FWalkWorker) Finish(*FWalkWorker);
  for (const int handle : FToClose) Release(handle);
  // Every node is in the walk's list, or a parent of one there, which comes after it.
  while (TNode* node = FWalkHead) {
    UnlinkWalk(node);
    if (node->InQueue) UnlinkQueue(node);
    if (node->Parent != nullptr) {
      TNode* parent = node->Parent;
      node->Parent = nullptr;
      Release(Opened(parent));
    }
    node->State = TState::kTaken;
    Release(FreeIfDone(node));
  }
  DeleteChain(FGrave);
}

void TReadAhead::Release(int AHandle) {
  if (AHandle != TDirectorySource::kNoHandle) FSource.Release(AHandle);
}

void TReadAhead::UnlinkWalk(TNode* ANode) {
  (ANode->WalkPrev != nullptr ? ANode->WalkPrev->WalkNext : FWalkHead) = ANode->WalkNext;
  (ANode->WalkNext != nullptr ? ANode->WalkNext->WalkPrev : FWalkTail) = ANode->WalkPrev;
  ANode->WalkPrev = ANode->WalkNext = nullptr;
  ANode->InWalk = false;
}

void TReadAhead::InsertWalk(TNode* ANode, TNode* AAt) {
  ANode->WalkNext = AAt;
  ANode->WalkPrev = AAt != nullptr ? AAt->WalkPrev : FWalkTail;
  (ANode->WalkPrev != nullptr ? ANode->WalkPrev->WalkNext : FWalkHead) = ANode;
  (AAt != nullptr ? AAt->WalkPrev : FWalkTail) = ANode;
  ANode->InWalk = true;
}

void TReadAhead::UnlinkQueue(TNode* ANode) {
  (ANode->QueuePrev != nullptr ? ANode->QueuePrev->QueueNext : FQueueHead) = ANode->QueueNext;
  (ANode->QueueNext != nullptr ? ANode->QueueNext->QueuePrev : FQueueTail) = ANode->QueuePrev;
  ANode->QueuePrev = ANode->QueueNext = nullptr;
  ANode->InQueue = false;
}

void TReadAhead::InsertQueue(TNode* ANode, TNode* AAt) {
  ANode->QueueNext = AAt;
  ANode->QueuePrev = AAt != nullptr ? AAt->QueuePrev : FQueueTail;
  (ANode->QueuePrev != nullptr ? ANode->QueuePrev->QueueNext : FQueueHead) = ANode;
  (AAt != nullptr ? AAt->QueuePrev : FQueueTail) = ANode;
  ANode->InQueue = true;
}

int TReadAhead::Opened(TNode* ANode) {
  --ANode->Unopened;
  return FreeIfDone(ANode);
}

int TReadAhead::FreeIfDone(TNode* ANode) {
  if (ANode->InWalk || ANode->InQueue || ANode->State == TState::kReading || ANode->Unopened > 0) {
    return TDirectorySource::kNoHandle;
  }
  const int handle = ANode->Handle;
  if (handle != TDirectorySource::kNoHandle) {
    --FHandlesKept;
    --FHandlesOpen;
  }
  FBytes -= ANode->Bytes + (ANode->State == TState::kRead ? ANode->Record.Bytes() : 0);
  ANode->WalkNext = FGrave;
  FGrave = ANode;
  WakeIfRoom();
  return handle;
}

void TReadAhead::Unlock(std::unique_lock<TSpinningMutex>& ALock) {
  TNode* grave = std::exchange(FGrave, nullptr);
  ALock.unlock();
  Deliver();
  DeleteChain(grave);
}

void TReadAhead::UnlockWalk(std::unique_lock<TSpinningMutex>& ALock) {
  // One helper asked for at a time: until it has run, every later Unlock would wake another.
  if (FLeft >= kLeftBatch && !FLeftWakeAsked && FWaiting > 0) {
    Wake(1);
    FLeftWakeAsked = true;
  }
  Unlock(ALock);
}

int TReadAhead::LeaveClose(int AHandle) {
  if (AHandle == TDirectorySource::kNoHandle || FToClose.size() >= FToClose.capacity()) {
    return AHandle;
  }
  FToClose.push_back(AHandle);
  FClosing.fetch_add(1, std::memory_order_relaxed);
  ++FLeft;
  return TDirectorySource::kNoHandle;
}

void TReadAhead::TakeLeft(TWorker& AWorker) {
  if (AWorker.Closing.empty() && !FToClose.empty()) AWorker.Closing.swap(FToClose);
  if (FToClose.empty()) FLeft = 0;
  FLeftWakeAsked = false;
}

void TReadAhead::Recycle(TDirectoryRecord& ARecord) {
  if (FSpare.size() < FSpare.capacity() && ARecord.Bytes() <= kSpareRecordBytes) {
    FSpare.emplace_back();  // within the capacity reserved: allocates nothing
    FSpare.back().Swap(ARecord);
  }
}

void TReadAhead::Wake(int ACount) {
  const int count = std::min(ACount, FWaiting);
  if (count > 0) FWakeHelpers.fetch_add(count, std::memory_order_relaxed);
}

bool TReadAhead::WakesPending() const {
  return FWakeAll.load(std::memory_order_relaxed) ||
         FWakeHelpers.load(std::memory_order_relaxed) > 0 ||
         FWakeWalk.load(std::memory_order_relaxed);
}

void TReadAhead::Deliver() {
  // Read first: an exchange writes the line that every thread reads, even when nothing is asked.
  if (!WakesPending()) return;
  if (FWakeAll.exchange(false, std::memory_order_relaxed)) {
    FWakeHelpers.store(0, std::memory_order_relaxed);
    FWork.notify_all();
  }
  for (int count = FWakeHelpers.exchange(0, std::memory_order_relaxed); count > 0; --count) {
    FWork.notify_one();
  }
  if (FWakeWalk.exchange(false, std::memory_order_relaxed)) FDone.notify_all();
}

void TReadAhead::WakeIfRoom() {
  // Once there is room for more than a read or two: a helper woken for each node freed would
  // find the budget full again at once.
  if (FBlocked && FWaiting > 0 && FBytes <= FMemory / 2 &&
      FHandlesOpen + FClosing.load(std::memory_order_relaxed) + FReserve / 2 < FHandles) {
    FBlocked = false;
    FWakeAll.store(true, std::memory_order_relaxed);
  }
}

TReadAhead::TNode* TReadAhead::MakeChildren(const TDirectoryRecord& ARecord) {
  if (ARecord.Path.size() > kMostAheadPath) return nullptr;
  TNode* first = nullptr;
  TNode* last = nullptr;
  std::size_t position = 0;
  uint8_t attr = 0;
  std::string_view name;
  while (ARecord.Next(position, attr, name)) {
    if (!IsEntered(attr, name)) continue;
    TNode* node = nullptr;
    try {
      node = new TNode;
      node->Path.reserve(ARecord.Path.size() + name.size() + 1);
    } catch (const std::bad_alloc&) {
      delete node;
      break;
    }
    node->Path.append(ARecord.Path).append(name).push_back(kPathDelim);
    node->NameStart = ARecord.Path.size();
    node->Bytes = sizeof(TNode) + node->Path.capacity();
    (last != nullptr ? last->WalkNext : first) = node;
    last = node;
  }
  return first;
}

int TReadAhead::Splice(TNode* AFirst, TNode* AParent, TNode* AWalkAt, TNode* AQueueAt,
                       TNode*& ARest) {
  int added = 0;
  TNode* node = AFirst;
  while (node != nullptr && FBytes + node->Bytes <= FMemory) {
    TNode* next = node->WalkNext;
    node->WalkNext = nullptr;
    node->Parent = AParent;
    if (AParent != nullptr) ++AParent->Unopened;
    FBytes += node->Bytes;
    InsertWalk(node, AWalkAt);
    InsertQueue(node, AQueueAt);
    ++added;
    node = next;
  }
  ARest = node;
  if (added > 0) FQueued.fetch_add(1, std::memory_order_release);
  return added;
}

void TReadAhead::DeleteChain(TNode* AFirst) {
  while (AFirst != nullptr) {
    TNode* next = AFirst->WalkNext;
    delete AFirst;
    AFirst = next;
  }
}

TReadAhead::TNode* TReadAhead::NextToRead() {
  if (FBytes >= FMemory - FMemory / 4 ||
      FHandlesOpen + FClosing.load(std::memory_order_relaxed) >= FHandles) {
    FBlocked = true;
    return nullptr;
  }
  for (TNode* node = FQueueHead; node != nullptr; node = node->QueueNext) {
    if (node->State != TState::kQueued) continue;
    if (node != FWalkHead) return node;
    // The walk's next directory, when it is the only one left to read, is the walk's to read
    // when it comes: where each directory leads to the next alone (a chain), a helper would
    // only make the walk wait for its read. With others behind it, it is the most urgent.
    for (TNode* other = node->QueueNext; other != nullptr; other = other->QueueNext) {
      if (other->State == TState::kQueued) return node;
    }
    return nullptr;
  }
  return nullptr;
}

std::unique_ptr<TReadAhead::TWorker> TReadAhead::NewWorker() const {
  try {
    auto worker = std::make_unique<TWorker>();
    worker->Reader = FSource.NewReader();
    worker->Keep = std::make_unique<TKeepRule>(FPattern, FMask);
    worker->Closing.reserve(FCloseRoom);
    return worker;
  } catch (...) {
    return nullptr;
  }
}

void TReadAhead::Claim(TNode* ANode) {
  ANode->State = TState::kReading;
  ++FHandlesOpen;
}

void TReadAhead::Finish(TWorker& AWorker) {
  Deliver();
  for (int& each : AWorker.Release) {
    Release(each);
    each = TDirectorySource::kNoHandle;
  }
  DeleteChain(AWorker.Rest);
  AWorker.Rest = nullptr;
  if (!AWorker.Closing.empty()) {
    for (const int handle : AWorker.Closing) Release(handle);
    FClosing.fetch_sub(static_cast<int>(AWorker.Closing.size()), std::memory_order_relaxed);
    AWorker.Closing.clear();
  }
}

void TReadAhead::ReadNode(TWorker& AWorker, TNode* ANode, std::unique_lock<TSpinningMutex>& ALock) {
  TNode* parent = ANode->Parent;
  const int parentHandle = parent != nullptr ? parent->Handle : TDirectorySource::kNoHandle;
  if (&AWorker != FWalkWorker.get()) TakeLeft(AWorker);
  if (!FSpare.empty() && AWorker.Record.Bytes() < kSmallRecordBytes) {
    AWorker.Record.Swap(FSpare.back());
    FSpare.pop_back();
  }
  Unlock(ALock);
  Finish(AWorker);

  int handle = TDirectorySource::kNotRead;
  bool growth = false;  // the read was timed, for GrowIfSlow
  bool waited = false;  // it waited on the file system
  TNode* children = nullptr;
  TDirectoryRecord& record = AWorker.Record;
  try {
    record.Start(ANode->Path, TDirectoryRecord::TKept::kDirectoriesAndMatches);
    // One read in kTimedReads is timed: asking for a thread's processor time is a system call.
    const bool timed = ++AWorker.Reads % kTimedReads == 0;
    const auto started = timed ? std::chrono::steady_clock::now() : TClockTime{};
    const std::chrono::nanoseconds worked = timed ? ThreadTime() : std::chrono::nanoseconds{0};
    handle = AWorker.Reader->Read(parentHandle, ANode->Name(), ANode->Path, *AWorker.Keep,
                                  FMemory / kRecordShare, record);
    if (timed) {
      const auto took = std::chrono::steady_clock::now() - started;
      // A read quicker than kSlowRead waited less than that: its processor time is not asked.
      waited = took > kSlowRead && took - (ThreadTime() - worked) > kSlowRead;
      growth = true;
    }
    if (handle != TDirectorySource::kNotRead && record.End == 0) children = MakeChildren(record);
  } catch (...) {
    // Memory ran out: the walk reads the directory itself.
    if (handle >= 0) FSource.Release(handle);
    handle = TDirectorySource::kNotRead;
  }

  ALock.lock();
  if (growth) GrowIfSlow(waited);
  if (parent != nullptr) {
    ANode->Parent = nullptr;
    AWorker.Release[0] = Opened(parent);
  }
  if (handle == TDirectorySource::kNotRead) {
    --FHandlesOpen;
    ANode->State = TState::kLeft;
    UnlinkQueue(ANode);
    AWorker.Rest = children;
  } else {
    ANode->Record.Swap(record);
    FBytes += ANode->Record.Bytes();
    const bool keepHandle =
        handle != TDirectorySource::kNoHandle &&
        FHandlesKept + FClosing.load(std::memory_order_relaxed) + FReserve < FHandles;
    AWorker.Rest = children;
    if (children != nullptr && (keepHandle || !FNeedsParent)) {
      Wake(Splice(children, keepHandle ? ANode : nullptr, ANode->WalkNext, ANode, AWorker.Rest) -
           1);
    }
    if (keepHandle && ANode->Unopened > 0) {
      ANode->Handle = handle;
      ++FHandlesKept;
    } else {
      AWorker.Release[1] = handle;
      --FHandlesOpen;
    }
    ANode->State = TState::kRead;
    UnlinkQueue(ANode);
  }
  FPublished.fetch_add(1, std::memory_order_release);
  if (FWalkWaits) FWakeWalk.store(true, std::memory_order_relaxed);
}

void TReadAhead::Run() {
  std::unique_ptr<TWorker> worker = NewWorker();
  if (!worker) return;  // a helper that cannot start is one fewer
  std::unique_lock lock(FLock);
  bool spun = false;  // it spun for work since it last read or slept
  while (!FStop) {
    TNode* node = NextToRead();
    if (node != nullptr) {
      spun = false;
      Claim(node);
      ReadNode(*worker, node, lock);
      continue;
    }
    if (worker->Release[0] != TDirectorySource::kNoHandle ||
        worker->Release[1] != TDirectorySource::kNoHandle || worker->Rest != nullptr ||
        FGrave != nullptr || WakesPending() || !FToClose.empty()) {
      TakeLeft(*worker);
      Unlock(lock);
      Finish(*worker);  // which may make room, and wakes whom this thread's last read asked for
      lock.lock();
      continue;
    }
    // Reads are short where directories are small: work comes again within microseconds more
    // often than not, and waiting for it costs a sleep and a wake-up, a system call each.
    // So a helper spins once for new work before it sleeps, and looks at the lists again.
    if (!spun) {
      const std::uint64_t seen = FQueued.load(std::memory_order_relaxed);
      lock.unlock();
      SpinWhile([&] { return FQueued.load(std::memory_order_acquire) == seen; }, kHelperSpin);
      lock.lock();
      spun = true;
      continue;
    }
    spun = false;
    ++FWaiting;
    FWork.wait(lock);
    --FWaiting;
  }
  Unlock(lock);
  Finish(*worker);
}

bool TReadAhead::Help(std::unique_lock<TSpinningMutex>& ALock) {
  // With more helpers than that, the walk adds little to their reads, and a read of its own
  // keeps it from a directory that is ready meanwhile: on a slow file system, for a whole read.
  if (FReserve > kMostHelpersHelped) return false;
  TNode* node = NextToRead();
  if (node == nullptr) return false;
  if (!FWalkWorker) {
    ALock.unlock();
    std::unique_ptr<TWorker> worker = NewWorker();
    ALock.lock();
    if (!worker) return false;
    FWalkWorker = std::move(worker);
    return true;  // the queue may have changed meanwhile: look again
  }
  Claim(node);
  ReadNode(*FWalkWorker, node, ALock);
  Unlock(ALock);
  Finish(*FWalkWorker);
  ALock.lock();
  return true;
}

TReadAhead::TTaken TReadAhead::Take(const std::string& APath, TDirectoryRecord& ARecord,
                                    int& AResult) {
  if (!FAhead) return TTaken::kNotAhead;
  std::unique_lock lock(FLock);
  for (;;) {
    TNode* head = FWalkHead;
    if (head == nullptr || head->Path != APath) return TTaken::kNotAhead;
    switch (head->State) {
      case TState::kReading: {
        // With a helper or two, every core is busy reading: the walk reads the next directory
        // meanwhile, the helper's read of this one done by the time it is back. Otherwise, a
        // read taking microseconds, it spins for a while, then sleeps, which costs more.
        if (Help(lock)) continue;
        const std::uint64_t seen = FPublished.load(std::memory_order_relaxed);
        lock.unlock();
        SpinWhile([&] { return FPublished.load(std::memory_order_acquire) == seen; }, kWalkSpin);
        lock.lock();
        if (head->State != TState::kReading || Help(lock)) continue;
        if (FGrave != nullptr || WakesPending()) {
          UnlockWalk(lock);  // wakes first whom the walk asked for: they may be what it waits on
          lock.lock();
          continue;
        }
        if (head->State != TState::kReading) continue;  // Help may have let the lock go
        FWalkWaits = true;
        FDone.wait(lock);
        FWalkWaits = false;
        continue;
      }
      case TState::kRead: {
        FBytes -= head->Record.Bytes();
        ARecord.Swap(head->Record);
        Recycle(head->Record);
        head->State = TState::kTaken;
        UnlinkWalk(head);
        const int release = LeaveClose(FreeIfDone(head));
        WakeIfRoom();
        UnlockWalk(lock);
        Release(release);
        return TTaken::kServed;
      }
      case TState::kQueued:
        if (FNeedsParent && head->Parent != nullptr) {
          TNode* parent = head->Parent;
          UnlinkQueue(head);
          UnlinkWalk(head);
          head->State = TState::kTaken;
          const int parentHandle = parent->Handle;
          lock.unlock();
          const int fd = FSource.Open(parentHandle, head->Name());
          lock.lock();
          head->Parent = nullptr;
          const int release[2] = {LeaveClose(Opened(parent)), LeaveClose(FreeIfDone(head))};
          UnlockWalk(lock);
          for (const int each : release) Release(each);
          if (fd == -EMFILE || fd == -ENFILE) return TTaken::kNotAhead;
          AResult = fd;
          return fd >= 0 ? TTaken::kOpened : TTaken::kFailed;
        }
        [[fallthrough]];
      case TState::kLeft:
      case TState::kTaken: {
        if (head->InQueue) UnlinkQueue(head);
        UnlinkWalk(head);
        int release[2] = {TDirectorySource::kNoHandle, TDirectorySource::kNoHandle};
        if (head->Parent != nullptr) {
          TNode* parent = head->Parent;
          head->Parent = nullptr;
          release[0] = Opened(parent);
        }
        head->State = TState::kTaken;
        release[0] = LeaveClose(release[0]);
        release[1] = LeaveClose(FreeIfDone(head));
        UnlockWalk(lock);
        for (const int each : release) Release(each);
        return TTaken::kNotAhead;
      }
    }
  }
}

bool TReadAhead::Seed(const TDirectoryRecord& ARecord, int AHandle) {
  if (!FAhead) return false;
  const bool withHandle = AHandle != TDirectorySource::kNoHandle;
  if (FNeedsParent && !withHandle) return false;
  TNode* children = MakeChildren(ARecord);
  if (children == nullptr) return false;
  TNode* parent = nullptr;
  if (withHandle) {
    try {
      parent = new TNode;
    } catch (const std::bad_alloc&) {
      DeleteChain(children);
      return false;
    }
    parent->State = TState::kTaken;
    parent->Bytes = sizeof(TNode);
  }
  std::unique_lock lock(FLock);
  TNode* rest = children;
  bool taken = false;
  if (!withHandle ||
      FHandlesKept + FClosing.load(std::memory_order_relaxed) + FReserve < FHandles) {
    if (parent != nullptr) FBytes += parent->Bytes;
    // The first of them is the walk's next directory, which no helper reads.
    Wake(Splice(children, parent, FWalkHead, FQueueHead, rest) - 1);
    if (parent != nullptr && parent->Unopened > 0) {
      parent->Handle = AHandle;
      ++FHandlesKept;
      ++FHandlesOpen;
      taken = true;
    } else if (parent != nullptr) {
      FBytes -= parent->Bytes;
    }
  }
  UnlockWalk(lock);
  if (!taken) delete parent;
  DeleteChain(rest);
  return taken;
}
