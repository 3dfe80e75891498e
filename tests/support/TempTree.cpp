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

bool RemoveAt(int AParent, const char* AName) {
  if (unlinkat(AParent, AName, 0) == 0) return true;
  if (errno != EISDIR && errno != EPERM) return errno == ENOENT;
  const int fd = openat(AParent, AName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // An unreadable directory: make it readable, then try again.
    if (fchmodat(AParent, AName, 0700, 0) != 0) return false;
    const int retry = openat(AParent, AName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (retry < 0) return false;
    close(retry);
    return RemoveAt(AParent, AName);
  }
  fchmod(fd, 0700);
  bool ok = true;
  // Remove the entries in batches: removing while reading could skip some.
  for (;;) {
    const int dupFd = dup(fd);
    DIR* dir = fdopendir(dupFd);
    if (dir == nullptr) {
      close(dupFd);
      ok = false;
      break;
    }
    std::vector<std::string> batch;
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      batch.emplace_back(entry->d_name);
      if (batch.size() >= 4096) break;
    }
    closedir(dir);
    lseek(fd, 0, SEEK_SET);
    if (batch.empty()) break;
    for (const auto& name : batch) ok = RemoveAt(fd, name.c_str()) && ok;
    if (!ok) break;
  }
  close(fd);
  return unlinkat(AParent, AName, AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

bool RemoveTree(const std::string& APath) {
  const std::size_t slash = APath.rfind('/');
  const std::string parent = slash == 0 ? "/" : APath.substr(0, slash);
  const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = RemoveAt(fd, APath.substr(slash + 1).c_str());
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
