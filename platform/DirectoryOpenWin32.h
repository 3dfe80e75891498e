#pragma once

#include <memory>
#include <string>
#include <string_view>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

class TSysCalls;

// How the directory search on Windows opens a directory: the start of a walk as its path says,
// and every directory below it relative to its parent's handle, one name at a time, so that no
// reparse point met inside the walk is ever followed (a junction or a link swapped in for a
// directory that was listed leads nowhere: its listing fails with -ELOOP, "Too many levels of
// symbolic links").
//
// Below the start a directory is opened as the reparse point it may be (FILE_OPEN_REPARSE_POINT),
// and its attributes asked from the handle: one that leads elsewhere is not listed (-ELOOP); one
// of a filter that stands for no other name (cloud files, deduplication) is opened again for its
// filter to act, as any open of it by name would, and must be the same directory (its volume and
// file index).
//
// Wine follows the host's symbolic links in every open, FILE_OPEN_REPARSE_POINT or not, and
// reports the folder it reached as a plain one. Under Wine, then, a directory opened below
// another must also have that one as its "..": the ".." entry that its listing gives (Wine reads
// a directory through its descriptor, so that ".." is where the directory really is) must carry
// the parent's file index (both are the host's inode numbers). The listing that reads the
// directory checks it in its first records, before it hands out any entry (DirectoryReaderWin32.h);
// a directory opened to be no more than a parent is checked at once, with a read of its own. On
// Windows the flag keeps every link closed, and that check is not made.

// Closes a handle when it goes.
struct THandleClose {
  void operator()(HANDLE AHandle) const noexcept { CloseHandle(AHandle); }
};
using TUniqueHandle = std::unique_ptr<void, THandleClose>;

// The system's error code (as GetLastError gives it) as the negated errno value the directory
// search reports.
int ResultOf(DWORD AError);

// A handle as the read-ahead's number for it (ReadAhead.h knows handles as ints), and back: a
// kernel handle's value fits in 32 bits and is positive.
inline int HandleNumber(HANDLE AHandle) { return HandleToLong(AHandle); }
inline HANDLE HandleOf(int ANumber) { return LongToHandle(ANumber); }

// Whether each directory opened below another is checked to have it as its ".." (Wine).
bool ChecksParents();

// Whether the directory path APath (a pattern's directory part, WTF-8) lies at or below AStart,
// another one, as plain names: APath is AStart followed by names, each ended by a separator,
// none of them "." or "..".
bool IsBelow(std::string_view AStart, std::string_view APath);

// Opens the directory ADirectory (WTF-8, a pattern's directory part: empty for the current
// directory, else ending in a separator or ":") as its path says, links followed, for listing.
// Paths longer than the system's classic limit are opened in their "\\?\" form. Returns 0 with
// AHandle, or the error negated (-ENOENT for a name no file can have, -ENOTDIR for a file).
int OpenDirectory(std::string_view ADirectory, TUniqueHandle& AHandle);

// Opens the subdirectory AName (one WTF-8 name) of the open directory AParent for listing,
// through ACalls, as the top says; AWide is scratch for the name in UTF-16, which allocates
// nothing while its capacity holds AName.size() units. AParentIndex: where the file index its
// ".." must have goes (TDirectoryReaderWin32::kAnyParent where none is checked), for the caller
// to list it with; nullptr: that is checked now. Returns 0 with AHandle, or the error negated.
int OpenBelow(TSysCalls& ACalls, HANDLE AParent, std::string_view AName, TUniqueHandle& AHandle,
              std::wstring& AWide, LONGLONG* AParentIndex);

// Opens the directory AHandle again, as a handle of its own for another listing. Returns 0 with
// AAgain, or the error negated.
int OpenAgain(HANDLE AHandle, TUniqueHandle& AAgain);
