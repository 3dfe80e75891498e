#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Storage for a string list's strings: records filled one after another into large chunks, a
// record being a string's length (LEB128) followed by its bytes. A record stays where it is until
// the arena is released, so no string costs a heap allocation of its own and views of records
// stay valid.
//
// Chunks double from 4 KiB to 32 MiB; from 2 MiB on they are aligned to 2 MiB and (on Linux)
// offered to the system for huge pages, so that filling a million paths costs some sixty page
// faults instead of some thirty thousand (a tenth of a search of the million-file tree, four
// tenths of the 20,000-deep chain, when they were small pages). Pages are only made resident as
// records fill them. A string longer than 64 KiB gets a chunk of its own.

// A stored string, as the address of its record.
using TRecord = const unsigned char*;

// The string that ARecord holds.
inline std::string_view RecordText(TRecord ARecord) {
  std::size_t length = ARecord[0];
  const unsigned char* text = ARecord + 1;
  if (length >= 0x80) {
    length &= 0x7F;
    unsigned shift = 7;
    unsigned char byte;
    do {
      byte = *text++;
      length |= static_cast<std::size_t>(byte & 0x7F) << shift;
      shift += 7;
    } while (byte & 0x80);
  }
  return {reinterpret_cast<const char*>(text), length};
}

class TRecordArena {
 public:
  TRecordArena();
  TRecordArena(const TRecordArena&) = delete;
  TRecordArena& operator=(const TRecordArena&) = delete;
  ~TRecordArena() { Release(); }

  // Copies AText into a new record and returns it. Raises std::bad_alloc, leaving the arena as
  // it was.
  TRecord Store(std::string_view AText) {
    TRecord record = Place(AText);
    if (FAhead != nullptr && FNext + kLead > FAnnounced) Announce();
    return record;
  }

  // Frees every record.
  void Release() noexcept;

  // How the arena tells of storage it will fill soon: AAhead(AContext, memory, bytes).
  using TAhead = void (*)(void* AContext, void* AMemory, std::size_t ABytes);

  // From now on, once its chunks are large (huge pages), hands AAhead the next few MiB of its
  // storage before it fills them, and takes its next chunk early, so that their pages can be
  // made resident meanwhile on another thread (PageToucher.h); AAhead must not write into
  // them. Null: none. Never throws.
  void SetAhead(TAhead AAhead, void* AContext) noexcept;

 private:
  struct TChunk {
    unsigned char* Memory;  // the chunk
    std::size_t Size;       // its size in bytes
  };

  // Copies AText into a new record; see Store.
  TRecord Place(std::string_view AText);
  // Allocates a chunk of ASize bytes and returns it.
  unsigned char* NewChunk(std::size_t ASize);
  // Hands AAhead what lies within kLead of FNext, the next chunk's start included.
  void Announce() noexcept;

  static constexpr std::size_t kLead = std::size_t{4} << 20;  // told this far ahead
  static constexpr std::size_t kStep = std::size_t{2} << 20;  // in pieces of this size

  std::vector<TChunk> FChunks;          // every chunk, in order of allocation
  unsigned char* FNext = nullptr;       // free space of the current chunk
  unsigned char* FEnd = nullptr;        // end of the current chunk
  std::size_t FChunkSize;               // size of the next chunk of the series
  TAhead FAhead = nullptr;              // told of storage ahead, if any
  void* FAheadContext = nullptr;        // and what it is told with
  unsigned char* FAnnounced = nullptr;  // the current chunk is told up to here
  unsigned char* FSpare = nullptr;      // the next chunk, taken early (kept in FChunks)
  std::size_t FSpareSize = 0;           // its size
  std::size_t FSpareAnnounced = 0;      // the bytes of it told
};
