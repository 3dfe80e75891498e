#include "tests/support/LinkExchangeWin32.h"

#include <stdexcept>
#include <utility>

namespace {

// The tree's files, relative to the start.
constexpr const char* kFiles[] = {"a/b/c/f1.txt", "a/b/c/d/f2.txt", "a/b/g.txt", "a/x/f3.txt",
                                  "h.txt"};

}  // namespace

TLinkExchange::TLinkExchange() {
  for (const char* file : kFiles) {
    FTree.File("s/" + std::string(file));
    const std::string_view path(file);
    FOutside.File("s/" + std::string(path.substr(0, path.rfind('/') + 1)) + "marker.txt");
  }
  FTree.Dir("moved");
}

bool TLinkExchange::LinksCanBeMade() {
  static const bool can = [] {
    try {
      TTempTree probe;
      probe.Dir("target");
      probe.Link("link", probe.Path("target"));
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  }();
  return can;
}

std::vector<std::string> TLinkExchange::Files() const {
  std::vector<std::string> files;
  for (const char* file : kFiles) files.push_back(Path(file));
  return files;
}

bool TLinkExchange::Exchange(std::string_view ARelative) {
  std::string name = "s";
  if (!ARelative.empty()) name.append("/").append(ARelative);
  const std::string moved = FTree.Path("moved/" + std::to_string(FMoved++));
  if (!MoveFileExW(WidePath(FTree.Path(name)).c_str(), WidePath(moved).c_str(), 0)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return false;
    throw std::runtime_error("cannot move " + name + " away: system error " +
                             std::to_string(error));
  }
  FTree.Link(name, FOutside.Path(name));
  return true;
}

HANDLE TExchangeCalls::OpenBelow(HANDLE AParent, std::wstring_view AName, bool AReparsePoint,
                                 DWORD& AError) {
  if (AName == FName) {
    const std::lock_guard lock(FMutex);
    if (!FOpened) {
      FExchanged = FExchange();
      FOpened = true;
    }
  }
  return TSysCalls::OpenBelow(AParent, AName, AReparsePoint, AError);
}
