/*
 * Carves length-prefixed records off the current chunk by moving FNext towards FEnd, and turns to
 * NewChunk when a record does not fit. FChunks owns all the memory; FNext and FEnd only point into
 * the chunk being filled. The size kept with each chunk later tells Release which form of delete
 * matches its allocation.
 */
#include "platform/RecordArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kHugeChunk = std::size_t{2} << 20;  // a huge page of x86-64
constexpr std::size_t kLargestChunk = std::size_t{32} << 20;
constexpr std::size_t kLargeRecord = std::size_t{64} << 10;

// Whether a chunk of ASize bytes is allocated aligned and offered huge pages.
bool IsHuge(std::size_t ASize) { return ASize >= kHugeChunk; }

// Seven bits of the length go in a byte: 127 takes one, 128 takes two, and 0 still takes one.
std::size_t LengthBytes(std::size_t ALength) {
  std::size_t bytes = 1;
  while (ALength >= 0x80) {
    ALength >>= 7;
    ++bytes;
  }
  return bytes;
}

}  // namespace

TRecordArena::TRecordArena() : FChunkSize(kFirstChunk) {}

TRecord TRecordArena::Store(std::string_view AText) {
  const std::size_t header = LengthBytes(AText.size());
  if (AText.size() > SIZE_MAX - header) throw std::bad_alloc();
  const std::size_t size = header + AText.size();
  unsigned char* record;
  if (size <= static_cast<std::size_t>(FEnd - FNext)) {
    record = FNext;
    FNext += size;
  } else if (size > kLargeRecord) {
    // FNext and FEnd stay as they are, so the current chunk goes on being filled afterwards.
    record = NewChunk(size);
  } else {
    const std::size_t chunkSize = std::max(FChunkSize, size);
    // NewChunk may throw, so the fields change only after it returns.
    record = NewChunk(chunkSize);
    FNext = record + size;
    FEnd = record + chunkSize;
    FChunkSize = std::min(FChunkSize * 2, kLargestChunk);
  }
  std::size_t length = AText.size();
  unsigned char* out = record;
  // Low bits first, the top bit meaning that more follow: 300 becomes 0xAC, 0x02.
  while (length >= 0x80) {
    *out++ = static_cast<unsigned char>(length | 0x80);
    length >>= 7;
  }
  *out++ = static_cast<unsigned char>(length);
  if (!AText.empty()) std::memcpy(out, AText.data(), AText.size());
  return record;
}

void TRecordArena::Release() noexcept {
  for (const TChunk& chunk : FChunks) {
    if (IsHuge(chunk.Size)) {
      ::operator delete (chunk.Memory, std::align_val_t{kHugeChunk});
    } else {
      ::operator delete[](chunk.Memory);
    }
  }
  FChunks.clear();
  FChunks.shrink_to_fit();
  FNext = FEnd = nullptr;
  FChunkSize = kFirstChunk;
}

unsigned char* TRecordArena::NewChunk(std::size_t ASize) {
  // Room in the list comes first, so that push_back cannot throw and leak the new chunk.
  if (FChunks.size() == FChunks.capacity()) FChunks.reserve(FChunks.size() * 2 + 8);
  unsigned char* memory;
  if (IsHuge(ASize)) {
    memory = static_cast<unsigned char*>(::operator new (ASize, std::align_val_t{kHugeChunk}));
#if defined(__linux__)
    // Only advice: where the system has no huge pages to give, the chunk gets small ones.
    madvise(memory, ASize, MADV_HUGEPAGE);
#endif
  } else {
    memory = new unsigned char[ASize];
  }
  FChunks.push_back({memory, ASize});
  return memory;
}
