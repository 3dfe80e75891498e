#pragma once

#include <atomic>
#include <cstdint>

// A bound on something that several threads take and give back: the read-ahead's memory in
// bytes, its descriptors in ones. The invariant, kept by TryTake: what is taken never exceeds
// the limit at the moment it is taken. Lowering the limit (SetLimit) takes nothing back: what
// was taken stays until it is given, and nothing more is taken until it is below the new limit
// again. Every operation is one or a few atomic instructions; none blocks.
class TBudget {
 public:
  explicit TBudget(std::int64_t ALimit = 0) : FLimit(ALimit) {}
  TBudget(const TBudget&) = delete;
  TBudget& operator=(const TBudget&) = delete;

  // Takes AAmount if the total stays within the limit; returns whether it did.
  bool TryTake(std::int64_t AAmount) {
    std::int64_t used = FUsed.load(std::memory_order_relaxed);
    do {
      if (used + AAmount > FLimit.load(std::memory_order_relaxed)) return false;
    } while (!FUsed.compare_exchange_weak(used, used + AAmount, std::memory_order_relaxed));
    NotePeak(used + AAmount);
    return true;
  }

  // Gives back AAmount taken before.
  void Give(std::int64_t AAmount) { FUsed.fetch_sub(AAmount, std::memory_order_relaxed); }

  // Sets the limit; see the top.
  void SetLimit(std::int64_t ALimit) { FLimit.store(ALimit, std::memory_order_relaxed); }

  std::int64_t Used() const { return FUsed.load(std::memory_order_relaxed); }
  std::int64_t Limit() const { return FLimit.load(std::memory_order_relaxed); }
  // The most that was taken at once.
  std::int64_t Peak() const { return FPeak.load(std::memory_order_relaxed); }

 private:
  void NotePeak(std::int64_t AUsed) {
    std::int64_t peak = FPeak.load(std::memory_order_relaxed);
    while (AUsed > peak && !FPeak.compare_exchange_weak(peak, AUsed, std::memory_order_relaxed)) {
    }
  }

  std::atomic<std::int64_t> FUsed{0};  // what is taken now
  std::atomic<std::int64_t> FLimit;    // the most that may be taken
  std::atomic<std::int64_t> FPeak{0};  // the most taken at once
};
