#include "platform/DirectoryReaderWin32.h"

#include <winternl.h>

#include <cerrno>
#include <string_view>

#include "platform/AttributesWin32.h"
#include "platform/DirectoryOpenWin32.h"
#include "platform/Wtf8.h"

// ntdll's, documented with the driver kit's headers rather than winternl.h.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE AFile, HANDLE AEvent, PVOID AApcRoutine,
                                               PVOID AApcContext, PIO_STATUS_BLOCK AStatus,
                                               PVOID AInformation, ULONG ALength,
                                               FILE_INFORMATION_CLASS AClass,
                                               BOOLEAN AReturnSingleEntry, PUNICODE_STRING AName,
                                               BOOLEAN ARestartScan);

namespace {

constexpr auto kNoMoreFiles = static_cast<NTSTATUS>(0x80000006);  // STATUS_NO_MORE_FILES
constexpr auto kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);   // STATUS_NO_SUCH_FILE

}  // namespace

void TDirectoryReaderWin32::Prepare() {
  if (!FBuffer) FBuffer = std::make_unique<LONGLONG[]>(kBufferSize / sizeof(LONGLONG));
}

void TDirectoryReaderWin32::Start(HANDLE AHandle, LONGLONG AParent) {
  FHandle = AHandle;
  FParent = AParent;
  FPos = 0;
  FHasMore = false;
  FFirst = true;
  FOver = false;
}

int TDirectoryReaderWin32::Query(HANDLE AHandle, void* ABuffer, std::size_t ABytes, bool ARestart) {
  IO_STATUS_BLOCK status;
  const NTSTATUS result = NtQueryDirectoryFile(
      AHandle, nullptr, nullptr, nullptr, &status, ABuffer, static_cast<ULONG>(ABytes),
      FileIdFullDirectoryInformation, FALSE, nullptr, ARestart);
  // The end; at the first read also a directory without a single entry (a drive's root).
  if (result == kNoMoreFiles || (ARestart && result == kNoSuchFile)) return kEnd;
  if (result >= 0) return 0;
  const int error = ResultOf(RtlNtStatusToDosError(result));
  return error == -ENOENT ? -EIO : error;
}

int TDirectoryReaderWin32::DotDotIs(const void* ARecords, LONGLONG AParent) {
  const auto* const records = static_cast<const char*>(ARecords);
  for (std::size_t at = 0;;) {
    const auto* entry = reinterpret_cast<const FILE_ID_FULL_DIR_INFORMATION*>(records + at);
    if (std::wstring_view(entry->FileName, entry->FileNameLength / sizeof(wchar_t)) == L"..") {
      return entry->FileId.QuadPart == AParent ? 0 : -ELOOP;
    }
    if (entry->NextEntryOffset == 0) return -ELOOP;  // "." and ".." come first
    at += entry->NextEntryOffset;
  }
}

int TDirectoryReaderWin32::CheckParent(HANDLE AHandle, LONGLONG AParent) {
  alignas(LONGLONG) char records[2048];
  const int read = Query(AHandle, records, sizeof records, true);
  if (read == kEnd) return -ELOOP;
  return read < 0 ? read : DotDotIs(records, AParent);
}

int TDirectoryReaderWin32::Fill() {
  Prepare();
  const bool first = FFirst;
  FFirst = false;
  const int read = Query(FHandle, FBuffer.get(), kBufferSize, first);
  if (read != 0) return read;
  FPos = 0;
  return first && FParent != kAnyParent ? DotDotIs(FBuffer.get(), FParent) : 0;
}

int TDirectoryReaderWin32::Next(std::string& AName, uint8_t& AAttr, std::size_t ALongest) {
  if (FOver) return kEnd;
  if (!FHasMore) {
    const int filled = Fill();
    if (filled != 0) {
      FOver = true;
      return filled;
    }
    FHasMore = true;
  }
  const auto* entry = reinterpret_cast<const FILE_ID_FULL_DIR_INFORMATION*>(
      reinterpret_cast<const char*>(FBuffer.get()) + FPos);
  const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
  if (name.size() > ALongest) {
    FOver = true;
    return -ENAMETOOLONG;
  }
  // The extended attributes' size holds the reparse tag of a reparse point.
  AAttr = AttrOf(entry->FileAttributes, entry->EaSize, name);
  AName.clear();
  AppendWtf8(name, AName);
  if (entry->NextEntryOffset == 0) {
    FHasMore = false;
  } else {
    FPos += entry->NextEntryOffset;
  }
  return 0;
}
