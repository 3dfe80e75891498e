#pragma once

#include <atomic>
#include <cstdint>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

// Waiting until an atomic word changes, and waking those that wait on it: std::atomic's wait and
// notify, except on Windows. There the C++ library of the mingw-w64 compilers (GCC 12) builds
// them over a condition variable whose notify does not take the lock that the waiter checks the
// value under, and a wake-up is lost now and then (the reader pool's readers slept through the
// stop they were woken for); the system's own WaitOnAddress and WakeByAddress are used instead.

// Waits while AWord holds AOld (a wake-up with no change waits again).
inline void WaitWhileEqual(std::atomic<std::uint32_t>& AWord, std::uint32_t AOld) noexcept {
#if defined(_WIN32)
  static_assert(sizeof(AWord) == sizeof(AOld) && std::atomic<std::uint32_t>::is_always_lock_free);
  while (AWord.load(std::memory_order_seq_cst) == AOld) {
    WaitOnAddress(&AWord, &AOld, sizeof AOld, INFINITE);
  }
#else
  AWord.wait(AOld, std::memory_order_seq_cst);
#endif
}

// Wakes one of those waiting on AWord, after it changed.
inline void WakeOneWaiter(std::atomic<std::uint32_t>& AWord) noexcept {
#if defined(_WIN32)
  WakeByAddressSingle(&AWord);
#else
  AWord.notify_one();
#endif
}

// Wakes all those waiting on AWord, after it changed.
inline void WakeAllWaiters(std::atomic<std::uint32_t>& AWord) noexcept {
#if defined(_WIN32)
  WakeByAddressAll(&AWord);
#else
  AWord.notify_all();
#endif
}
