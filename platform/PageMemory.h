#pragma once

#include <cstddef>

// Memory taken from the system in whole pages, without the C library's allocator (see
// ReaderHeap.h for why). Both return or take sizes that are multiples of the page size.

// The page size sizes are rounded to (the system's own, where larger, rounds them further).
inline constexpr std::size_t kPageBytes = 4096;

// ABytes rounded up to whole pages.
constexpr std::size_t RoundToPages(std::size_t ABytes) {
  return (ABytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// Maps ABytes of fresh, zeroed memory; null when the system gives none. Never throws.
void* MapPages(std::size_t ABytes) noexcept;

// Gives back AMemory, ABytes long, mapped by MapPages.
void UnmapPages(void* AMemory, std::size_t ABytes) noexcept;
