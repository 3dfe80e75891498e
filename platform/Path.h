#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// The rules about separators in paths, each written here once. They are three different rules:
// - Joining: a name is joined to a directory with the host's separator, kPathDelim ("C:" joined
//   on Windows is "C:\", the drive's root).
// - Splitting: the characters that end the directory part of a pattern given to the directory
//   search, and that a name never holds: "\", "/" and ":" on Windows ("C:x.txt" is x.txt in the
//   current directory of drive C:), "/" elsewhere. A string holding one of them, or a NUL byte
//   (which ends every path given to the system), is no name: no name matches it as a pattern,
//   and it matches no pattern.
// - The directory-end hint: where the sorted list guesses that a path's directory part ends, at
//   its last "/" or "\" on every host. Only a guess: a wrong one costs time, never order.

#if defined(_WIN32)
inline constexpr char kPathDelim = '\\';
inline constexpr std::string_view kPatternSeparators = "\\/:";
#else
inline constexpr char kPathDelim = '/';
inline constexpr std::string_view kPatternSeparators = "/";
#endif

// Where the name pattern starts in APattern: just after its last separator, 0 when it has none.
inline std::size_t NamePatternStart(std::string_view APattern) {
  const std::size_t separator = APattern.find_last_of(kPatternSeparators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// Whether APath can name a file at all: it holds no NUL byte. A path holding one would reach the
// system cut at the NUL, naming another file than the one it spells.
inline bool CanBePath(std::string_view APath) {
  return APath.empty() || std::memchr(APath.data(), '\0', APath.size()) == nullptr;
}

// Whether AText can be a name: it holds no separator and no NUL byte. A file specification that
// cannot be one matches no name, so that a directory is never joined to a name from elsewhere.
inline bool CanBeName(std::string_view AText) {
  if (!CanBePath(AText)) return false;
  for (const char separator : kPatternSeparators) {
    if (!AText.empty() && std::memchr(AText.data(), separator, AText.size()) != nullptr) {
      return false;
    }
  }
  return true;
}

// The bytes that may end the directory part of a path, as the sorted list guesses it.
inline constexpr char kDirectoryEnds[] = {'/', '\\'};

// Whether AChar may end the directory part of a path, as the sorted list guesses it.
constexpr bool MayEndDirectory(char AChar) {
  return AChar == kDirectoryEnds[0] || AChar == kDirectoryEnds[1];
}
