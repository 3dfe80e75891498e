#include "platform/SysCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

int RealOpenAt(int ADirFd, const char* APath, int AFlags) {
  const int result = ::openat(ADirFd, APath, AFlags);
  return result < 0 ? -errno : result;
}

ssize_t RealGetDents64(int AFd, void* ABuffer, std::size_t ASize) {
  const ssize_t result = ::getdents64(AFd, ABuffer, ASize);
  return result < 0 ? -errno : result;
}

int RealClose(int AFd) { return ::close(AFd) < 0 ? -errno : 0; }

int RealFStatAt(int ADirFd, const char* APath, struct stat* AStat, int AFlags) {
  return ::fstatat(ADirFd, APath, AStat, AFlags) < 0 ? -errno : 0;
}

int RealGetOpenFileLimit(struct rlimit* ALimit) {
  return ::getrlimit(RLIMIT_NOFILE, ALimit) < 0 ? -errno : 0;
}

constexpr TSysCalls kRealSysCalls = {RealOpenAt, RealGetDents64, RealClose, RealFStatAt,
                                     RealGetOpenFileLimit};

std::atomic<const TSysCalls*> gSysCalls{&kRealSysCalls};  // the test seam's one piece of state

}  // namespace

const TSysCalls& SysCalls() { return *gSysCalls.load(std::memory_order_relaxed); }

const TSysCalls& RealSysCalls() { return kRealSysCalls; }

void SetSysCallsForTesting(const TSysCalls* ACalls) {
  gSysCalls.store(ACalls != nullptr ? ACalls : &kRealSysCalls, std::memory_order_relaxed);
}
