#include "tests/support/TempTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& AWhat) {
  throw std::runtime_error(AWhat + ": " + std::strerror(errno));
}

// Opens the directory of ARelative's parent below ARoot, making the missing ones; returns the
// descriptor and leaves the last component in ALeaf.
int OpenParent(const std::string& ARoot, std::string_view ARelative, std::string& ALeaf) {
  int fd = open(ARoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("open " + ARoot);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = ARelative.find('/', start);
    if (slash == std::string_view::npos) break;
    const std::string part(ARelative.substr(start, slash - start));
    start = slash + 1;
    if (part.empty()) continue;
    if (mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + part);
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (next < 0) Fail("open " + part);
    fd = next;
  }
  ALeaf = std::string(ARelative.substr(start));
  return fd;
}

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the directory AName of AParent for removing its entries, making it readable, writable
// and searchable first when it is not. Returns -1 when it cannot be opened.
int OpenForRemoval(int AParent, const char* AName) {
  int fd = openat(AParent, AName, kDirFlags);
  if (fd < 0 && errno == EACCES && fchmodat(AParent, AName, 0700, 0) == 0) {
    fd = openat(AParent, AName, kDirFlags);
  }
  if (fd >= 0) fchmod(fd, 0700);
  return fd;
}

// A directory on the way down from the one being removed.
struct TRemovalLevel {
  std::string Name;                  // its name in its parent
  dev_t Dev;                         // its identity, to check the way back up
  ino_t Ino;                         //
  std::vector<std::string> Pending;  // its subdirectories still to remove
};

// Reads the directory ADirFd once, removing every entry that is not a directory (removing an
// entry does not disturb the reading of the others) and noting its subdirectories in
// ASubdirs. Returns false when something could not be read or removed.
bool RemoveFilesOf(int ADirFd, std::vector<std::string>& ASubdirs) {
  const int fd = openat(ADirFd, ".", kDirFlags);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (entry->d_type != DT_DIR && unlinkat(ADirFd, name, 0) == 0) continue;
    if (entry->d_type == DT_DIR || errno == EISDIR || errno == EPERM) {
      ASubdirs.emplace_back(name);
    } else if (errno != ENOENT) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

// Removes the directory ALeaf of AParent with everything below it. The walk keeps its place
// in a list of levels rather than on the machine stack, holds one directory open at a time and
// climbs back through "..", checking each parent's identity, so any depth can be removed.
bool RemoveDirectoryAt(int AParent, const std::string& ALeaf) {
  std::vector<TRemovalLevel> levels;
  int current = OpenForRemoval(AParent, ALeaf.c_str());
  if (current < 0) return false;
  auto enter = [&](std::string AName) {
    struct stat info {};
    fstat(current, &info);
    levels.push_back({std::move(AName), info.st_dev, info.st_ino, {}});
    return RemoveFilesOf(current, levels.back().Pending);
  };
  bool ok = enter(ALeaf);
  while (ok) {
    TRemovalLevel& level = levels.back();
    // Look again once the noted subdirectories are gone, for anything that came meanwhile.
    if (level.Pending.empty() && !RemoveFilesOf(current, level.Pending)) ok = false;
    if (!ok) break;
    if (!level.Pending.empty()) {
      std::string name = std::move(level.Pending.back());
      level.Pending.pop_back();
      const int next = OpenForRemoval(current, name.c_str());
      if (next < 0) {
        ok = errno == ENOENT;
        continue;
      }
      close(current);
      current = next;
      ok = enter(std::move(name));
      continue;
    }
    if (levels.size() == 1) break;
    const int up = openat(current, "..", kDirFlags);
    close(current);
    current = up;
    if (up < 0) return false;
    struct stat info {};
    const TRemovalLevel& parent = levels[levels.size() - 2];
    if (fstat(up, &info) != 0 || info.st_dev != parent.Dev || info.st_ino != parent.Ino ||
        unlinkat(up, levels.back().Name.c_str(), AT_REMOVEDIR) != 0) {
      ok = false;
      break;
    }
    levels.pop_back();
  }
  close(current);
  return unlinkat(AParent, ALeaf.c_str(), AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

bool RemoveTree(const std::string& APath) {
  const std::size_t slash = APath.rfind('/');
  const std::string parent = slash == 0 ? "/" : APath.substr(0, slash);
  const std::string leaf = APath.substr(slash + 1);
  const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = unlinkat(fd, leaf.c_str(), 0) == 0 || errno == ENOENT;
  if (!ok && (errno == EISDIR || errno == EPERM)) ok = RemoveDirectoryAt(fd, leaf);
  close(fd);
  return ok;
}

TTempTree::TTempTree() {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rummage-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) Fail("mkdtemp");
  char* real = realpath(templ.c_str(), nullptr);
  FRoot = real != nullptr ? real : templ;
  std::free(real);
}

TTempTree::~TTempTree() { RemoveTree(FRoot); }

std::string TTempTree::Path(std::string_view ARelative) const {
  return FRoot + "/" + std::string(ARelative);
}

void TTempTree::Dir(std::string_view ARelative) {
  std::string leaf;
  const int fd = OpenParent(FRoot, ARelative, leaf);
  if (!leaf.empty() && mkdirat(fd, leaf.c_str(), 0755) != 0 && errno != EEXIST) {
    close(fd);
    Fail("mkdir " + leaf);
  }
  close(fd);
}

void TTempTree::File(std::string_view ARelative, std::string_view AContent) {
  std::string leaf;
  const int fd = OpenParent(FRoot, ARelative, leaf);
  const int file = openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  close(fd);
  if (file < 0) Fail("create " + leaf);
  if (!AContent.empty() && write(file, AContent.data(), AContent.size()) < 0) Fail("write");
  close(file);
}

void TTempTree::Link(std::string_view ARelative, std::string_view ATarget) {
  std::string leaf;
  const int fd = OpenParent(FRoot, ARelative, leaf);
  const int rc = symlinkat(std::string(ATarget).c_str(), fd, leaf.c_str());
  close(fd);
  if (rc != 0) Fail("symlink " + leaf);
}
