#include "platform/SysCallsWin32.h"

#include <winternl.h>

HANDLE TSysCalls::OpenBelow(HANDLE AParent, std::wstring_view AName, bool AReparsePoint,
                            DWORD& AError) {
  if (AName.size() * sizeof(wchar_t) > 0xFFFF) {  // more than a counted string holds
    AError = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  UNICODE_STRING name;
  name.Buffer = const_cast<PWSTR>(AName.data());
  name.Length = name.MaximumLength = static_cast<USHORT>(AName.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  // Names are matched without regard to case, as the Win32 calls do.
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, AParent, nullptr);
  IO_STATUS_BLOCK status;
  HANDLE handle = nullptr;
  // What FindFirstFileExW opens a directory with: listing and synchronous reads, backup intent
  // (so that a holder of the backup privilege reads what it may), every sharing allowed.
  ULONG options = FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
  if (AReparsePoint) options |= FILE_OPEN_REPARSE_POINT;
  const NTSTATUS result =
      NtCreateFile(&handle, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes,
                   &status, nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   FILE_OPEN, options, nullptr, 0);
  if (result < 0) {
    AError = RtlNtStatusToDosError(result);
    return nullptr;
  }
  return handle;
}

TSysCalls& RealSysCalls() {
  static TSysCalls real;  // holds no state: every call goes straight to the system
  return real;
}
