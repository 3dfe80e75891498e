#include "platform/AncestorChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <climits>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/SysCalls.h"

namespace {

constexpr std::size_t kMaxPiece = PATH_MAX - 1;  // longest path given to one openat
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#if __has_include(<linux/openat2.h>)
// What openat2 may not pass through below the start: any link, the magic ones of /proc too.
constexpr uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
#else
constexpr uint64_t kBeneath = 0;
#endif
// OpenBeneathAtOnce's result where openat2 cannot be used (not an errno value).
constexpr int kNoOpenAt2 = -0x10000;

int OpenAt(TSysCalls& ACalls, int ADirFd, const char* APath, int AFlags) {
  int result;
  do {
    result = ACalls.OpenAt(ADirFd, APath, AFlags);
  } while (result == -EINTR);
  return result;
}

int OpenAt2(TSysCalls& ACalls, int ADirFd, const char* APath, int AFlags, uint64_t AResolve) {
  int result;
  do {
    result = ACalls.OpenAt2(ADirFd, APath, AFlags, AResolve);
  } while (result == -EINTR || result == -EAGAIN);
  return result;
}

// Whether openat2 failed as a call the system does not have or does not allow: a kernel
// without it (ENOSYS), one that does not know its flags (EINVAL, E2BIG), or a filter (EPERM).
bool IsOpenAt2Missing(int AResult) {
  return AResult == -ENOSYS || AResult == -EINVAL || AResult == -E2BIG || AResult == -EPERM;
}

int FStatAt(TSysCalls& ACalls, int ADirFd, const char* APath, struct stat* AStat, int AFlags) {
  int result;
  do {
    result = ACalls.FStatAt(ADirFd, APath, AStat, AFlags);
  } while (result == -EINTR);
  return result;
}

// Not retried: on Linux a descriptor is released even when close reports EINTR.
void CloseFd(TSysCalls& ACalls, int AFd) { ACalls.Close(AFd); }

bool IsRelative(const std::string& APath) { return APath.empty() || APath[0] != '/'; }

// Whether the directory path AAncestor (empty, or ending in "/") leads to APath.
bool IsBelow(const std::string& AAncestor, const std::string& APath) {
  if (AAncestor.empty()) return IsRelative(APath);
  return APath.size() >= AAncestor.size() && APath.compare(0, AAncestor.size(), AAncestor) == 0;
}

}  // namespace

int OpenBelow(TSysCalls& ACalls, int AParentFd, std::string_view AName) {
  char name[NAME_MAX + 1];
  if (AName.size() > NAME_MAX) return -ENAMETOOLONG;
  AName.copy(name, AName.size());
  name[AName.size()] = '\0';
  return OpenAt(ACalls, AParentFd, name, kDirFlags | O_NOFOLLOW);
}

TAncestorChain::TAncestorChain(TSysCalls& ACalls, std::size_t AMaxChain, bool AOneOpen)
    : FCalls(ACalls), FMaxChain(std::max<std::size_t>(AMaxChain, 1)), FOneOpen(AOneOpen) {
  // Room for the deepest entry beyond the limit, so that Push never allocates: it runs inside
  // FindClose, which must not throw.
  FEntries.reserve(FMaxChain + 1);
}

TAncestorChain::~TAncestorChain() { CloseAll(false); }

int TAncestorChain::Open(const std::string& APath) {
  int fd = OpenOnce(APath);
  if ((fd == -EMFILE || fd == -ENFILE) && FRelease != nullptr && FRelease(FReleaseArgument)) {
    fd = OpenOnce(APath);
  }
  if (fd == -EMFILE || fd == -ENFILE) {
    CloseAll(true);
    fd = OpenOnce(APath);
    if (fd == -EMFILE || fd == -ENFILE) {
      CloseAll(true);
      fd = OpenWhole(APath, fd);
    }
  }
  return fd;
}

int TAncestorChain::OpenOnce(const std::string& APath) {
  // Usually the deepest ancestor leads to APath (the walk goes down into a subdirectory);
  // otherwise those that do not are closed.
  const bool deepestLeads = !FEntries.empty() && FEntries.back().Length <= APath.size() &&
                            std::memcmp(FPath.data(), APath.data(), FEntries.back().Length) == 0 &&
                            (FEntries.back().Length > 0 || IsRelative(APath));
  if (!deepestLeads) {
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(
            FPath.begin(),
            FPath.begin() + static_cast<std::ptrdiff_t>(std::min(FPath.size(), APath.size())),
            APath.begin())
            .first -
        FPath.begin());
    while (!FEntries.empty() && (FEntries.back().Length > common ||
                                 (FEntries.back().Length == 0 && !IsRelative(APath)))) {
      CloseFd(FCalls, FEntries.back().Fd);
      FEntries.pop_back();
    }
    ForgetIdentities(APath, common);
  } else if (!FIdentities.empty()) {
    ForgetIdentities(APath, FEntries.back().Length);
  }
  FPath.assign(APath);
  if (!FEntries.empty()) return OpenBeneath(FEntries.back().Fd, APath, FEntries.back().Length);
  if (FHasStart && IsBelow(FStartPath, APath)) {
    const int start = OpenStart();
    if (start < 0 || APath.size() == FStartPath.size()) return start;
    Push(FStartPath.size(), start);
    return OpenBeneath(start, APath, FStartPath.size());
  }
  FStartPath.assign(APath);
  FHasStart = true;
  FStartKnown = false;
  return OpenStart();
}

int TAncestorChain::OpenStart() {
  const int fd = OpenPieces(AT_FDCWD, FStartPath, 0);
  if (fd < 0 || FOneOpen) return fd;
  struct stat status;
  const int known = FStatAt(FCalls, fd, "", &status, AT_EMPTY_PATH);
  if (known < 0) {
    CloseFd(FCalls, fd);
    return known;
  }
  if (!FStartKnown) {
    FStartKnown = true;
    FStartDevice = status.st_dev;
    FStartInode = status.st_ino;
  } else if (status.st_dev != FStartDevice || status.st_ino != FStartInode) {
    CloseFd(FCalls, fd);
    return -ESTALE;
  }
  return fd;
}

// Opens the directory APath[AFrom, end) relative to the open directory ABase, following links;
// with AT_FDCWD, APath[AFrom] may begin an absolute path. The rest is cut at separators into
// pieces of at most kMaxPiece bytes, each opened relative to the one before and pushed onto the
// chain. An empty rest opens ABase anew.
int TAncestorChain::OpenPieces(int ABase, const std::string& APath, std::size_t AFrom) {
  const std::size_t size = APath.size();
  std::size_t pos = AFrom;
  if (ABase != AT_FDCWD || pos == size || APath[pos] != '/') {
    while (pos < size && APath[pos] == '/') ++pos;
  }
  if (pos == size) return OpenAt(FCalls, ABase, ".", kDirFlags);
  int base = ABase;
  for (;;) {
    auto trimmedEnd = [&](std::size_t AEnd) {
      while (AEnd > pos + 1 && APath[AEnd - 1] == '/') --AEnd;
      return AEnd;
    };
    std::size_t end = trimmedEnd(size);
    std::size_t next = std::string::npos;  // where the next piece starts
    if (end - pos > kMaxPiece) {
      const std::size_t cut = APath.rfind('/', pos + kMaxPiece);
      if (cut == std::string::npos || cut <= pos) return -ENAMETOOLONG;
      next = cut + 1;
      end = trimmedEnd(cut);
    }
    FPiece.assign(APath, pos, end - pos);
    const int fd = OpenAt(FCalls, base, FPiece.c_str(), kDirFlags);
    if (fd < 0 || next == std::string::npos) return fd;
    Push(next, fd);
    base = fd;
    pos = next;
    while (pos < size && APath[pos] == '/') ++pos;
  }
}

// Opens the directory APath[AFrom, end) below the open directory ABase without following a link
// in any component. One component (the walk going down a level) is one openat with O_NOFOLLOW;
// several are one openat2 a piece of at most kMaxPiece bytes where the system has it, and one
// openat each otherwise. The directories passed through on the way are pushed onto the chain.
// An empty rest opens ABase anew.
int TAncestorChain::OpenBeneath(int ABase, const std::string& APath, std::size_t AFrom) {
  std::size_t pos = AFrom;
  std::size_t end = APath.size();
  while (pos < end && APath[pos] == '/') ++pos;
  while (end > pos && APath[end - 1] == '/') --end;
  if (pos == end) return OpenAt(FCalls, ABase, ".", kDirFlags);
  if (std::memchr(APath.data() + pos, '/', end - pos) == nullptr) {
    FPiece.assign(APath, pos, end - pos);
    return OpenAt(FCalls, ABase, FPiece.c_str(), kDirFlags | O_NOFOLLOW);
  }
  if (FOpenAt2) {
    const int fd = OpenBeneathAtOnce(ABase, APath, pos, end);
    if (fd != kNoOpenAt2) return fd;
    FOpenAt2 = false;
  }
  return OpenEachComponent(ABase, APath, pos, end);
}

// OpenBeneath's pieces with openat2. Returns kNoOpenAt2, having opened nothing, when the first
// openat2 fails as a call the system lacks.
int TAncestorChain::OpenBeneathAtOnce(int ABase, const std::string& APath, std::size_t AFrom,
                                      std::size_t AEnd) {
  std::size_t pos = AFrom;
  int base = ABase;
  for (;;) {
    std::size_t end = AEnd;
    std::size_t next = std::string::npos;  // where the next piece starts
    if (end - pos > kMaxPiece) {
      const std::size_t cut = APath.rfind('/', pos + kMaxPiece);
      if (cut == std::string::npos || cut <= pos) return -ENAMETOOLONG;
      next = cut + 1;
      end = cut;
      while (end > pos + 1 && APath[end - 1] == '/') --end;
    }
    FPiece.assign(APath, pos, end - pos);
    const int fd = OpenAt2(FCalls, base, FPiece.c_str(), kDirFlags | O_NOFOLLOW, kBeneath);
    if (IsOpenAt2Missing(fd) && base == ABase) return kNoOpenAt2;
    if (fd < 0 || next == std::string::npos) return fd;
    Push(next, fd);
    base = fd;
    pos = next;
    while (pos < AEnd && APath[pos] == '/') ++pos;
  }
}

// OpenBeneath's components one openat each, every directory passed through pushed.
int TAncestorChain::OpenEachComponent(int ABase, const std::string& APath, std::size_t AFrom,
                                      std::size_t AEnd) {
  std::size_t pos = AFrom;
  int base = ABase;
  for (;;) {
    std::size_t end = APath.find('/', pos);
    if (end == std::string::npos || end > AEnd) end = AEnd;
    FPiece.assign(APath, pos, end - pos);
    const int fd = OpenAt(FCalls, base, FPiece.c_str(), kDirFlags | O_NOFOLLOW);
    if (fd < 0 || end == AEnd) return fd;
    pos = end;
    while (pos < AEnd && APath[pos] == '/') ++pos;
    Push(pos, fd);
    base = fd;
  }
}

// Opens the directory APath (empty, or ending in "/") from the current directory with one openat
// of its whole path, for when the chain cannot be used for want of descriptors; AError is that
// want, returned when this cannot be done either: the path is longer than kMaxPiece, or it lies
// below the start directory and the identity of its parent is not known. Below the start
// directory the last component must not be a symbolic link (-ENOTDIR), and the directory opened
// must have as ".." the parent whose identity was kept (-ESTALE otherwise); the start must be
// the start first opened (-ESTALE otherwise).
int TAncestorChain::OpenWhole(const std::string& APath, int AError) {
  std::size_t end = APath.size();
  while (end > 1 && APath[end - 1] == '/') --end;
  if (end > kMaxPiece) return AError;
  FPiece.assign(APath, 0, end);
  const char* whole = end == 0 ? "." : FPiece.c_str();
  if (APath == FStartPath) return OpenStart();
  const std::size_t separator = end == 0 ? std::string::npos : APath.rfind('/', end - 1);
  const std::size_t parentLength = separator == std::string::npos ? 0 : separator + 1;
  const auto parent = std::lower_bound(
      FIdentities.begin(), FIdentities.end(), parentLength,
      [](const TIdentity& AIdentity, std::size_t AWanted) { return AIdentity.Length < AWanted; });
  if (parent == FIdentities.end() || parent->Length != parentLength) return AError;
  const int fd = OpenAt(FCalls, AT_FDCWD, whole, kDirFlags | O_NOFOLLOW);
  if (fd < 0) return fd;
  struct stat up;
  const int result = FStatAt(FCalls, fd, "..", &up, AT_SYMLINK_NOFOLLOW);
  if (result < 0 || up.st_dev != parent->Device || up.st_ino != parent->Inode) {
    CloseFd(FCalls, fd);
    return result < 0 ? result : -ESTALE;
  }
  return fd;
}

void TAncestorChain::ForgetIdentities(const std::string& APath, std::size_t AKnown) {
  while (!FIdentities.empty()) {
    const std::size_t length = FIdentities.back().Length;
    const bool leads = length == 0 ? IsRelative(APath)
                                   : length <= APath.size() &&
                                         (length <= AKnown ||
                                          std::memcmp(FPath.data(), APath.data(), length) == 0);
    if (leads) return;
    FIdentities.pop_back();
  }
}

void TAncestorChain::Remember(std::size_t ALength, int AFd) {
  struct stat status;
  if (FStatAt(FCalls, AFd, "", &status, AT_EMPTY_PATH) < 0) return;
  const auto at = std::lower_bound(
      FIdentities.begin(), FIdentities.end(), ALength,
      [](const TIdentity& AIdentity, std::size_t AWanted) { return AIdentity.Length < AWanted; });
  const TIdentity identity{ALength, status.st_dev, status.st_ino};
  if (at != FIdentities.end() && at->Length == ALength) {
    *at = identity;
    return;
  }
  try {
    FIdentities.insert(at, identity);
  } catch (const std::bad_alloc&) {
    // Without it, a subdirectory of this one that must be opened by its whole path is not.
  }
}

void TAncestorChain::Push(std::size_t ALength, int AFd) {
  FEntries.push_back({ALength, AFd});
  if (FEntries.size() <= FMaxChain) return;
  std::size_t victim = 0;
  if (FEntries.size() >= 3) {
    // The interior entry whose removal leaves the smallest gap for its distance from the deepest.
    const double deepest = static_cast<double>(FEntries.back().Length);
    double best = 0;
    for (std::size_t i = 1; i + 1 < FEntries.size(); ++i) {
      const double before = static_cast<double>(FEntries[i - 1].Length);
      const double gap =
          (static_cast<double>(FEntries[i + 1].Length) - before) / (deepest - before);
      if (victim == 0 || gap < best) {
        victim = i;
        best = gap;
      }
    }
  }
  Remember(FEntries[victim].Length, FEntries[victim].Fd);
  CloseFd(FCalls, FEntries[victim].Fd);
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(victim));
}

void TAncestorChain::Adopt(const std::string& APath, int AFd, bool AOpenedLast) {
  if (AOpenedLast) {
    // FPath is still APath: the chain leads to it.
    if (!FEntries.empty() && FEntries.back().Length >= APath.size()) {
      CloseFd(FCalls, AFd);
    } else {
      Push(APath.size(), AFd);
    }
    return;
  }
  if (!FEntries.empty()) {
    const std::size_t length = FEntries.back().Length;
    const bool leads = length < APath.size() && FPath.compare(0, length, APath, 0, length) == 0 &&
                       (length > 0 || IsRelative(APath));
    if (!leads) {
      CloseFd(FCalls, AFd);
      return;
    }
  }
  try {
    ForgetIdentities(APath, FEntries.empty() ? 0 : FEntries.back().Length);
    FPath.assign(APath);
  } catch (const std::bad_alloc&) {
    CloseFd(FCalls, AFd);  // the chain stays as it was: FPath is unchanged
    return;
  }
  Push(APath.size(), AFd);
}

void TAncestorChain::CloseAll(bool ARemember) {
  for (const TEntry& entry : FEntries) {
    if (ARemember) Remember(entry.Length, entry.Fd);
    CloseFd(FCalls, entry.Fd);
  }
  FEntries.clear();
}
