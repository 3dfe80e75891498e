#pragma once

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/DirectoryRecord.h"
#include "platform/DirectorySource.h"
#include "platform/FindFile.h"

class TSysCalls;

// Reads the entries of one open directory on POSIX hosts: getdents64 into a 64 KiB buffer, each
// entry's name handed out straight from that buffer, in the directory's order, "." and ".."
// included. The entry type that the system gives decides the directory bit; only an entry of
// unknown type costs an fstatat, of that entry alone, and only when its bits are asked for.
// EINTR is retried, never returned. The reader does not own the descriptor.
class TDirectoryReader {
 public:
  TDirectoryReader();
  ~TDirectoryReader();
  TDirectoryReader(const TDirectoryReader&) = delete;
  TDirectoryReader& operator=(const TDirectoryReader&) = delete;

  // Starts reading the directory AFd through ACalls; the buffer is made at the first read, or
  // before by Prepare.
  void Start(TSysCalls& ACalls, int AFd);

  // Makes the buffer now, for a reader that must not allocate while it reads. May throw
  // std::bad_alloc.
  void Prepare();

  // What Next returns at the end of the directory.
  static constexpr int kEnd = 1;

  // Moves to the next entry. Returns 0 (Name() is set), kEnd at the end, or the system's error
  // negated (-EIO; -ENOENT when the directory was removed meanwhile), after which the read is
  // over. May throw std::bad_alloc. Inline for the entries of a buffer already read: they are
  // a walk's most frequent step.
  int Next() {
    if (FPos >= FUsed) {
      const int read = Fill();
      if (read != 0) return read;
    }
    const char* entry = FBuffer.get() + FPos;
    unsigned short recordLength;
    std::memcpy(&recordLength, entry + offsetof(dirent64, d_reclen), sizeof recordLength);
    if (recordLength == 0) return -EIO;
    FType = static_cast<unsigned char>(entry[offsetof(dirent64, d_type)]);
    const char* name = entry + offsetof(dirent64, d_name);
    FName = std::string_view(name, std::strlen(name));
    FPos += recordLength;
    return 0;
  }

  // The current entry's name; valid until the next call of Next.
  std::string_view Name() const { return FName; }

  // The current entry's attribute bits: faHidden for a name beginning with "." ("." and ".."
  // aside), faDirectory for an entry that is itself a directory (a link never is). Returns 0;
  // -ENOENT when an entry of unknown type has gone since the directory was read (to be left
  // out); or the error of its lookup.
  int Attributes(uint8_t& AAttr) const {
    const bool hidden =
        FName[0] == '.' && !(FName.size() == 1 || (FName.size() == 2 && FName[1] == '.'));
    AAttr = hidden ? faHidden : 0;
    if (FType == DT_DIR) {
      AAttr |= faDirectory;
      return 0;
    }
    return FType == DT_UNKNOWN ? LookUp(AAttr) : 0;
  }

  // The descriptor being read.
  int Fd() const { return FFd; }

 private:
  // Reads the next buffer: 0, kEnd or the error.
  int Fill();
  // Adds faDirectory to AAttr when the current entry, of unknown type, is a directory.
  int LookUp(uint8_t& AAttr) const;

  TSysCalls* FCalls = nullptr;      // the system calls
  int FFd = -1;                     // the directory read
  std::unique_ptr<char[]> FBuffer;  // the getdents64 buffer
  std::size_t FUsed = 0;            // bytes in FBuffer
  std::size_t FPos = 0;             // where the next entry starts in FBuffer
  std::string_view FName;           // the current entry's name
  unsigned char FType = 0;          // and its type (DT_...)
};

// Reads the directory of AReader (started) to its end into ARecord (started already), with every
// entry's attribute bits: those for which AKeep(attr, name) returns an attribute byte (not -1),
// with that byte. ARecord.End is set: 0 once whole, or the error that ended the read (the
// entries before it stay), or TAheadRecord::kTooBig when the record could not hold them all.
// Allocates nothing beyond what ARecord takes from its heap.
template <class TKeep>
void ReadInto(TDirectoryReader& AReader, TAheadRecord& ARecord, const TKeep& AKeep) {
  for (;;) {
    const int found = AReader.Next();
    if (found != 0) {
      ARecord.End = found == TDirectoryReader::kEnd ? 0 : found;
      return;
    }
    uint8_t attr = 0;
    const int known = AReader.Attributes(attr);
    if (known == -ENOENT) continue;
    if (known != 0) {
      ARecord.End = known;
      return;
    }
    const int kept = AKeep(attr, AReader.Name());
    if (kept < 0) continue;
    if (!ARecord.Append(static_cast<uint8_t>(kept), AReader.Name())) return;
  }
}
