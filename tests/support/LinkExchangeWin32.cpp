#include "tests/support/LinkExchangeWin32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace {

// The tree's files, relative to the start.
constexpr const char* kFiles[] = {"a/b/c/f1.txt", "a/b/c/d/f2.txt", "a/b/g.txt", "a/x/f3.txt",
                                  "h.txt"};

// Whether APath names a file of the outside tree.
bool IsMarker(std::string_view APath) { return APath.find("marker") != std::string_view::npos; }

}  // namespace

TLinkExchange::TLinkExchange() {
  for (const char* file : kFiles) {
    FTree.File("s/" + std::string(file));
    const std::string_view path(file);
    FOutside.File("s/" + std::string(path.substr(0, path.rfind('/') + 1)) + "marker.txt");
  }
  FTree.Dir("moved");
}

const std::vector<TLinkExchange::TCase>& TLinkExchange::Cases() {
  static const std::vector<TCase> cases = {
      {"", L"a", nullptr},      {"a", L"b", nullptr}, {"a", L"c", nullptr},
      {"a/b/c", L"c", "a/b/c"}, {"a/x", L"x", "a/x"},
  };
  return cases;
}

void TLinkExchange::ExpectWithin(const TCase& ACase, int AThreads, std::vector<std::string> AFound,
                                 const std::vector<TSearchFailure>& AFailures) const {
  const std::string exchanged = ACase.Exchanged[0] == '\0' ? Start() : Path(ACase.Exchanged);
  const auto below = [](const std::string& APath, const std::string& ADir) {
    return APath == ADir || APath.rfind(ADir + "\\", 0) == 0;
  };
  std::vector<std::string> expected;
  for (const std::string& file : Files()) {
    if (ACase.Failed == nullptr || !below(file, Path(ACase.Failed))) expected.push_back(file);
  }
  std::sort(AFound.begin(), AFound.end());
  std::sort(expected.begin(), expected.end());
  for (const std::string& path : AFound) {
    EXPECT_FALSE(IsMarker(path)) << path;
    EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), path)) << path;
  }
  for (const std::string& file : expected) {
    if (below(file, exchanged)) continue;
    EXPECT_TRUE(std::binary_search(AFound.begin(), AFound.end(), file)) << file;
  }
  std::vector<std::string> failed;
  for (const TSearchFailure& failure : AFailures) {
    EXPECT_TRUE(below(failure.Path, exchanged)) << failure.Path;
    failed.push_back(failure.Path);
  }
  if (ACase.Failed != nullptr) {
    EXPECT_NE(std::find(failed.begin(), failed.end(), Path(ACase.Failed)), failed.end());
  }
  if (AThreads > 1) return;
  EXPECT_EQ(AFound, expected);
  if (ACase.Failed == nullptr) {
    EXPECT_TRUE(AFailures.empty());
  } else {
    ASSERT_EQ(AFailures.size(), 1u);
    EXPECT_EQ(AFailures[0].Error, ELOOP);
  }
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

TExchangeCalls::TExchangeCalls(std::wstring AName, std::function<bool()> AExchange)
    : FName(std::move(AName)), FExchange(std::move(AExchange)), FThread([this] { Run(); }) {}

TExchangeCalls::~TExchangeCalls() {
  {
    const std::lock_guard lock(FMutex);
    FEnding = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TExchangeCalls::Run() {
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [&] { return FAsked || FEnding; });
  if (FEnding) return;
  try {
    FExchanged = FExchange();
  } catch (...) {
    FError = std::current_exception();
  }
  FOpened = true;
  FChanged.notify_all();
}

HANDLE TExchangeCalls::OpenBelow(HANDLE AParent, std::wstring_view AName, bool AReparsePoint,
                                 DWORD& AError) {
  if (AName == FName) {
    std::unique_lock lock(FMutex);
    FAsked = true;
    FChanged.notify_all();
    FChanged.wait(lock, [&] { return FOpened; });
    if (FError) std::rethrow_exception(FError);
  }
  return TSysCalls::OpenBelow(AParent, AName, AReparsePoint, AError);
}

bool TExchangeCalls::Opened() const {
  const std::lock_guard lock(FMutex);
  return FOpened;
}

bool TExchangeCalls::Exchanged() const {
  const std::lock_guard lock(FMutex);
  return FExchanged;
}
