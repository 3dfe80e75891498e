#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ThreadSafety.h"

// A lock for critical sections of a few instructions, taken mostly by one thread: a reader's
// own queue of directories, which another reader takes only to steal from it. An uncontended
// lock and unlock are one atomic exchange and one store. A thread that finds it held spins
// reading it (a read shares the line with the holder, a write would take it away), pausing
// longer each time, and yields the processor after a while, so that a holder that was
// descheduled gets to run.
class CAPABILITY("mutex") TSpinLock {
 public:
  void lock() ACQUIRE() {
    if (!FHeld.exchange(true, std::memory_order_acquire)) return;
    LockSlowly();
  }
  void unlock() RELEASE() { FHeld.store(false, std::memory_order_release); }

 private:
  // Spins until the lock is taken.
  void LockSlowly();

  std::atomic<bool> FHeld{false};  // whether a thread holds the lock
};

// Holds a TSpinLock for a scope.
class SCOPED_CAPABILITY TSpinGuard {
 public:
  explicit TSpinGuard(TSpinLock& ALock) ACQUIRE(ALock) : FLock(ALock) { FLock.lock(); }
  ~TSpinGuard() RELEASE() { FLock.unlock(); }
  TSpinGuard(const TSpinGuard&) = delete;
  TSpinGuard& operator=(const TSpinGuard&) = delete;

 private:
  TSpinLock& FLock;  // the lock held
};

// Waits a little, longer with each call for the same ARound (counted from 0 by the caller): a
// processor pause at first, doubling up to 64 of them, then a yield of the processor. For loops
// that wait for another thread's store.
void Backoff(std::uint32_t ARound);
