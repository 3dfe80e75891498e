#include "platform/ReaderPool.h"

#include <chrono>
#include <new>

#include "platform/AtomicWait.h"
#include "platform/SmallThread.h"

namespace {

// How long an idle reader spins for work before it sleeps: work comes back within microseconds
// more often than not where directories are small, and a sleep and its wake-up cost a system
// call each.
constexpr std::chrono::microseconds kIdleSpin{50};

}  // namespace

struct TReaderPool::TThread {
  TSmallThread Thread;  // the thread
  TReaderPool* Pool;    // its pool
  int Index;            // its reader number
};

TReaderPool::TReaderPool(TWork& AWork)
    : FWork(AWork),
      FQueues(std::make_unique<TQueue[]>(kMostReaders)),
      FThreads(std::make_unique<TThread[]>(kMostReaders)) {}

TReaderPool::~TReaderPool() { Stop(); }

bool TReaderPool::StartReader() {
  const int index = FReaders.load(std::memory_order_relaxed);
  if (index >= kMostReaders || FStopped) return false;
  TThread& thread = FThreads[static_cast<std::size_t>(index)];
  thread.Pool = this;
  thread.Index = index;
  auto body = [](void* AThread) {
    auto* self = static_cast<TThread*>(AThread);
    self->Pool->Run(self->Index);
  };
  if (!thread.Thread.Start(body, &thread, kThreadName)) return false;
  FReaders.store(index + 1, std::memory_order_relaxed);
  return true;
}

void TReaderPool::Push(int AReader, TReadSlot* AFirst, TReadSlot* ALast, int ACount) {
  if (ACount <= 0) return;
  int reader = AReader;
  if (reader < 0) {
    const int readers = std::max(Readers(), 1);
    reader = FNextPush % readers;
    FNextPush = (FNextPush + 1) % readers;
  }
  TQueue& queue = FQueues[static_cast<std::size_t>(reader)];
  LinkBack(AFirst, ALast);
  {
    TSpinGuard guard(queue.Lock);
    ALast->QueueNext = queue.Head;
    if (queue.Head != nullptr) {
      queue.Head->QueuePrev = ALast;
    } else {
      queue.Tail = ALast;
    }
    queue.Head = AFirst;
    queue.Size.fetch_add(ACount, std::memory_order_relaxed);
  }
  FQueued.fetch_add(ACount, std::memory_order_seq_cst);
  // A reader that pushes one slot to its own queue takes it next itself.
  WakeFor(ACount > 1 || AReader < 0);
}

void TReaderPool::LinkBack(TReadSlot* AFirst, TReadSlot* ALast) {
  AFirst->QueuePrev = nullptr;
  for (TReadSlot* slot = AFirst; slot != ALast; slot = slot->QueueNext) {
    slot->QueueNext->QueuePrev = slot;
  }
}

void TReaderPool::PushBack(int AReader, TReadSlot* AFirst, TReadSlot* ALast, int ACount) {
  if (ACount <= 0) return;
  TQueue& queue = FQueues[static_cast<std::size_t>(AReader)];
  LinkBack(AFirst, ALast);
  ALast->QueueNext = nullptr;
  {
    TSpinGuard guard(queue.Lock);
    AFirst->QueuePrev = queue.Tail;
    if (queue.Tail != nullptr) {
      queue.Tail->QueueNext = AFirst;
    } else {
      queue.Head = AFirst;
    }
    queue.Tail = ALast;
    queue.Size.fetch_add(ACount, std::memory_order_relaxed);
  }
  FQueued.fetch_add(ACount, std::memory_order_seq_cst);
  WakeFor(true);
}

TReadSlot* TReaderPool::PopBack(int AReader) {
  TQueue& queue = FQueues[static_cast<std::size_t>(AReader)];
  if (queue.Size.load(std::memory_order_relaxed) == 0) return nullptr;
  TSpinGuard guard(queue.Lock);
  TReadSlot* slot = queue.Tail;
  if (slot == nullptr) return nullptr;
  queue.Tail = slot->QueuePrev;
  if (queue.Tail != nullptr) {
    queue.Tail->QueueNext = nullptr;
  } else {
    queue.Head = nullptr;
  }
  queue.Size.fetch_sub(1, std::memory_order_relaxed);
  FQueued.fetch_sub(1, std::memory_order_relaxed);
  return slot;
}

TReadSlot* TReaderPool::StealForOther(int& AQueue) {
  if (FQueued.load(std::memory_order_relaxed) <= 0) return nullptr;
  int fullest = -1;
  int most = 0;
  for (int reader = 0; reader < Readers(); ++reader) {
    const int size = FQueues[static_cast<std::size_t>(reader)].Size.load(std::memory_order_relaxed);
    if (size > most) {
      most = size;
      fullest = reader;
    }
  }
  if (fullest < 0) return nullptr;
  AQueue = fullest;
  return PopBack(fullest);
}

void TReaderPool::PutBack(int AReader, TReadSlot& ASlot) {
  ASlot.QueueNext = nullptr;
  Push(AReader, &ASlot, &ASlot, 1);
}

TReadSlot* TReaderPool::PopFront(int AReader) {
  TQueue& queue = FQueues[static_cast<std::size_t>(AReader)];
  if (queue.Size.load(std::memory_order_relaxed) == 0) return nullptr;
  TSpinGuard guard(queue.Lock);
  TReadSlot* slot = queue.Head;
  if (slot == nullptr) return nullptr;
  queue.Head = slot->QueueNext;
  if (queue.Head != nullptr) {
    queue.Head->QueuePrev = nullptr;
  } else {
    queue.Tail = nullptr;
  }
  queue.Size.fetch_sub(1, std::memory_order_relaxed);
  FQueued.fetch_sub(1, std::memory_order_relaxed);
  return slot;
}

TReadSlot* TReaderPool::Steal(int AReader) {
  const int readers = Readers();
  for (int step = 1; step < readers; ++step) {
    if (TReadSlot* slot = PopBack((AReader + step) % readers)) return slot;
  }
  return nullptr;
}

void TReaderPool::WakeFor(bool ANeeded) {
  // A reader spinning for work takes what was queued: only with none spinning is one woken.
  if (ANeeded && FSpinning.load(std::memory_order_seq_cst) == 0 &&
      FSleepers.load(std::memory_order_seq_cst) > 0) {
    WakeOne();
  }
}

void TReaderPool::WakeOne() {
  FEpoch.fetch_add(1, std::memory_order_seq_cst);
  WakeOneWaiter(FEpoch);
}

void TReaderPool::RoomMade() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (FRoomWaiters.load(std::memory_order_seq_cst) == 0 || !FWork.HasRoom()) return;
  FEpoch.fetch_add(1, std::memory_order_seq_cst);
  WakeAllWaiters(FEpoch);
}

void TReaderPool::Idle() {
  const auto until = std::chrono::steady_clock::now() + kIdleSpin;
  FSpinning.fetch_add(1, std::memory_order_seq_cst);
  for (std::uint32_t round = 0;; ++round) {
    if (FQueued.load(std::memory_order_relaxed) > 0 || FStop.load(std::memory_order_relaxed)) {
      FSpinning.fetch_sub(1, std::memory_order_seq_cst);
      return;
    }
    Backoff(round < 6 ? round : 6);
    if ((round & 15) == 15 && std::chrono::steady_clock::now() > until) break;
  }
  // The spinner leaves before it counts as a sleeper, and looks at the queues once more after:
  // a push that saw it spinning, and woke nobody, is seen then.
  FSpinning.fetch_sub(1, std::memory_order_seq_cst);
  FSleepers.fetch_add(1, std::memory_order_seq_cst);
  const std::uint32_t epoch = FEpoch.load(std::memory_order_seq_cst);
  if (FQueued.load(std::memory_order_seq_cst) == 0 && !FStop.load(std::memory_order_seq_cst)) {
    FResting.fetch_add(1, std::memory_order_seq_cst);
    WaitWhileEqual(FEpoch, epoch);
    FResting.fetch_sub(1, std::memory_order_seq_cst);
  }
  FSleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void TReaderPool::WaitForRoom() {
  FRoomWaiters.fetch_add(1, std::memory_order_seq_cst);
  const std::uint32_t epoch = FEpoch.load(std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!FWork.HasRoom() && !FStop.load(std::memory_order_seq_cst)) {
    FResting.fetch_add(1, std::memory_order_seq_cst);
    WaitWhileEqual(FEpoch, epoch);
    FResting.fetch_sub(1, std::memory_order_seq_cst);
  }
  FRoomWaiters.fetch_sub(1, std::memory_order_seq_cst);
}

void TReaderPool::Run(int AReader) {
  while (!FStop.load(std::memory_order_relaxed)) {
    TReadSlot* slot = PopFront(AReader);
    if (slot == nullptr) slot = Steal(AReader);
    if (slot == nullptr) {
      Idle();
      continue;
    }
    // More left than this reader takes: one more reader is woken for it.
    if (FQueued.load(std::memory_order_relaxed) > 0) WakeFor(true);
    if (FWork.Read(AReader, *slot) == TOutcome::kNoRoom) {
      PutBack(AReader, *slot);
      WaitForRoom();
    }
  }
}

void TReaderPool::WaitUntilRest() const {
  // At rest: every reader waits, and none of them has anything it could do, no slot queued, or
  // no room to read one (a reader woken for either has not counted itself out yet).
  const auto atRest = [&] {
    return FResting.load(std::memory_order_seq_cst) == Readers() &&
           (FQueued.load(std::memory_order_seq_cst) == 0 || !FWork.HasRoom());
  };
  for (std::uint32_t round = 0; !atRest(); ++round) Backoff(round < 8 ? round : 8);
}

void TReaderPool::Stop() {
  if (FStopped) return;
  FStopped = true;
  FStop.store(true, std::memory_order_seq_cst);
  FEpoch.fetch_add(1, std::memory_order_seq_cst);
  WakeAllWaiters(FEpoch);
  for (int i = 0; i < FReaders.load(std::memory_order_relaxed); ++i) {
    FThreads[static_cast<std::size_t>(i)].Thread.Join();
  }
}
