#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/SysCalls.h"

// The directory search's system calls as a test sees them, for a search context or a TRummage
// to use (SetSysCalls): every call counted, every descriptor known by the directory it stands
// for, faults planned by directory, kind of call and the nth call of that kind on that
// directory, and a hook that runs before each call and may fail it or change the file system
// first. Safe to call from several threads at once: one call at a time passes the fake's lock,
// where it is numbered, counted and handed to the hook, then the real call is made outside it.
// Settings (Hook, UnknownTypes, ReadSize, FileLimit, faults) are made while no search runs.

// The kinds of call of SysCalls.h.
enum class TCallKind { kOpenAt, kGetDents64, kClose, kFStatAt, kGetOpenFileLimit };

// The system call's name, for messages: "openat", "getdents64"...
const char* KindName(TCallKind AKind);

// One call, as the hook sees it.
struct TCall {
  TCallKind Kind = TCallKind::kOpenAt;  // which call
  std::string Dir;   // the directory concerned (NormalPath): the one opened, read, closed, or
                     // holding the entry looked up; empty for the limit and unknown descriptors
  int Nth = 0;       // the call's number among the calls of its kind on Dir, counted from 1
  std::string Path;  // OpenAt and FStatAt: the path given, as given
};

// What the calls so far amounted to.
struct TCallCounts {
  int OpenAt = 0;  // calls of each kind (openat2 counts as openat)
  int GetDents64 = 0;
  int Close = 0;
  int FStatAt = 0;
  std::size_t OpenAtBytes = 0;  // the lengths of all paths given to openat, summed
  std::size_t LongestPath = 0;  // the longest path given to openat or fstatat
  int EntriesRead = 0;          // entries that getdents64 returned
  int MostOpenFds = 0;          // the most descriptors open through the fake at once

  // The calls of the directory's kinds together (openat, getdents64, close, fstatat).
  int DirectoryCalls() const { return OpenAt + GetDents64 + Close + FStatAt; }
};

class TFakeSysCalls final : public TSysCalls {
 public:
  TFakeSysCalls() = default;

  // Runs before every call, under the fake's lock: returns 0 to make the real call, or an error
  // code negated to return instead of it. A failed Close still closes the descriptor, as Linux
  // does.
  std::function<int(const TCall&)> Hook;
  // Reports every entry's type as unknown, so that the search has to look each one up.
  bool UnknownTypes = false;
  // Reads at most this many bytes per getdents64 (0: as many as asked).
  std::size_t ReadSize = 0;
  // The limit of open files reported (0: the real one).
  rlim_t FileLimit = 0;
  // An openat made while this many descriptors are open through the fake fails with EMFILE, as
  // when the process may open no more (-1: no such limit).
  int MaxOpenFds = -1;
  // openat2 fails with ENOSYS, as on a system without it (the call is counted all the same).
  bool NoOpenAt2 = false;

  // Plans a fault: the ANth call of kind AKind on the directory ADir (as NormalPath makes it;
  // ANth 0: every such call) returns AError (an error code negated) instead of being made.
  void Fail(TCallKind AKind, const std::string& ADir, int ANth, int AError);
  // Drops every planned fault.
  void ClearFaults();

  // The counts since the fake was made or ResetCounts.
  TCallCounts Counts() const;
  // Starts the counts, and the numbering of calls on each directory, again from 0.
  void ResetCounts();
  // Descriptors opened through the fake and not closed yet.
  int OpenFds() const;

  int OpenAt(int ADirFd, const char* APath, int AFlags) override;
  // Counted, faulted and hooked as an openat (kOpenAt).
  int OpenAt2(int ADirFd, const char* APath, int AFlags, uint64_t AResolve) override;
  ssize_t GetDents64(int AFd, void* ABuffer, std::size_t ASize) override;
  int Close(int AFd) override;
  int FStatAt(int ADirFd, const char* APath, struct stat* AStat, int AFlags) override;
  int GetOpenFileLimit(struct rlimit* ALimit) override;
  // With MaxOpenFds: those less the descriptors open through the fake; otherwise as the system
  // says, under the limit FileLimit when it is set.
  int FreeDescriptors() override;

 private:
  // A planned fault.
  struct TFault {
    TCallKind Kind;
    std::string Dir;
    int Nth;  // 0: every call
    int Error;
  };

  // Numbers and counts a call and runs the faults and the hook, with the lock held; their answer.
  int Before(TCallKind AKind, std::string ADir, const char* APath);
  // The directory APath names relative to the descriptor ADirFd, under the lock.
  std::string Resolve(int ADirFd, const std::string& APath) const;
  // Makes an open through AOpen (the real openat or openat2) with the fake's bookkeeping.
  template <class TOpen>
  int Open(int ADirFd, const char* APath, const TOpen& AOpen);
  // The directory of an open descriptor, under the lock; empty for one not opened here.
  std::string PathOf(int AFd) const;

  mutable std::mutex FLock;                               // guards everything below
  std::map<int, std::string> FPaths;                      // open descriptors and their directories
  std::map<std::pair<TCallKind, std::string>, int> FNth;  // calls so far of each kind on each one
  std::vector<TFault> FFaults;                            // the planned faults
  TCallCounts FCounts;                                    // the counts
};

// Normalises a directory path: no doubled separators, no "." components, no trailing separator.
std::string NormalPath(const std::string& APath);

// Whether APath lies below the directory ADir (strictly).
bool IsUnder(const std::string& APath, const std::string& ADir);
