#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// The system calls of the POSIX directory search, as one table of functions, so that tests can
// put their own in place and make any call fail (EIO, EINTR, ENOMEM, EMFILE...) or count calls.
// Each function returns what the system call returns on success and the error code negated
// (-errno) on failure; none of them retries.
struct TSysCalls {
  int (*OpenAt)(int ADirFd, const char* APath, int AFlags);                       // openat(2)
  ssize_t (*GetDents64)(int AFd, void* ABuffer, std::size_t ASize);               // getdents64(2)
  int (*Close)(int AFd);                                                          // close(2)
  int (*FStatAt)(int ADirFd, const char* APath, struct stat* AStat, int AFlags);  // fstatat(2)
  int (*GetOpenFileLimit)(struct rlimit* ALimit);  // getrlimit(2) of RLIMIT_NOFILE
};

// The table in use: the real calls unless a test replaced them.
const TSysCalls& SysCalls();

// The real system calls.
const TSysCalls& RealSysCalls();

// Puts ACalls in use for every later call of the directory search (nullptr: the real calls
// again). For tests only: the table must outlive its use, and it is process-wide, so no search
// may run on another thread meanwhile.
void SetSysCallsForTesting(const TSysCalls* ACalls);
