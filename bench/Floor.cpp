// The floor: the least work a walk that finds every file below a directory must do, to measure
// the searches against. One thread; each directory is opened relative to its parent (openat with
// O_NOFOLLOW, so symbolic links are never entered), read to its end with getdents64 into one
// 64 KiB buffer and told apart from files by d_type alone (an fstatat only where the file system
// leaves the type unknown). Depth first, a directory's files before its subdirectories: the
// names of its subdirectories are kept while it is read, then entered one by one. Hidden
// directories (names beginning with ".") are not entered; hidden files count like any other.
//
// Descriptors: a directory stays open while its subdirectories are entered, so that they are
// opened relative to it. To cope with any depth without raising RLIMIT_NOFILE, at most
// kMaxOpenLevels levels are kept open: going deeper closes the one that many levels up. A closed
// directory is opened again, level by level from the nearest open one above it, only if another
// of its subdirectories must be entered; a chain of single directories never needs that.
//
//   rummage_floor DIR      counts, stores nothing
//   rummage_floor -c DIR   also copies every file's path (DIR, "/", the path below) into one
//                          buffer, each ended by a NUL (reserved address space, filled from
//                          its start, in huge pages where the system allows them)
//   rummage_floor -m DIR   also inserts every path into an ordered multiset of strings,
//                          compared ignoring ASCII case (a reference for sorted storage)
//
// Prints one line at the end: files, directories (DIR included), bytes of the paths (their
// lengths summed, 0 when counting only), directories opened again. Exits 1 when DIR cannot be
// opened; a directory below it that cannot be read contributes nothing, as in the search.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kMaxOpenLevels = 256;
constexpr std::size_t kListingBufferSize = 64 * 1024;
constexpr std::size_t kPathReserve = std::size_t{64} << 30;  // address space for -c

// The record getdents64 fills (linux_dirent64).
struct TDirent64 {
  uint64_t Ino;     // inode number
  int64_t Off;      // position of the next record
  uint16_t RecLen;  // size of this record
  uint8_t Type;     // DT_DIR, DT_REG...
  char Name[1];     // NUL-terminated name (longer than declared)
};

enum class TMode { kCount, kCollect, kMultiset };

// Orders paths ignoring ASCII case, then by their bytes.
struct TCaseLess {
  static unsigned char Fold(unsigned char AChar) {
    return AChar >= 'A' && AChar <= 'Z' ? static_cast<unsigned char>(AChar + 32) : AChar;
  }
  bool operator()(const std::string& ALeft, const std::string& ARight) const {
    const std::size_t n = std::min(ALeft.size(), ARight.size());
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char l = Fold(static_cast<unsigned char>(ALeft[i]));
      const unsigned char r = Fold(static_cast<unsigned char>(ARight[i]));
      if (l != r) return l < r;
    }
    if (ALeft.size() != ARight.size()) return ALeft.size() < ARight.size();
    return ALeft < ARight;
  }
};

// A directory on the way down whose subdirectories are being entered.
struct TFrame {
  int Fd;                  // the directory, or -1 while closed
  std::size_t OwnName;     // where its name starts in the walk's names (unused for the top)
  std::size_t NamesBegin;  // where its subdirectories' names start there
  std::size_t NextName;    // the next one to enter
  std::size_t NamesEnd;    // where they end
  std::size_t PathLength;  // length of its path with the separator (when storing paths)
};

class TFloorWalk {
 public:
  explicit TFloorWalk(TMode AMode) : FMode(AMode) {}

  // Walks below ADir; false when ADir cannot be opened or the path buffer cannot be reserved.
  bool Run(std::string_view ADir);
  void PrintSummary() const;

 private:
  // Reads the directory AFd to its end: counts (and stores) its files, appends the names of
  // its subdirectories to FNames, each ended by a NUL.
  void ReadDirectory(int AFd, std::size_t APathLength);
  void StorePath(std::size_t APathLength, const char* AName);
  // The descriptor of frame AIndex, opened again if it was closed; -1 if that fails.
  int FrameFd(std::size_t AIndex);

  TMode FMode;                  // what is done with each file
  std::vector<TFrame> FFrames;  // the directories on the way down
  std::string FNames;           // names of the subdirectories still to enter, of every frame
  std::string FPath;            // the current directory's path (when storing paths)
  char* FPaths = nullptr;       // the buffer of -c, reserved address space
  std::size_t FPathsUsed = 0;   // bytes of it in use
  std::multiset<std::string, TCaseLess> FSorted;  // the paths of -m
  int64_t FFiles = 0;                             // files found
  int64_t FDirectories = 0;                       // directories read
  int64_t FBytes = 0;                             // lengths of the paths, summed
  int64_t FReopened = 0;                          // directories opened again
  alignas(8) char FBuffer[kListingBufferSize];    // one getdents64 read
};

bool TFloorWalk::Run(std::string_view ADir) {
  if (FMode == TMode::kCollect) {
    void* reserved = mmap(nullptr, kPathReserve, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
      std::perror("rummage_floor: cannot reserve the path buffer");
      return false;
    }
    FPaths = static_cast<char*>(reserved);
    // Huge pages where the system grants them: a 4 KiB page costs one fault, several
    // microseconds in a virtual machine, which would be a tenth of the walk for a million paths.
    madvise(reserved, kPathReserve, MADV_HUGEPAGE);
  }
  const std::string dir(ADir);
  const int top = open(dir.c_str(), kDirFlags);
  if (top < 0) {
    std::fprintf(stderr, "rummage_floor: cannot open \"%s\": %s\n", dir.c_str(),
                 std::strerror(errno));
    return false;
  }
  FPath = dir;
  if (!FPath.empty() && FPath.back() != '/') FPath.push_back('/');
  FFrames.push_back({top, 0, 0, 0, 0, FPath.size()});
  ++FDirectories;
  ReadDirectory(top, FPath.size());
  FFrames.back().NamesEnd = FNames.size();

  while (!FFrames.empty()) {
    const std::size_t level = FFrames.size() - 1;
    TFrame& frame = FFrames[level];
    if (frame.NextName == frame.NamesEnd) {
      if (frame.Fd >= 0) close(frame.Fd);
      FNames.resize(frame.NamesBegin);
      FFrames.pop_back();
      continue;
    }
    const std::size_t nameAt = frame.NextName;
    const std::size_t nameLength = std::strlen(FNames.data() + nameAt);
    frame.NextName += nameLength + 1;
    const std::size_t parentPathLength = frame.PathLength;
    const int parent = FrameFd(level);
    if (parent < 0) continue;
    const int fd = openat(parent, FNames.data() + nameAt, kDirFlags);
    if (fd < 0) continue;
    ++FDirectories;
    if (FMode != TMode::kCount) {
      FPath.resize(parentPathLength);
      FPath.append(FNames, nameAt, nameLength).push_back('/');
    }
    FFrames.push_back({fd, nameAt, FNames.size(), FNames.size(), 0, FPath.size()});
    ReadDirectory(fd, FPath.size());
    TFrame& child = FFrames.back();
    child.NamesEnd = FNames.size();
    if (child.NamesBegin == child.NamesEnd) {
      close(fd);
      child.Fd = -1;
    } else if (level + 1 > kMaxOpenLevels) {
      TFrame& far = FFrames[level + 1 - kMaxOpenLevels];
      if (far.Fd >= 0) {
        close(far.Fd);
        far.Fd = -1;
      }
    }
  }
  return true;
}

void TFloorWalk::ReadDirectory(int AFd, std::size_t APathLength) {
  for (;;) {
    const long got = syscall(SYS_getdents64, AFd, FBuffer, sizeof FBuffer);
    if (got <= 0) return;  // the end, or an error that ends the listing
    for (long offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const TDirent64*>(FBuffer + offset);
      offset += entry->RecLen;
      const char* name = entry->Name;
      unsigned type = entry->Type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(AFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) {
        // ".", ".." and hidden directories all begin with ".".
        if (name[0] != '.') FNames.append(name, std::strlen(name) + 1);
        continue;
      }
      ++FFiles;
      if (FMode != TMode::kCount) StorePath(APathLength, name);
    }
  }
}

void TFloorWalk::StorePath(std::size_t APathLength, const char* AName) {
  const std::size_t nameLength = std::strlen(AName);
  FBytes += static_cast<int64_t>(APathLength + nameLength);
  if (FMode == TMode::kMultiset) {
    std::string path;
    path.reserve(APathLength + nameLength);
    path.append(FPath, 0, APathLength).append(AName, nameLength);
    FSorted.insert(std::move(path));
    return;
  }
  if (FPathsUsed + APathLength + nameLength + 1 > kPathReserve) {
    std::fputs("rummage_floor: the paths overflow the reserved buffer\n", stderr);
    std::exit(1);
  }
  char* out = FPaths + FPathsUsed;
  std::memcpy(out, FPath.data(), APathLength);
  std::memcpy(out + APathLength, AName, nameLength + 1);
  FPathsUsed += APathLength + nameLength + 1;
}

int TFloorWalk::FrameFd(std::size_t AIndex) {
  if (FFrames[AIndex].Fd >= 0) return FFrames[AIndex].Fd;
  std::size_t open = AIndex;
  while (FFrames[open].Fd < 0) --open;  // the top frame is never closed while it has names
  int fd = FFrames[open].Fd;
  for (std::size_t i = open + 1; i <= AIndex; ++i) {
    const int next = openat(fd, FNames.data() + FFrames[i].OwnName, kDirFlags);
    if (fd != FFrames[open].Fd) close(fd);
    if (next < 0) return -1;
    fd = next;
    ++FReopened;
  }
  FFrames[AIndex].Fd = fd;
  return fd;
}

void TFloorWalk::PrintSummary() const {
  std::printf("files %lld directories %lld bytes %lld reopened %lld\n",
              static_cast<long long>(FFiles), static_cast<long long>(FDirectories),
              static_cast<long long>(FBytes), static_cast<long long>(FReopened));
}

}  // namespace

int main(int AArgc, char** AArgv) {
  TMode mode = TMode::kCount;
  int arg = 1;
  if (arg < AArgc && std::strcmp(AArgv[arg], "-c") == 0) {
    mode = TMode::kCollect;
    ++arg;
  } else if (arg < AArgc && std::strcmp(AArgv[arg], "-m") == 0) {
    mode = TMode::kMultiset;
    ++arg;
  }
  if (arg + 1 != AArgc) {
    std::fputs("usage: rummage_floor [-c | -m] DIR\n", stderr);
    return 2;
  }
  const auto walk = std::make_unique<TFloorWalk>(mode);  // large: holds the listing buffer
  if (!walk->Run(AArgv[arg])) return 1;
  walk->PrintSummary();
  return 0;
}
