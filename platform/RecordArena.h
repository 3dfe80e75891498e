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
  TRecord Store(std::string_view AText);

  // Frees every record.
  void Release() noexcept;

 private:
  struct TChunk {
    unsigned char* Memory;  // the chunk
    std::size_t Size;       // its size in bytes
  };

  // Allocates a chunk of ASize bytes and returns it.
  unsigned char* NewChunk(std::size_t ASize);

  std::vector<TChunk> FChunks;     // every chunk, in order of allocation
  unsigned char* FNext = nullptr;  // free space of the current chunk
  unsigned char* FEnd = nullptr;   // end of the current chunk
  std::size_t FChunkSize;          // size of the next chunk of the series
};
