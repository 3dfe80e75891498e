#include "platform/PageToucher.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#endif

#include <cerrno>

namespace {

constexpr std::uintptr_t kPage = 4096;

}  // namespace

TPageToucher::~TPageToucher() {
  FStop.store(true, std::memory_order_seq_cst);
  FWake.fetch_add(1, std::memory_order_seq_cst);
  FWake.notify_one();
  FThread.Join();
}

void TPageToucher::Ask(void* AMemory, std::size_t ABytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (FUseless.load(std::memory_order_relaxed) || FStartFailed) return;
  if (!FThread.Running()) {
    auto body = [](void* ASelf) { static_cast<TPageToucher*>(ASelf)->Run(); };
    if (!FThread.Start(body, this, kThreadName)) {
      FStartFailed = true;
      return;
    }
  }
  // Whole pages, those that AMemory and ABytes lie in.
  char* const memory = static_cast<char*>(AMemory);
  const std::size_t offset = reinterpret_cast<std::uintptr_t>(memory) & (kPage - 1);
  const std::uint32_t asked = FAsked.load(std::memory_order_relaxed);
  if (asked - FTaken.load(std::memory_order_acquire) >= kRing) return;  // full: dropped
  FRing[asked % kRing] = {memory - offset, ABytes + offset};
  FAsked.store(asked + 1, std::memory_order_seq_cst);
  FWake.fetch_add(1, std::memory_order_seq_cst);
  FWake.notify_one();
#else
  (void)AMemory, (void)ABytes;
#endif
}

void TPageToucher::Run() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Only the time no other thread wants: on cores all busy reading, the walk's own first touches
  // cost no more than this thread's would.
  const sched_param idle{};
  sched_setscheduler(0, SCHED_IDLE, &idle);
  std::uint32_t taken = 0;
  for (;;) {
    // The wake count is read first: a request or the stop that comes after it changes it.
    const std::uint32_t wake = FWake.load(std::memory_order_seq_cst);
    const std::uint32_t asked = FAsked.load(std::memory_order_seq_cst);
    if (asked == taken) {
      if (FStop.load(std::memory_order_seq_cst)) return;
      FWake.wait(wake, std::memory_order_seq_cst);
      continue;
    }
    const TRequest request = FRing[taken % kRing];
    FTaken.store(++taken, std::memory_order_release);
    if (madvise(request.Memory, request.Bytes, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
      FUseless.store(true, std::memory_order_relaxed);
    }
  }
#endif
}
