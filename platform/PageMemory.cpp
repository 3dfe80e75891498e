#include "platform/PageMemory.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

void* MapPages(std::size_t ABytes) noexcept {
#if defined(_WIN32)
  return VirtualAlloc(nullptr, ABytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  void* memory = mmap(nullptr, ABytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
#endif
}

void UnmapPages(void* AMemory, std::size_t ABytes) noexcept {
#if defined(_WIN32)
  (void)ABytes;
  VirtualFree(AMemory, 0, MEM_RELEASE);
#else
  munmap(AMemory, ABytes);
#endif
}
