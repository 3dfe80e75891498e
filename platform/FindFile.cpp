// The parts of the directory search that every host shares; each host's own backend
// (FindFilePosix.cpp, FindFileWin32.cpp) does the listing.
#include "platform/FindFile.h"

std::size_t NamePatternStart(std::string_view APattern) {
#if defined(_WIN32)
  const std::size_t separator = APattern.find_last_of("\\/:");
#else
  const std::size_t separator = APattern.rfind('/');
#endif
  return separator == std::string_view::npos ? 0 : separator + 1;
}
