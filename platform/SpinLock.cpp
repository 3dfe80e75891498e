#include "platform/SpinLock.h"

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t kPausingRounds = 7;  // rounds of 1, 2, 4 ... 64 pauses, then yields

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void Backoff(std::uint32_t ARound) {
  if (ARound >= kPausingRounds) {
    std::this_thread::yield();
    return;
  }
  for (std::uint32_t i = 0; i < (1u << ARound); ++i) Pause();
}

void TSpinLock::LockSlowly() {
  for (std::uint32_t round = 0;; ++round) {
    if (!FHeld.load(std::memory_order_relaxed) &&
        !FHeld.exchange(true, std::memory_order_acquire)) {
      return;
    }
    Backoff(round);
  }
}
