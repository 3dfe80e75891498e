#include "platform/DirectoryOpenWin32.h"

#include <winternl.h>

#include <cerrno>
#include <utility>

#include "platform/AttributesWin32.h"
#include "platform/DirectoryReaderWin32.h"
#include "platform/SysCallsWin32.h"
#include "platform/Wtf8.h"

namespace {

// What a directory is opened with: listing, its attributes, synchronous reads.
constexpr DWORD kListAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The longest path that may be given without the "\\?\" prefix.
constexpr std::size_t kClassicPathLimit = MAX_PATH - 1;

bool IsSeparator(char AChar) { return AChar == '\\' || AChar == '/'; }

// APath, a path as given, in a form the system opens whatever its length: made absolute and
// given the "\\?\" prefix, which lifts the classic limit, when it is longer than that. Returns
// false when no file can have that name.
bool OpenablePath(std::wstring& APath) {
  const bool prefixed = APath.rfind(LR"(\\?\)", 0) == 0 || APath.rfind(LR"(\\.\)", 0) == 0;
  if (APath.size() <= kClassicPathLimit || prefixed) return true;
  std::wstring full(APath.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(APath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return false;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.rfind(LR"(\\)", 0) == 0) {
    APath.assign(LR"(\\?\UNC\)").append(full, 2);  // \\server\share\...
  } else {
    APath.assign(LR"(\\?\)").append(full);
  }
  return true;
}

// The attributes of the open file AHandle, with its reparse tag. Returns 0 or the error negated.
int AttributesOf(HANDLE AHandle, FILE_ATTRIBUTE_TAG_INFO& AInfo) {
  if (GetFileInformationByHandleEx(AHandle, FileAttributeTagInfo, &AInfo, sizeof AInfo)) return 0;
  return ResultOf(GetLastError());
}

// Whether the open files AOne and AOther are the same file (volume and file index): 0 when they
// are, -ELOOP when they are not, or the error that kept either from being asked.
int SameFile(HANDLE AOne, HANDLE AOther) {
  BY_HANDLE_FILE_INFORMATION one;
  BY_HANDLE_FILE_INFORMATION other;
  if (!GetFileInformationByHandle(AOne, &one) || !GetFileInformationByHandle(AOther, &other)) {
    return ResultOf(GetLastError());
  }
  const bool same = one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
                    one.nFileIndexHigh == other.nFileIndexHigh &&
                    one.nFileIndexLow == other.nFileIndexLow;
  return same ? 0 : -ELOOP;
}

// The file index of the open file AHandle into AIndex. Returns 0 or the error negated.
int FileIndexOf(HANDLE AHandle, LONGLONG& AIndex) {
  IO_STATUS_BLOCK status;
  FILE_INTERNAL_INFORMATION information;
  const NTSTATUS asked = NtQueryInformationFile(AHandle, &status, &information, sizeof information,
                                                FileInternalInformation);
  if (asked < 0) return ResultOf(RtlNtStatusToDosError(asked));
  AIndex = information.IndexNumber.QuadPart;
  return 0;
}

}  // namespace

int ResultOf(DWORD AError) {
  switch (AError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:  // a component no file can be named (such as a file's name + "\")
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return -ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_CANT_ACCESS_FILE:
      return -EACCES;
    case ERROR_DIRECTORY:
      return -ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return -ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return -ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME:
      return -ELOOP;
    default:
      return -EIO;
  }
}

bool ChecksParents() {
  // Wine's ntdll names its version; no system's does.
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

bool IsBelow(std::string_view AStart, std::string_view APath) {
  if (APath.substr(0, AStart.size()) != AStart) return false;
  const std::string_view rest = APath.substr(AStart.size());
  for (std::size_t begin = 0; begin < rest.size();) {
    std::size_t end = begin;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view name = rest.substr(begin, end - begin);
    if (end == rest.size() || name.empty() || name == "." || name == ".." ||
        name.find(':') != std::string_view::npos) {
      return false;
    }
    begin = end + 1;
  }
  return true;
}

int OpenDirectory(std::string_view ADirectory, TUniqueHandle& AHandle) {
  std::wstring path;
  if (!AppendUtf16(ADirectory, path)) return -ENOENT;
  // The current directory, of the process or of a drive ("C:").
  if (path.empty() || (path.size() == 2 && path[1] == L':')) path.push_back(L'.');
  if (!OpenablePath(path)) return -ENOENT;
  HANDLE handle = CreateFileW(path.c_str(), kListAccess, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ResultOf(GetLastError());
  TUniqueHandle opened(handle);
  FILE_ATTRIBUTE_TAG_INFO info;
  const int result = AttributesOf(handle, info);
  if (result < 0) return result;
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return -ENOTDIR;
  AHandle = std::move(opened);
  return 0;
}

int OpenBelow(TSysCalls& ACalls, HANDLE AParent, std::string_view AName, TUniqueHandle& AHandle,
              std::wstring& AWide, LONGLONG* AParentIndex) {
  std::wstring& name = AWide;
  name.clear();
  if (AName.empty() || !AppendUtf16(AName, name)) return -ENOENT;
  DWORD error = 0;
  TUniqueHandle opened(ACalls.OpenBelow(AParent, name, true, error));
  if (!opened) return ResultOf(error);
  FILE_ATTRIBUTE_TAG_INFO info;
  int result = AttributesOf(opened.get(), info);
  if (result < 0) return result;
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (LeadsElsewhere(info.ReparseTag)) return -ELOOP;
    TUniqueHandle filtered(ACalls.OpenBelow(AParent, name, false, error));
    if (!filtered) return ResultOf(error);
    // Something else may have taken the name meanwhile.
    result = SameFile(opened.get(), filtered.get());
    if (result < 0) return result;
    opened = std::move(filtered);
  }
  LONGLONG parent = TDirectoryReaderWin32::kAnyParent;
  if (ChecksParents()) {
    result = FileIndexOf(AParent, parent);
    if (result == 0 && AParentIndex == nullptr)
      result = TDirectoryReaderWin32::CheckParent(opened.get(), parent);
    if (result < 0) return result;
  }
  if (AParentIndex != nullptr) *AParentIndex = parent;
  AHandle = std::move(opened);
  return 0;
}

int OpenAgain(HANDLE AHandle, TUniqueHandle& AAgain) {
  HANDLE handle = ReOpenFile(AHandle, kListAccess, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return ResultOf(GetLastError());
  AAgain.reset(handle);
  return 0;
}
