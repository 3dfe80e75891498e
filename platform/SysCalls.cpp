#include "platform/SysCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <cerrno>

int TSysCalls::OpenAt(int ADirFd, const char* APath, int AFlags) {
  // No mode is passed, so AFlags must not contain O_CREAT or O_TMPFILE.
  const int result = ::openat(ADirFd, APath, AFlags);
  return result < 0 ? -errno : result;
}

int TSysCalls::OpenAt2(int ADirFd, const char* APath, int AFlags, uint64_t AResolve) {
#if defined(SYS_openat2) && __has_include(<linux/openat2.h>)
  open_how how{};
  how.flags = static_cast<uint64_t>(AFlags);
  how.resolve = AResolve;
  const long result = ::syscall(SYS_openat2, ADirFd, APath, &how, sizeof how);
  return result < 0 ? -errno : static_cast<int>(result);
#else
  (void)ADirFd, (void)APath, (void)AFlags, (void)AResolve;
  return -ENOSYS;
#endif
}

ssize_t TSysCalls::GetDents64(int AFd, void* ABuffer, std::size_t ASize) {
  const ssize_t result = ::getdents64(AFd, ABuffer, ASize);
  // A result of 0 passes through: the end of the directory, not an error.
  return result < 0 ? -errno : result;
}

int TSysCalls::Close(int AFd) { return ::close(AFd) < 0 ? -errno : 0; }

int TSysCalls::FStatAt(int ADirFd, const char* APath, struct stat* AStat, int AFlags) {
  return ::fstatat(ADirFd, APath, AStat, AFlags) < 0 ? -errno : 0;
}

int TSysCalls::GetOpenFileLimit(struct rlimit* ALimit) {
  return ::getrlimit(RLIMIT_NOFILE, ALimit) < 0 ? -errno : 0;
}

int TSysCalls::FreeDescriptors() {
  rlimit limit{};
  if (GetOpenFileLimit(&limit) != 0) return -1;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 30)) return 1 << 30;
  const int fd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Every entry but ".", ".." and the descriptor that reads them.
  long open = -1;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      if (entry->d_name[0] != '.') ++open;
      at += entry->d_reclen;
    }
  }
  ::close(fd);
  if (got < 0) return -1;  // a count cut short would give more free than there are
  const long free = static_cast<long>(limit.rlim_cur) - open;
  return free < 0 ? 0 : static_cast<int>(free);
}

TSysCalls& RealSysCalls() {
  // Constructed once, on the first call, even when several threads arrive together.
  static TSysCalls real;  // holds no state: every call goes straight to the system
  return real;
}
