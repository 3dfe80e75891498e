#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/SmallThread.h"

// Makes pages of memory resident ahead of their first write, on a thread of its own, so that
// the thread that will fill them does not stop at each first touch: on x86-64 the kernel zeroes
// a whole huge page (2 MiB) at the first write into it, about a tenth of a millisecond each.
// The pages are made resident with madvise(MADV_POPULATE_WRITE), which writes nothing into them,
// so the filling thread may write them meanwhile. Where the system has no such advice (Linux
// before 5.14, other hosts) it does nothing. Its thread runs at the idle priority (SCHED_IDLE):
// only on a core that nothing else wants, so that on cores all busy it takes nobody's time.
//
// Requests go through a small ring, one thread asking (the walk, filling a string list), the
// toucher's thread taking: a request that finds the ring full is dropped, the pages then made
// resident by their first write as without a toucher.
class TPageToucher {
 public:
  TPageToucher() = default;
  ~TPageToucher();  // ends the thread; what is still asked for is left
  TPageToucher(const TPageToucher&) = delete;
  TPageToucher& operator=(const TPageToucher&) = delete;

  // Asks for ABytes at AMemory to be made resident. From one thread at a time. Never throws.
  void Ask(void* AMemory, std::size_t ABytes) noexcept;

  // The same, for a caller that holds a toucher as an opaque context (AToucher).
  static void AskOf(void* AToucher, void* AMemory, std::size_t ABytes) noexcept {
    static_cast<TPageToucher*>(AToucher)->Ask(AMemory, ABytes);
  }

  // The name of its thread.
  static constexpr const char* kThreadName = "rummage-pages";

 private:
  struct TRequest {
    void* Memory;
    std::size_t Bytes;
  };
  static constexpr std::uint32_t kRing = 16;  // requests waiting at most

  // The thread's loop.
  void Run();

  TRequest FRing[kRing] = {};            // requests, at Taken % kRing to Asked % kRing
  std::atomic<std::uint32_t> FAsked{0};  // requests made (the asker's)
  std::atomic<std::uint32_t> FTaken{0};  // requests done (the toucher's)
  std::atomic<std::uint32_t> FWake{0};   // changed by each request and by the stop
  std::atomic<bool> FStop{false};        // the thread is to end
  std::atomic<bool> FUseless{false};     // the system has no such advice: ask no more
  TSmallThread FThread;                  // the toucher's thread, started at the first request
  bool FStartFailed = false;             // it could not be started (the asker's)
};
