#include "platform/DirectoryReaderWin32.h"

#include <cerrno>
#include <string_view>

#include "platform/AttributesWin32.h"
#include "platform/DirectoryOpenWin32.h"
#include "platform/Wtf8.h"

void TDirectoryReaderWin32::Prepare() {
  if (!FBuffer) FBuffer = std::make_unique<LONGLONG[]>(kBufferSize / sizeof(LONGLONG));
}

void TDirectoryReaderWin32::Start(HANDLE AHandle) {
  FHandle = AHandle;
  FPos = 0;
  FHasMore = false;
  FFirst = true;
  FOver = false;
}

int TDirectoryReaderWin32::Next(std::string& AName, uint8_t& AAttr, std::size_t ALongest) {
  if (FOver) return kEnd;
  if (!FHasMore) {
    Prepare();
    const FILE_INFO_BY_HANDLE_CLASS kind =
        FFirst ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
    const bool first = FFirst;
    FFirst = false;
    if (!GetFileInformationByHandleEx(FHandle, kind, FBuffer.get(), kBufferSize)) {
      const DWORD error = GetLastError();
      FOver = true;
      // The end; at the first read also a directory without a single entry (a drive's root).
      if (error == ERROR_NO_MORE_FILES || (first && error == ERROR_FILE_NOT_FOUND)) return kEnd;
      const int result = ResultOf(error);
      return result == -ENOENT ? -EIO : result;
    }
    FPos = 0;
    FHasMore = true;
  }
  const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(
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
