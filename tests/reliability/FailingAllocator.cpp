/*
 * Routes the operator new forms through one function that counts each request and, when a
 * countdown runs out, throws instead of allocating. The nothrow forms reach it through a wrapper
 * that turns the exception into a null pointer. All threads share the countdown and the count, so
 * a test arms them, runs its code and reads the count before arming again.
 */
#include "tests/reliability/FailingAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Counted from every thread: the search's helper threads allocate too.
std::atomic<long> gCountdown{-1};   // allocations left before the one that fails; negative: none
std::atomic<long> gAllocations{0};  // allocations since armed

void* Allocate(std::size_t ASize, std::size_t AAlignment) {
  // Counted before the failure is decided, so the failing request is included: armed with 5, the
  // count is 6 once the failure has come.
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // fetch_sub gives the old value, so just one thread sees 0 and throws. Armed with 2, the
  // requests see 2, 1 and 0; the third throws and leaves -1, which disarms. The load keeps a
  // disarmed countdown from being lowered further by every request.
  if (gCountdown.load(std::memory_order_relaxed) >= 0 &&
      gCountdown.fetch_sub(1, std::memory_order_relaxed) == 0) {
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would be taken for exhausted memory below.
  if (ASize == 0) ASize = 1;
  // aligned_alloc gets a size rounded up to a multiple of the alignment: 100 bytes at 64 become
  // 128.
  void* memory =
      AAlignment <= alignof(std::max_align_t)
          ? std::malloc(ASize)
          : std::aligned_alloc(AAlignment, (ASize + AAlignment - 1) / AAlignment * AAlignment);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* AllocateNoThrow(std::size_t ASize, std::size_t AAlignment) noexcept {
  try {
    return Allocate(ASize, AAlignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

void FailAllocationAfter(long ACount) {
  gCountdown = ACount;
  gAllocations = 0;
}

long AllocationsSinceArmed() { return gAllocations.load(); }

// Every replaceable form, so that each allocation and its release meet in malloc and free.
void* operator new(std::size_t ASize) { return Allocate(ASize, kPlain); }
void* operator new[](std::size_t ASize) { return Allocate(ASize, kPlain); }
void* operator new(std::size_t ASize, std::align_val_t AAlign) {
  return Allocate(ASize, static_cast<std::size_t>(AAlign));
}
void* operator new[](std::size_t ASize, std::align_val_t AAlign) {
  return Allocate(ASize, static_cast<std::size_t>(AAlign));
}
void* operator new(std::size_t ASize, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(ASize, kPlain);
}
void* operator new[](std::size_t ASize, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(ASize, kPlain);
}
void* operator new(std::size_t ASize, std::align_val_t AAlign, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(ASize, static_cast<std::size_t>(AAlign));
}
void* operator new[](std::size_t ASize, std::align_val_t AAlign, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(ASize, static_cast<std::size_t>(AAlign));
}
// free takes blocks from both malloc and aligned_alloc, so the releases can ignore size and
// alignment.
void operator delete(void* AMemory) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory) noexcept { std::free(AMemory); }
void operator delete(void* AMemory, std::size_t) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory, std::size_t) noexcept { std::free(AMemory); }
void operator delete(void* AMemory, std::align_val_t) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory, std::align_val_t) noexcept { std::free(AMemory); }
void operator delete(void* AMemory, std::size_t, std::align_val_t) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory, std::size_t, std::align_val_t) noexcept {
  std::free(AMemory);
}
void operator delete(void* AMemory, const std::nothrow_t&) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory, const std::nothrow_t&) noexcept { std::free(AMemory); }
void operator delete(void* AMemory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(AMemory);
}
void operator delete[](void* AMemory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(AMemory);
}
