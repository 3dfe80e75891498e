/*
 * Works through directory descriptors rather than full paths, so the names handed to the system
 * stay short at any depth. BuildChain gets its first descriptor from OpenDir, walks down level by
 * level and lends each descriptor to a callback, which can pass it to MakeFileAt, MakeDirAt or
 * ListAt. A failed system call ends in Fail, which turns errno into an exception.
 */
#include "tests/support/DeepTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& AWhat) {
  throw std::runtime_error(AWhat + ": " + std::strerror(errno));
}

// O_NOFOLLOW with O_DIRECTORY makes an open fail when the last component is a link or not a
// directory, so a chain cannot step through a link.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

int OpenDir(const std::string& APath) {
  const int fd = open(APath.c_str(), kDirFlags);
  if (fd < 0) Fail("open " + APath);
  return fd;
}

void MakeFileAt(int ADirFd, const std::string& ARelative) {
  // mknodat makes the file without opening it, so no descriptor is spent; an existing entry of
  // that name is an error.
  if (mknodat(ADirFd, ARelative.c_str(), S_IFREG | 0644, 0) != 0) Fail("mknod " + ARelative);
}

void MakeDirAt(int ADirFd, const std::string& ARelative) {
  if (mkdirat(ADirFd, ARelative.c_str(), 0755) != 0) Fail("mkdir " + ARelative);
}

std::vector<TListedEntry> ListAt(int ADirFd) {
  // A descriptor of its own, so that ADirFd's position is not moved.
  const int fd = openat(ADirFd, ".", kDirFlags);
  if (fd < 0) Fail("open .");
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // The stream takes over fd only on success, when closedir closes it; here it is still ours.
    close(fd);
    Fail("fdopendir");
  }
  std::vector<TListedEntry> result;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isDir =
          fstatat(ADirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    result.push_back({entry->d_name, isDir});
  }
  closedir(dir);
  return result;
}

void BuildChain(const std::string& ARoot, std::size_t ADepth,
                const std::function<std::string(std::size_t)>& ANameOf,
                const std::function<void(int, std::size_t)>& AVisit) {
  int fd = OpenDir(ARoot);
  std::string name = ANameOf(1);
  if (mkdirat(fd, name.c_str(), 0755) != 0) {
    close(fd);
    Fail("mkdir level 1");
  }
  for (std::size_t level = 1; level <= ADepth; ++level) {
    const int next = openat(fd, name.c_str(), kDirFlags);
    // The parent is let go once the child has been opened, so the depth adds no open descriptors.
    close(fd);
    if (next < 0) Fail("open level " + std::to_string(level));
    fd = next;
    if (level < ADepth) {
      name = ANameOf(level + 1);
      if (mkdirat(fd, name.c_str(), 0755) != 0) {
        close(fd);
        Fail("mkdir level " + std::to_string(level + 1));
      }
    }
    try {
      AVisit(fd, level);
    } catch (...) {
      close(fd);
      throw;
    }
  }
  close(fd);
}
