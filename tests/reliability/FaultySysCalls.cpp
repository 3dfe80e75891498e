/*
 * Stands between the directory search and its system calls: each wrapper first describes the call
 * to a hook, whose nonzero answer becomes the call's result. An instance puts its table in place
 * when constructed and withdraws it when destroyed. The paths of opened descriptors are
 * remembered, so that later calls on them can be described by directory.
 */
#include "tests/reliability/FaultySysCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace {

TFaultySysCalls* gInstalled = nullptr;  // the instance in use

}  // namespace

// Works on the text alone: empty and "." parts go, ".." stays and links are not followed.
// "/a//./b/" gives "/a/b", "./a" gives "a".
std::string NormalPath(const std::string& APath) {
  std::string result;
  std::size_t at = 0;
  while (at <= APath.size()) {
    std::size_t end = APath.find('/', at);
    if (end == std::string::npos) end = APath.size();
    const std::string part = APath.substr(at, end - at);
    if (!part.empty() && part != ".")
      result += (result.empty() && APath[0] != '/' ? "" : "/") + part;
    at = end + 1;
  }
  return result.empty() && !APath.empty() && APath[0] == '/' ? "/" : result;
}

bool IsUnder(const std::string& APath, const std::string& ADir) {
  if (ADir == "/") return APath.size() > 1 && APath[0] == '/';
  // The character after the prefix must be a slash, so "/a/bc" is not under "/a/b", nor is a
  // directory under itself.
  return APath.size() > ADir.size() && APath.compare(0, ADir.size(), ADir) == 0 &&
         APath[ADir.size()] == '/';
}

TFaultySysCalls::TFaultySysCalls()
    : FTable{&TFaultySysCalls::OpenAt, &TFaultySysCalls::GetDents64, &TFaultySysCalls::Close,
             &TFaultySysCalls::FStatAt, &TFaultySysCalls::GetOpenFileLimit} {
  // The table's static functions find their object through gInstalled, so only one instance may be
  // in place at a time.
  if (gInstalled != nullptr) throw std::logic_error("system calls already replaced");
  gInstalled = this;
  SetSysCallsForTesting(&FTable);
}

TFaultySysCalls::~TFaultySysCalls() {
  SetSysCallsForTesting(nullptr);
  gInstalled = nullptr;
}

std::string TFaultySysCalls::PathOf(int AFd) const {
  const auto known = FPaths.find(AFd);
  return known != FPaths.end() ? known->second : std::string();
}

std::string TFaultySysCalls::Resolve(int ADirFd, const std::string& APath) const {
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

int TFaultySysCalls::Before(TCallKind AKind, std::string ADir, const char* APath) {
  TCall call;
  call.Number = ++FCalls;
  call.Kind = AKind;
  call.Dir = std::move(ADir);
  if (APath != nullptr) {
    call.Path = APath;
    FLongestPath = std::max(FLongestPath, call.Path.size());
  }
  return Hook ? Hook(call) : 0;
}

int TFaultySysCalls::OpenAt(int ADirFd, const char* APath, int AFlags) {
  TFaultySysCalls& self = *gInstalled;
  std::string dir = self.Resolve(ADirFd, APath);
  if (const int fault = self.Before(TCallKind::OpenAt, dir, APath)) return fault;
  const int fd = RealSysCalls().OpenAt(ADirFd, APath, AFlags);
  // Recorded only on success; a reused descriptor number replaces its old path.
  if (fd >= 0) self.FPaths[fd] = std::move(dir);
  return fd;
}

ssize_t TFaultySysCalls::GetDents64(int AFd, void* ABuffer, std::size_t ASize) {
  TFaultySysCalls& self = *gInstalled;
  if (const int fault = self.Before(TCallKind::GetDents64, self.PathOf(AFd))) return fault;
  const ssize_t got = RealSysCalls().GetDents64(AFd, ABuffer, ASize);
  if (self.UnknownTypes && got > 0) {
    auto* bytes = static_cast<char*>(ABuffer);
    for (ssize_t at = 0; at < got;) {
      auto* entry = reinterpret_cast<dirent64*>(bytes + at);
      // Some file systems report DT_UNKNOWN too, leaving the caller to find the type another way.
      entry->d_type = DT_UNKNOWN;
      at += entry->d_reclen;
    }
  }
  return got;
}

int TFaultySysCalls::Close(int AFd) {
  TFaultySysCalls& self = *gInstalled;
  const int fault = self.Before(TCallKind::Close, self.PathOf(AFd));
  // Unlike in the other wrappers, a fault does not skip the real call: the descriptor is still
  // closed, then the error is reported. The record goes first because the number, once closed, may
  // be given to a new open.
  self.FPaths.erase(AFd);
  const int result = RealSysCalls().Close(AFd);
  return fault != 0 ? fault : result;
}

int TFaultySysCalls::FStatAt(int ADirFd, const char* APath, struct stat* AStat, int AFlags) {
  TFaultySysCalls& self = *gInstalled;
  // The hook gets the directory of ADirFd and the name apart, whereas OpenAt gives the resolved
  // path being opened as the directory.
  if (const int fault = self.Before(TCallKind::FStatAt, self.PathOf(ADirFd), APath)) return fault;
  return RealSysCalls().FStatAt(ADirFd, APath, AStat, AFlags);
}

int TFaultySysCalls::GetOpenFileLimit(struct rlimit* ALimit) {
  TFaultySysCalls& self = *gInstalled;
  if (const int fault = self.Before(TCallKind::GetOpenFileLimit, "")) return fault;
  return RealSysCalls().GetOpenFileLimit(ALimit);
}
