#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/SysCalls.h"

// The directory search's system calls as a walk test sees them: every call counted, every
// descriptor known by the path of the directory it stands for, and a hook that runs before each
// call and may fail it or change the file system first.

// The kinds of call of SysCalls.h.
enum class TCallKind { OpenAt, GetDents64, Close, FStatAt, GetOpenFileLimit };

// One call, as the hook sees it.
struct TCall {
  int Number = 0;                      // counted from 1 over all kinds since installation
  TCallKind Kind = TCallKind::OpenAt;  // which call
  std::string Dir;                     // the directory concerned (see DirOf in the .cpp)
  std::string Path;                    // OpenAt and FStatAt: the path given, as given
};

// Installs itself as the directory search's system calls for its lifetime (one at a time).
class TFaultySysCalls {
 public:
  TFaultySysCalls();
  ~TFaultySysCalls();
  TFaultySysCalls(const TFaultySysCalls&) = delete;
  TFaultySysCalls& operator=(const TFaultySysCalls&) = delete;

  // Runs before every call: returns 0 to make the real call, or an error code negated to
  // return instead of it. A failed Close still closes the descriptor, as Linux does.
  std::function<int(const TCall&)> Hook;

  // Reports every entry's type as unknown, so that the search has to look each one up.
  bool UnknownTypes = false;

  // The calls made so far.
  int Calls() const { return FCalls; }
  // Descriptors opened through the seam and not closed yet.
  int OpenFds() const { return static_cast<int>(FPaths.size()); }
  // The longest path given to OpenAt or FStatAt so far.
  std::size_t LongestPath() const { return FLongestPath; }

 private:
  static int OpenAt(int ADirFd, const char* APath, int AFlags);
  static ssize_t GetDents64(int AFd, void* ABuffer, std::size_t ASize);
  static int Close(int AFd);
  static int FStatAt(int ADirFd, const char* APath, struct stat* AStat, int AFlags);
  static int GetOpenFileLimit(struct rlimit* ALimit);

  // Counts a call and runs the hook; the hook's answer.
  int Before(TCallKind AKind, std::string ADir, const char* APath = nullptr);
  // The directory APath names relative to the descriptor ADirFd.
  std::string Resolve(int ADirFd, const std::string& APath) const;
  // The directory of an open descriptor; empty for one not opened through the seam.
  std::string PathOf(int AFd) const;

  TSysCalls FTable;                   // what the search calls
  int FCalls = 0;                     // calls so far
  std::map<int, std::string> FPaths;  // open descriptors and their directories
  std::size_t FLongestPath = 0;       // the longest path given
};

// Normalises a directory path: no doubled separators, no "." components, no trailing separator.
std::string NormalPath(const std::string& APath);

// Whether APath lies below the directory ADir (strictly).
bool IsUnder(const std::string& APath, const std::string& ADir);
