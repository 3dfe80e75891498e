/*
 * Makes each system call once and folds errno into the result, whose sign alone tells failure.
 */
#include "platform/SysCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int TSysCalls::OpenAt(int ADirFd, const char* APath, int AFlags) {
  // No mode is passed, so AFlags must not contain O_CREAT or O_TMPFILE.
  const int result = ::openat(ADirFd, APath, AFlags);
  return result < 0 ? -errno : result;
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

TSysCalls& RealSysCalls() {
  // Constructed once, on the first call, even when several threads arrive together.
  static TSysCalls real;  // holds no state: every call goes straight to the system
  return real;
}
