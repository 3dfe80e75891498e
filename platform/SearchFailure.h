#pragma once

#include <string>

// A directory that a walk could not read: its path as the walk joined it (the file system's
// bytes) and the system's error code (a positive errno value, such as EACCES).
struct TSearchFailure {
  std::string Path;  // the directory's path, as the walk joined it
  int Error = 0;     // why it could not be read: errno
};
