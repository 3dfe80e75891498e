#pragma once

#include <malloc.h>

#include <cstddef>

// Bytes the allocator has handed out and not yet been given back, over all its arenas.
inline std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
