#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/ReadSlot.h"
#include "platform/SpinLock.h"
#include "platform/ThreadSafety.h"

// The threads that read ahead, each with its own queue of slots (ReadSlot.h), nearest directory
// first: a reader takes from the front of its own queue, where the subdirectories of what it
// just read go, so that on its own it reads in the walk's order; an idle reader steals from the
// back of another's, the directories farthest ahead. Slots come in batches (the subdirectories
// of one directory), each batch with one take of one queue's lock; no lock is shared by all.
//
// A reader with nothing to do spins a little, then sleeps until more is queued: a push wakes a
// sleeper unless a reader spins already (or it is a reader's push of one slot, which it takes
// itself), and a reader that wakes to a queue holding more than it takes wakes another, so that
// no reader sleeps long while work is queued. A reader whose work needs room that the budgets do
// not give sleeps until RoomMade.
//
// The protocol that keeps a wake-up from being lost, on both sides with sequentially consistent
// operations:
//   sleeper:  Sleepers += 1;  e = Epoch;  if nothing queued (and no room, for room): wait(e)
//   pusher:   Queued += n;    if Sleepers > 0: Epoch += 1, notify
// Either the pusher sees the sleeper and changes Epoch (so that wait(e) returns, or is woken),
// or the sleeper's look at Queued comes after the push and sees it.
class TReaderPool {
 public:
  // What a reader does with a slot it took.
  enum class TOutcome : uint8_t {
    kDone,    // the slot is dealt with
    kNoRoom,  // the budgets give no room to read it now: it goes back to the front, and the
              // reader sleeps until RoomMade
  };

  // The reading itself, given by the read-ahead.
  class TWork {
   public:
    virtual ~TWork() = default;
    // Reads ASlot (from a queue: it is kQueued, or kTaken once the walk took it) as reader
    // AReader (0 to the number of readers - 1).
    virtual TOutcome Read(int AReader, TReadSlot& ASlot) = 0;
    // Whether there is room enough again for readers that found none to wake (see kNoRoom):
    // more than for one read, so that a thread giving back a little at a time does not wake
    // them for each piece.
    virtual bool HasRoom() const = 0;
  };

  // The most readers a pool takes.
  static constexpr int kMostReaders = 32;

  // A pool that calls AWork; no reader is started yet.
  explicit TReaderPool(TWork& AWork);
  ~TReaderPool();  // stops the readers
  TReaderPool(const TReaderPool&) = delete;
  TReaderPool& operator=(const TReaderPool&) = delete;

  // Starts one more reader thread, with a small stack, named kThreadName where the host names
  // threads. Returns false when it cannot be started (no memory, no more threads, kMostReaders
  // running, or the pool stopped). From the walk's thread only.
  bool StartReader();

  // The readers running.
  int Readers() const { return FReaders.load(std::memory_order_relaxed); }

  // Puts the chain of ACount slots AFirst ... ALast (linked through QueueNext, in order) at the
  // front of the queue of reader AReader, or of the next reader in turn for -1.
  void Push(int AReader, TReadSlot* AFirst, TReadSlot* ALast, int ACount);

  // Puts the chain of ACount slots AFirst ... ALast at the back of the queue of reader AReader:
  // for the subdirectories of a directory taken from the back, which come after everything
  // queued there.
  void PushBack(int AReader, TReadSlot* AFirst, TReadSlot* ALast, int ACount);

  // Takes, for a thread that is no reader (the walk, helping), the slot at the back of the
  // fullest-looking queue; AQueue is set to that queue's reader. Null when nothing is queued.
  TReadSlot* StealForOther(int& AQueue);

  // Something was given back to the budgets: wakes the readers that wait for room, if there is
  // room now. Cheap when none waits.
  void RoomMade();

  // Stops every reader and waits for it; the queues keep what they hold, for Drain. Safe to
  // call twice.
  void Stop();

  // Waits until every reader sleeps, having found no work or no room: with nobody else pushing
  // or making room meanwhile, nothing more will be read. For tests, which hold the walk back
  // to see what the readers do on their own.
  void WaitUntilRest() const;

  // After Stop: hands every slot still queued to AVisit and empties the queues.
  template <class TVisit>
  void Drain(const TVisit& AVisit);

  // The name of each reader thread.
  static constexpr const char* kThreadName = "rummage-ahead";

 private:
  // One reader's queue, on a cache line of its own.
  struct alignas(64) TQueue {
    TSpinLock Lock;                              // guards the list
    TReadSlot* Head GUARDED_BY(Lock) = nullptr;  // the nearest
    TReadSlot* Tail GUARDED_BY(Lock) = nullptr;  // the farthest
    std::atomic<int> Size{0};                    // slots in the list, for a look without the lock
  };
  struct TThread;

  // A reader thread's loop.
  void Run(int AReader);
  // The front of AReader's queue, or null.
  TReadSlot* PopFront(int AReader);
  // The back of another reader's queue, or null.
  TReadSlot* Steal(int AReader);
  // The back of AReader's queue, or null.
  TReadSlot* PopBack(int AReader);
  // Links the chain AFirst ... ALast back to front, before it is queued.
  static void LinkBack(TReadSlot* AFirst, TReadSlot* ALast);
  // Puts ASlot back at the front of AReader's queue.
  void PutBack(int AReader, TReadSlot& ASlot);
  // Spins, then sleeps, until something is queued or the pool stops.
  void Idle();
  // Sleeps until RoomMade or the pool stops.
  void WaitForRoom();
  // Wakes one sleeper, if any.
  void WakeOne();
  // After a push: wakes one sleeper when ANeeded and no reader spins for work already.
  void WakeFor(bool ANeeded);

  TWork& FWork;                          // what reading is
  std::unique_ptr<TQueue[]> FQueues;     // a queue for each reader that may run
  std::unique_ptr<TThread[]> FThreads;   // the threads started
  std::atomic<int> FReaders{0};          // threads started
  std::atomic<bool> FStop{false};        // the readers are to end
  std::atomic<int> FQueued{0};           // slots in all queues
  std::atomic<std::uint32_t> FEpoch{0};  // changed to wake sleepers (see the top)
  std::atomic<int> FSpinning{0};         // readers spinning for work, before they sleep
  std::atomic<int> FSleepers{0};         // readers asleep for work
  std::atomic<int> FRoomWaiters{0};      // readers asleep for room
  std::atomic<int> FResting{0};          // readers that found nothing to do and wait now
  int FNextPush = 0;                     // the reader whose queue the next walk's push goes to
  bool FStopped = false;                 // Stop has joined the threads (the walk's thread only)
};

template <class TVisit>
void TReaderPool::Drain(const TVisit& AVisit) {
  for (int reader = 0; reader < kMostReaders; ++reader) {
    TQueue& queue = FQueues[static_cast<std::size_t>(reader)];
    TSpinGuard guard(queue.Lock);
    for (TReadSlot* slot = queue.Head; slot != nullptr;) {
      TReadSlot* next = slot->QueueNext;
      AVisit(*slot);
      slot = next;
    }
    queue.Head = queue.Tail = nullptr;
    queue.Size.store(0, std::memory_order_relaxed);
  }
  FQueued.store(0, std::memory_order_relaxed);
}
