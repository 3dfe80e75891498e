#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Memory for the read-ahead's threads, one heap a thread (each reader, and the walk for what it
// shares with them). The readers never call the C library's allocator: glibc gives a thread
// that first allocates or frees an arena of its own, 64 MiB of address space reserved, which a
// search of eight threads pays eight times over and which fails a search under a limit of the
// address space (ulimit -v) that the walk alone passes. A heap maps chunks of pages itself and
// carves blocks out of them by size class (powers of two); a block freed by its own thread goes
// back to that thread's free list, one freed by another thread onto the owner's returned list,
// which the owner takes whole when its free lists run dry. A block larger than the largest
// class is mapped alone and unmapped when freed; the chunks go back to the system when the heap
// ends, and every block must be freed, or no longer used, by then.
//
// Allocate is called by the heap's own thread only; Free by any thread, which passes its own heap.
class TReaderHeap {
 public:
  TReaderHeap();
  ~TReaderHeap();  // unmaps every chunk
  TReaderHeap(const TReaderHeap&) = delete;
  TReaderHeap& operator=(const TReaderHeap&) = delete;

  // A block of at least ABytes, aligned to 16 bytes; null when the system gives no more memory.
  // Never throws.
  void* Allocate(std::size_t ABytes) noexcept;

  // Frees AMemory (from Allocate of any heap; null: nothing), from the thread whose heap is
  // AFreeing.
  static void Free(void* AMemory, TReaderHeap& AFreeing) noexcept;

  // The bytes AMemory takes in all, its header and the rest of its size class included: what a
  // budget counts for it.
  static std::size_t Footprint(const void* AMemory) noexcept;

  // The bytes AMemory may hold.
  static std::size_t Capacity(const void* AMemory) noexcept;

  // Gives every chunk back to the system, once no block of the heap is in use any more. The
  // heap may be used again afterwards.
  void Release() noexcept;

 private:
  struct THeader;
  struct TFree {
    TFree* Next;  // the next free block of its list
  };
  static constexpr int kClasses = 15;  // 64 bytes to 1 MiB, with the header

  // A block of class AClass, from the free list, the returned list or a chunk.
  void* AllocateClass(int AClass) noexcept;
  // Moves the blocks others returned onto the free lists.
  void TakeReturned() noexcept;

  TFree* FFree[kClasses] = {};               // free blocks of each class, this thread's own
  std::atomic<THeader*> FReturned{nullptr};  // blocks freed by other threads, pushed there
  unsigned char* FNext = nullptr;            // free space of the current chunk
  unsigned char* FEnd = nullptr;
  struct TChunk {
    void* Memory;      // the chunk
    std::size_t Size;  // its size
    TChunk* Next;      // the chunk mapped before it
  };
  TChunk* FChunks = nullptr;  // every chunk mapped, the newest first (each records itself)
  std::size_t FChunkBytes;    // the size of the next chunk: doubling up to a limit
};
