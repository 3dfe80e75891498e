#include "platform/ReaderHeap.h"

#include <algorithm>

#include "platform/PageMemory.h"

namespace {

constexpr std::size_t kSmallest = 64;                        // class 0, header included
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;   // what a heap maps first, then
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;  // twice as much up to this
constexpr std::uint32_t kLarge = 0xFFFFFFFF;                 // the class of a block mapped alone

}  // namespace

// Before every block: who owns it and how large it is.
struct TReaderHeap::THeader {
  TReaderHeap* Owner;   // the heap that carved it
  std::uint32_t Class;  // its size class, or kLarge
  std::uint32_t Pages;  // kLarge: the pages mapped for it
};

TReaderHeap::TReaderHeap() : FChunkBytes(kFirstChunk) {}

TReaderHeap::~TReaderHeap() { Release(); }

void TReaderHeap::Release() noexcept {
  for (TChunk* chunk = FChunks; chunk != nullptr;) {
    TChunk* next = chunk->Next;
    UnmapPages(chunk->Memory, chunk->Size);
    chunk = next;
  }
  FChunks = nullptr;
  for (TFree*& free : FFree) free = nullptr;
  FReturned.store(nullptr, std::memory_order_relaxed);
  FNext = FEnd = nullptr;
  FChunkBytes = kFirstChunk;
}

void* TReaderHeap::Allocate(std::size_t ABytes) noexcept {
  static_assert(sizeof(THeader) % 16 == 0, "blocks stay aligned to 16 bytes");
  const std::size_t whole = ABytes + sizeof(THeader);
  if (whole < ABytes) return nullptr;
  int cls = 0;
  while (cls < kClasses && (kSmallest << cls) < whole) ++cls;
  if (cls < kClasses) return AllocateClass(cls);
  const std::size_t bytes = RoundToPages(whole);
  void* memory = MapPages(bytes);
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<THeader*>(memory);
  *header = {this, kLarge, static_cast<std::uint32_t>(bytes / kPageBytes)};
  return header + 1;
}

void* TReaderHeap::AllocateClass(int AClass) noexcept {
  if (FFree[AClass] == nullptr) TakeReturned();
  if (TFree* block = FFree[AClass]) {
    FFree[AClass] = block->Next;
    return block;
  }
  const std::size_t size = kSmallest << AClass;
  if (static_cast<std::size_t>(FEnd - FNext) < size) {
    // A new chunk: its record first, in a block of the smallest class.
    const std::size_t bytes = RoundToPages(std::max(FChunkBytes, size + kSmallest));
    auto* memory = static_cast<unsigned char*>(MapPages(bytes));
    if (memory == nullptr) return nullptr;
    FChunkBytes = std::min(FChunkBytes * 2, kLargestChunk);
    FChunks = new (memory) TChunk{memory, bytes, FChunks};
    FNext = memory + kSmallest;
    FEnd = memory + bytes;
  }
  auto* header = reinterpret_cast<THeader*>(FNext);
  FNext += size;
  *header = {this, static_cast<std::uint32_t>(AClass), 0};
  return header + 1;
}

void TReaderHeap::TakeReturned() noexcept {
  THeader* returned = FReturned.exchange(nullptr, std::memory_order_acquire);
  while (returned != nullptr) {
    void* payload = returned + 1;
    THeader* next = *static_cast<THeader**>(payload);
    auto* block = static_cast<TFree*>(payload);
    block->Next = FFree[returned->Class];
    FFree[returned->Class] = block;
    returned = next;
  }
}

void TReaderHeap::Free(void* AMemory, TReaderHeap& AFreeing) noexcept {
  if (AMemory == nullptr) return;
  THeader* header = static_cast<THeader*>(AMemory) - 1;
  if (header->Class == kLarge) {
    UnmapPages(header, std::size_t{header->Pages} * kPageBytes);
    return;
  }
  TReaderHeap& owner = *header->Owner;
  if (&owner == &AFreeing) {
    auto* block = static_cast<TFree*>(AMemory);
    block->Next = owner.FFree[header->Class];
    owner.FFree[header->Class] = block;
    return;
  }
  // Pushed onto the owner's returned list; the owner only ever takes the list whole, so a push
  // cannot meet a node that was popped and pushed again meanwhile.
  THeader* head = owner.FReturned.load(std::memory_order_relaxed);
  do {
    *static_cast<THeader**>(AMemory) = head;
  } while (!owner.FReturned.compare_exchange_weak(head, header, std::memory_order_release,
                                                  std::memory_order_relaxed));
}

std::size_t TReaderHeap::Footprint(const void* AMemory) noexcept {
  const THeader* header = static_cast<const THeader*>(AMemory) - 1;
  return header->Class == kLarge ? std::size_t{header->Pages} * kPageBytes
                                 : kSmallest << header->Class;
}

std::size_t TReaderHeap::Capacity(const void* AMemory) noexcept {
  return Footprint(AMemory) - sizeof(THeader);
}
