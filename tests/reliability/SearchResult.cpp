#include "tests/reliability/SearchResult.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/ReaderPool.h"
#include "search/Rummage.h"
#include "search/RummageSysCalls.h"
#include "tests/support/TempTree.h"

namespace {

// APath as it fits in a message: whole when short, else its length and both ends.
std::string Shown(const std::string& APath) {
  if (APath.size() <= 120) return "'" + APath + "'";
  // Only paths over 120 bytes get here, so the first 40 and last 60 bytes never overlap.
  return std::string("(")
      .append(std::to_string(APath.size()))
      .append(" bytes) '")
      .append(APath, 0, 40)
      .append("...")
      .append(APath, APath.size() - 60)
      .append("'");
}

}  // namespace

TPaths Search(const std::string& ADir, const std::string& ASpec, bool ASubDirs, bool ASort,
              TSysCalls* ACalls) {
  TRummage rummage(nullptr);
  SetSysCalls(rummage, ACalls);
  rummage.SetSearchDrive(ADir);
  rummage.SetFileName(ASpec);
  rummage.SetSearchSubDirs(ASubDirs);
  rummage.SetSort(ASort);
  rummage.Execute();
  if (rummage.Count() != rummage.Files()->Count()) {
    throw std::runtime_error("Count " + std::to_string(rummage.Count()) + " but Files holds " +
                             std::to_string(rummage.Files()->Count()));
  }
  return ListOf(*rummage.Files());
}

TWholeSearch SearchWhole(const std::string& ARoot, int AThreads, TSysCalls* ACalls) {
  TRummage rummage(nullptr);
  SetSysCalls(rummage, ACalls);
  rummage.SetSearchDrive(ARoot);
  rummage.SetFileName("*");
  rummage.SetSearchSubDirs(true);
  if (AThreads > 0) rummage.SetThreads(AThreads);
  rummage.Execute();
  TWholeSearch result{ListOf(*rummage.Files()), {}};
  for (const TSearchFailure& failure : rummage.Failures()) {
    result.Failures.push_back(failure.Path + " " + strerrorname_np(failure.Error));
  }
  return result;
}

std::string JoinWhole(const TWholeSearch& AResult) {
  TPaths all = AResult.Files;
  all.emplace_back();
  all.insert(all.end(), AResult.Failures.begin(), AResult.Failures.end());
  return JoinPaths(all);
}

TWholeSearch SplitWhole(std::string_view AJoined) {
  const TPaths all = SplitPaths(AJoined);
  const auto gap = std::find(all.begin(), all.end(), std::string());
  TWholeSearch result;
  result.Files.assign(all.begin(), gap);
  if (gap != all.end()) result.Failures.assign(gap + 1, all.end());
  return result;
}

std::string JoinPaths(const TPaths& APaths) {
  std::string result;
  // The NUL ends each path rather than standing between two, so empty paths survive: {"a", ""}
  // becomes a, NUL, NUL and splits back into the same two.
  for (const auto& path : APaths) result.append(path).push_back('\0');
  return result;
}

TPaths SplitPaths(std::string_view AJoined) {
  TPaths result;
  while (!AJoined.empty()) {
    const std::size_t end = AJoined.find('\0');
    result.emplace_back(AJoined.substr(0, end));
    if (end == std::string_view::npos) break;
    AJoined.remove_prefix(end + 1);
  }
  return result;
}

std::string DescribeDifference(const TPaths& AFound, const TPaths& AExpected) {
  if (AFound == AExpected) return "";
  // The mismatch stops at the end of the shorter list: {a, b} against {a, b, c} differs at 2,
  // found nothing, expected 'c'.
  const auto [found, expected] =
      std::mismatch(AFound.begin(), AFound.end(), AExpected.begin(), AExpected.end());
  const std::size_t at = static_cast<std::size_t>(found - AFound.begin());
  return "found " + std::to_string(AFound.size()) + " paths, expected " +
         std::to_string(AExpected.size()) + "; first difference at " + std::to_string(at) +
         ": found " + (found == AFound.end() ? std::string("nothing") : Shown(*found)) +
         ", expected " + (expected == AExpected.end() ? std::string("nothing") : Shown(*expected));
}

int HelperThreadsNow() {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == TReaderPool::kThreadName) ++count;
  }
  closedir(dir);
  return count;
}

int HelperThreadsLeft() {
  int count = HelperThreadsNow();
  // At most 3000 waits of a millisecond; a count of 0 or -1 ends the loop at once.
  for (int attempt = 0; attempt < 3000 && count > 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = HelperThreadsNow();
  }
  return count;
}

int OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the descriptor of the listing itself
}
