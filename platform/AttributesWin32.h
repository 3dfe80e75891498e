#pragma once

#include <cstdint>
#include <string_view>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/FindFile.h"

// What the directory search on Windows makes of the attributes the system reports: an entry's
// attribute byte (FindFile.h's bits), and which reparse points lead elsewhere. Shared by the
// search's sources and their tests; not installed.

// Whether a reparse point with the tag ATag stands for another name (a symbolic link, a
// junction, a mount point), so that opening it by its name leads elsewhere. A tag of 0 counts as
// such: no system gives it to a reparse point of its own, and Wine gives it to its links to host
// folders.
inline bool LeadsElsewhere(DWORD ATag) { return ATag == 0 || IsReparseTagNameSurrogate(ATag); }

// The attribute byte of the entry AName whose attributes are AAttributes and whose reparse tag is
// ATag (looked at only with FILE_ATTRIBUTE_REPARSE_POINT): the entry's own read-only, hidden,
// system, directory and archive bits, which have the values of FindFile.h's. A reparse point
// that leads elsewhere loses the directory bit, so that the walk never enters it: a link can lead
// back up the tree, and a tree walked through links is not the tree below the start. "." and
// ".." always carry it, whatever the system says of them (Wine reports the ".." of a folder just
// below a drive's root as a reparse point with tag 0).
inline uint8_t AttrOf(DWORD AAttributes, DWORD ATag, std::wstring_view AName) {
  constexpr DWORD kAttrBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                              FILE_ATTRIBUTE_ARCHIVE;
  auto result = static_cast<uint8_t>(AAttributes & kAttrBits);
  if (AName == L"." || AName == L"..") return result | faDirectory;
  if ((AAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && LeadsElsewhere(ATag)) {
    result &= static_cast<uint8_t>(~faDirectory);
  }
  return result;
}
