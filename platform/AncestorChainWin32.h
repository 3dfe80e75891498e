#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DirectoryOpenWin32.h"

class TSysCalls;

// The open ancestors of a walk on Windows, so that every directory below its start is opened
// relative to its parent's handle, one name at a time (OpenBelow, DirectoryOpenWin32.h), and no
// reparse point met inside the walk is ever followed, whatever is renamed or swapped meanwhile.
//
// The start is the first directory opened, reached as its path says, links followed; the chain
// keeps a handle on it for as long as the walk stays below it, so that it is never looked up by
// its path again: a later open of it, or of anything below it, starts from that handle. A
// directory that does not lie below the start as plain names (IsBelow) becomes the start.
//
// Below the start, the chain holds handles of directories along one path, from the start down;
// each entry's path is a prefix of the next one's, and all are prefixes of the chain's path, the
// directory opened or adopted last. A directory is opened relative to the deepest entry whose
// path is a prefix of its own, each name below it in turn, the directories on the way joining
// the chain; entries that are no prefix of it are closed first, since a depth-first walk never
// comes back into them. A listing hands its handle to the chain when it is closed (Adopt), so
// that the directory's subdirectories are then opened with one call each. Handles are not
// scarce on Windows: the chain holds as many as the walk is deep.
class TAncestorChainWin32 {
 public:
  // A chain whose relative opens go through ACalls.
  explicit TAncestorChainWin32(TSysCalls& ACalls) : FCalls(ACalls) {}
  TAncestorChainWin32(const TAncestorChainWin32&) = delete;
  TAncestorChainWin32& operator=(const TAncestorChainWin32&) = delete;

  // Opens the directory APath (a pattern's directory part) for a listing, as the class comment
  // says. Returns 0 with AHandle, which the caller owns, and AParent, the file index its ".."
  // must have where that is checked (see OpenBelow: the caller lists it with that), or the
  // system's error negated (-ENOENT, -ENOTDIR, -EACCES, -ELOOP for a reparse point...). May throw
  // std::bad_alloc.
  int Open(const std::string& APath, TUniqueHandle& AHandle, LONGLONG& AParent);

  // Takes AHandle, the open directory APath, as the deepest entry when the chain leads to it,
  // and closes it otherwise. Never throws.
  void Adopt(const std::string& APath, TUniqueHandle AHandle) noexcept;

 private:
  // An open directory of the chain: the directory FPath.substr(0, Length).
  struct TEntry {
    std::size_t Length;
    TUniqueHandle Handle;
  };

  // Makes APath the start, opened by its path; see Open.
  int OpenStart(const std::string& APath, TUniqueHandle& AHandle);
  // Whether the entry of length ALength leads to APath.
  bool Leads(std::size_t ALength, const std::string& APath) const;

  TSysCalls& FCalls;             // the relative opens
  std::string FPath;             // a path that every entry is a prefix of
  std::vector<TEntry> FEntries;  // the start (when there is one), then its open descendants
  std::string FStartPath;        // the start's path as given
  std::wstring FWide;            // scratch: a name to open, in UTF-16
};
