#pragma once

#include <string_view>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The system calls of the directory search on Windows that a test may stand in for: the open of
// a directory relative to another one's handle, through which the walk reaches every directory
// below its start. A search context makes that call through the object it was given, the real
// call unless it was given another: tests give one that changes the file system first, at the
// very moment the walk opens a directory. The real call keeps no state; any other object must
// outlive the contexts and listings it serves, and take calls from several threads at once.
class TSysCalls {
 public:
  TSysCalls() = default;
  virtual ~TSysCalls() = default;
  TSysCalls(const TSysCalls&) = delete;
  TSysCalls& operator=(const TSysCalls&) = delete;

  // Opens the directory named AName (one name, no separator) in the open directory AParent, for
  // listing, as NtCreateFile does with AParent as its root directory; AReparsePoint: the entry
  // itself when it is a reparse point, which is then not followed (FILE_OPEN_REPARSE_POINT).
  // Returns the handle, or null with AError set to the system's error code.
  virtual HANDLE OpenBelow(HANDLE AParent, std::wstring_view AName, bool AReparsePoint,
                           DWORD& AError);
};

// The real system calls: the one object of the base class, shared by every context.
TSysCalls& RealSysCalls();
