#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Reads the entries of one open directory on Windows through its handle: the system's records
// of full directory information with file indexes (NtQueryDirectoryFile), 64 KiB at a time, in
// the directory's order, "." and ".." included, each entry's name converted to WTF-8 and its
// attributes to the attribute byte (AttributesWin32.h). Where the directory was opened below
// another under Wine (see DirectoryOpenWin32.h), its first records must give ".." that
// directory's file index, before any entry is handed out. The reader does not own the handle.
class TDirectoryReaderWin32 {
 public:
  TDirectoryReaderWin32() = default;
  TDirectoryReaderWin32(const TDirectoryReaderWin32&) = delete;
  TDirectoryReaderWin32& operator=(const TDirectoryReaderWin32&) = delete;

  // Makes the buffer now, rather than at the first read (a reader of the read-ahead must not
  // allocate). May throw std::bad_alloc.
  void Prepare();

  // Starts reading the directory AHandle from its first entry; AParent: the file index its ".."
  // must have (kAnyParent: none is checked). The buffer is made at the first read if it was not
  // before.
  void Start(HANDLE AHandle, LONGLONG AParent = kAnyParent);

  // Start's AParent when no parent is checked.
  static constexpr LONGLONG kAnyParent = -1;

  // Whether the open directory AHandle lists as its ".." the directory whose file index is
  // AParent, read now from its first records (into a small buffer of its own: for a directory
  // opened to be a parent, not listed). Returns 0, -ELOOP when it does not, or the error negated.
  static int CheckParent(HANDLE AHandle, LONGLONG AParent);

  // What Next returns at the end of the directory.
  static constexpr int kEnd = 1;

  // The next entry: 0 with its name (WTF-8) in AName and its attribute byte in AAttr; kEnd at
  // the end; or the system's error negated, after which the read is over: -ENAMETOOLONG for a
  // name of more than ALongest UTF-16 units, -ELOOP for a ".." that is not the parent Start was
  // given. May throw std::bad_alloc: none when the buffer was prepared and AName has room for
  // 3 * ALongest bytes.
  int Next(std::string& AName, uint8_t& AAttr, std::size_t ALongest = SIZE_MAX);

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Reads the next records into FBuffer: 0, kEnd, or the error negated.
  int Fill();
  // Reads records of AHandle into ABuffer (ABytes, 8-byte aligned), from the first when
  // ARestart: 0, kEnd, or the error negated.
  static int Query(HANDLE AHandle, void* ABuffer, std::size_t ABytes, bool ARestart);
  // Whether the records ARecords give ".." the file index AParent: 0 or -ELOOP.
  static int DotDotIs(const void* ARecords, LONGLONG AParent);

  HANDLE FHandle = nullptr;       // the directory
  LONGLONG FParent = kAnyParent;  // the file index its ".." must have
  // The records read last; 8-byte units, as the records' alignment wants.
  std::unique_ptr<LONGLONG[]> FBuffer;
  std::size_t FPos = 0;   // where the next record starts in FBuffer
  bool FHasMore = false;  // FBuffer holds a record at FPos
  bool FFirst = true;     // no read was made yet: the next one starts from the first entry
  bool FOver = false;     // the end was reached, or reading failed
};
