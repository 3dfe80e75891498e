#include "tests/support/FakeSysCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

const char* KindName(TCallKind AKind) {
  switch (AKind) {
    case TCallKind::kOpenAt:
      return "openat";
    case TCallKind::kGetDents64:
      return "getdents64";
    case TCallKind::kClose:
      return "close";
    case TCallKind::kFStatAt:
      return "fstatat";
    case TCallKind::kGetOpenFileLimit:
      return "getrlimit";
  }
  return "?";
}

// Splits at each '/' and joins the parts worth keeping: "/a//b/./" gives "/a/b", and "a/./b" gives
// "a/b". A ".." is kept like any other name, so "/a/.." does not become "/".
std::string NormalPath(const std::string& APath) {
  std::string result;
  std::size_t at = 0;
  while (at <= APath.size()) {
    std::size_t end = APath.find('/', at);
    if (end == std::string::npos) end = APath.size();
    const std::string part = APath.substr(at, end - at);
    if (!part.empty() && part != ".") {
      result += (result.empty() && APath[0] != '/' ? "" : "/") + part;
    }
    at = end + 1;
  }
  // A path of separators and "." alone leaves no parts; if absolute it must still come out as "/",
  // not as empty.
  return result.empty() && !APath.empty() && APath[0] == '/' ? "/" : result;
}

// Compares text, so both paths should be in NormalPath form. The separator check after the prefix
// keeps "/ab" from counting as below "/a"; "/" needs its own case because it already ends in that
// separator.
bool IsUnder(const std::string& APath, const std::string& ADir) {
  if (ADir == "/") return APath.size() > 1 && APath[0] == '/';
  return APath.size() > ADir.size() && APath.compare(0, ADir.size(), ADir) == 0 &&
         APath[ADir.size()] == '/';
}

void TFakeSysCalls::Fail(TCallKind AKind, const std::string& ADir, int ANth, int AError) {
  const std::lock_guard lock(FLock);
  FFaults.push_back({AKind, ADir, ANth, AError});
}

void TFakeSysCalls::ClearFaults() {
  const std::lock_guard lock(FLock);
  FFaults.clear();
}

TCallCounts TFakeSysCalls::Counts() const {
  const std::lock_guard lock(FLock);
  return FCounts;
}

void TFakeSysCalls::ResetCounts() {
  const std::lock_guard lock(FLock);
  FCounts = {};
  // Descriptors still open stay in FPaths, so the peak restarts from their number, not from 0.
  // Planned faults stay too, and their nth call is counted afresh.
  FCounts.MostOpenFds = static_cast<int>(FPaths.size());
  FNth.clear();
}

int TFakeSysCalls::OpenFds() const {
  const std::lock_guard lock(FLock);
  return static_cast<int>(FPaths.size());
}

std::string TFakeSysCalls::PathOf(int AFd) const {
  const auto known = FPaths.find(AFd);
  return known != FPaths.end() ? known->second : std::string();
}

std::string TFakeSysCalls::Resolve(int ADirFd, const std::string& APath) const {
  if (!APath.empty() && APath[0] == '/') return NormalPath(APath);
  std::string base;
  if (ADirFd == AT_FDCWD) {
    char* cwd = getcwd(nullptr, 0);
    base = cwd != nullptr ? cwd : "";
    free(cwd);
  } else {
    base = PathOf(ADirFd);
  }
  return NormalPath(base + "/" + APath);
}

int TFakeSysCalls::Before(TCallKind AKind, std::string ADir, const char* APath) {
  TCall call;
  call.Kind = AKind;
  // A missing key starts at 0, so the first call gets 1. This has to precede the move of ADir
  // below.
  call.Nth = ++FNth[{AKind, ADir}];
  call.Dir = std::move(ADir);
  if (APath != nullptr) {
    call.Path = APath;
    FCounts.LongestPath = std::max(FCounts.LongestPath, call.Path.size());
  }
  switch (AKind) {
    case TCallKind::kOpenAt:
      ++FCounts.OpenAt;
      FCounts.OpenAtBytes += call.Path.size();
      break;
    case TCallKind::kGetDents64:
      ++FCounts.GetDents64;
      break;
    case TCallKind::kClose:
      ++FCounts.Close;
      break;
    case TCallKind::kFStatAt:
      ++FCounts.FStatAt;
      break;
    case TCallKind::kGetOpenFileLimit:
      break;
  }
  // The first matching fault in planning order decides, and the hook is then not run. With Nth 2
  // only the second such call matches. Numbering and counting are already done, so calls that fail
  // here are included in the counts.
  for (const TFault& fault : FFaults) {
    if (fault.Kind == AKind && fault.Dir == call.Dir && (fault.Nth == 0 || fault.Nth == call.Nth)) {
      return fault.Error;
    }
  }
  return Hook ? Hook(call) : 0;
}

template <class TOpen>
int TFakeSysCalls::Open(int ADirFd, const char* APath, const TOpen& AOpen) {
  std::string dir;
  {
    const std::lock_guard lock(FLock);
    dir = Resolve(ADirFd, APath);
    if (const int fault = Before(TCallKind::kOpenAt, dir, APath)) return fault;
    if (MaxOpenFds >= 0 && static_cast<int>(FPaths.size()) >= MaxOpenFds) return -EMFILE;
  }
  const int fd = AOpen();
  if (fd >= 0) {
    const std::lock_guard lock(FLock);
    FPaths[fd] = std::move(dir);
    FCounts.MostOpenFds = std::max(FCounts.MostOpenFds, static_cast<int>(FPaths.size()));
  }
  return fd;
}

int TFakeSysCalls::OpenAt(int ADirFd, const char* APath, int AFlags) {
  return Open(ADirFd, APath, [&] { return RealSysCalls().OpenAt(ADirFd, APath, AFlags); });
}

int TFakeSysCalls::OpenAt2(int ADirFd, const char* APath, int AFlags, uint64_t AResolve) {
  return Open(ADirFd, APath, [&] {
    return NoOpenAt2 ? -ENOSYS : RealSysCalls().OpenAt2(ADirFd, APath, AFlags, AResolve);
  });
}

ssize_t TFakeSysCalls::GetDents64(int AFd, void* ABuffer, std::size_t ASize) {
  {
    const std::lock_guard lock(FLock);
    if (const int fault = Before(TCallKind::kGetDents64, PathOf(AFd), nullptr)) return fault;
  }
  const std::size_t size = ReadSize != 0 ? std::min(ASize, ReadSize) : ASize;
  const ssize_t got = RealSysCalls().GetDents64(AFd, ABuffer, size);
  int entries = 0;
  // Records vary in length, so d_reclen leads to the next one. At the end of the directory (0) or
  // on an error (negative) the loop does not run and got is returned as it is.
  for (ssize_t at = 0; at < got;) {
    auto* entry = reinterpret_cast<dirent64*>(static_cast<char*>(ABuffer) + at);
    if (UnknownTypes) entry->d_type = DT_UNKNOWN;
    ++entries;
    at += entry->d_reclen;
  }
  const std::lock_guard lock(FLock);
  FCounts.EntriesRead += entries;
  return got;
}

int TFakeSysCalls::Close(int AFd) {
  int fault = 0;
  {
    const std::lock_guard lock(FLock);
    fault = Before(TCallKind::kClose, PathOf(AFd), nullptr);
    // Forgotten before the real close: afterwards the system may give the same number to an openat
    // in another thread, whose new entry would then be erased. The lookup for Before has to come
    // first.
    FPaths.erase(AFd);
  }
  const int result = RealSysCalls().Close(AFd);
  return fault != 0 ? fault : result;
}

int TFakeSysCalls::FStatAt(int ADirFd, const char* APath, struct stat* AStat, int AFlags) {
  {
    const std::lock_guard lock(FLock);
    if (const int fault = Before(TCallKind::kFStatAt, PathOf(ADirFd), APath)) return fault;
  }
  return RealSysCalls().FStatAt(ADirFd, APath, AStat, AFlags);
}

int TFakeSysCalls::GetOpenFileLimit(struct rlimit* ALimit) {
  {
    const std::lock_guard lock(FLock);
    // The limit belongs to no directory, so a fault for it matches only when planned with an empty
    // ADir.
    if (const int fault = Before(TCallKind::kGetOpenFileLimit, "", nullptr)) return fault;
  }
  const int result = RealSysCalls().GetOpenFileLimit(ALimit);
  // Only the soft limit is replaced; the hard one stays as the system reported it.
  if (result == 0 && FileLimit != 0) ALimit->rlim_cur = FileLimit;
  return result;
}

int TFakeSysCalls::FreeDescriptors() {
  {
    const std::lock_guard lock(FLock);
    if (MaxOpenFds >= 0) return std::max(MaxOpenFds - static_cast<int>(FPaths.size()), 0);
  }
  return TSysCalls::FreeDescriptors();
}
