#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// The system calls of the POSIX directory search. A search context makes every call through the
// object it was given, the real calls unless it was given another: tests give one that counts
// the calls, or makes any of them fail (EIO, EINTR, ENOMEM, EMFILE...) or change the file system
// first. Each function returns what the system call returns on success and the error code
// negated (-errno) on failure; none of them retries. The real calls keep no state; any other
// object must outlive the contexts and listings it serves, and take calls from several threads
// at once.
class TSysCalls {
 public:
  TSysCalls() = default;
  virtual ~TSysCalls() = default;
  TSysCalls(const TSysCalls&) = delete;
  TSysCalls& operator=(const TSysCalls&) = delete;

  virtual int OpenAt(int ADirFd, const char* APath, int AFlags);  // openat(2)
  // openat2(2) with the open flags AFlags and the RESOLVE_* bits AResolve; -ENOSYS where the
  // system has no such call.
  virtual int OpenAt2(int ADirFd, const char* APath, int AFlags, uint64_t AResolve);
  virtual ssize_t GetDents64(int AFd, void* ABuffer, std::size_t ASize);               // getdents64
  virtual int Close(int AFd);                                                          // close(2)
  virtual int FStatAt(int ADirFd, const char* APath, struct stat* AStat, int AFlags);  // fstatat
  virtual int GetOpenFileLimit(struct rlimit* ALimit);  // getrlimit(2) of RLIMIT_NOFILE
  // The descriptors the process may still open: its limit of open files less those open now
  // (counted in /proc/self/fd); -1 when that cannot be told.
  virtual int FreeDescriptors();
};

// The real system calls: the one object of the base class, shared by every context.
TSysCalls& RealSysCalls();
