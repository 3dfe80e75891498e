// A slow file system for the benchmarks: a read-only FUSE pass-through over a source directory
// that waits a fixed time in each open of a file or a directory and in each read of a
// directory's entries, as a file server across a network would. Everything else (lookups,
// attributes, links) goes straight to the source. The entries of a directory are handed over
// in one go with their types, so a walk needs no stat to tell directories from files.
//
//   rummage_slowfs [--delay-us N] SOURCE MOUNTPOINT [FUSE OPTIONS]
//
// N is the wait in microseconds (default 500). The FUSE options are libfuse's own (-f to stay in
// the foreground, -o max_threads=N for the threads serving requests...); "-o ro" is always
// added. Unmount with "fusermount3 -u MOUNTPOINT" (or umount as root). Exits 1 when SOURCE cannot
// be opened or the file system cannot be mounted, 2 for a usage error.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kDefaultDelayMicroseconds = 500;
constexpr std::size_t kListingBufferSize = 32 * 1024;  // one read of a directory's entries

// What every request needs, reached through fuse_get_context()->private_data.
struct TSlowFs {
  int Source = -1;                  // the source directory
  std::chrono::microseconds Delay;  // the wait of each open and each directory read
};

TSlowFs& State() { return *static_cast<TSlowFs*>(fuse_get_context()->private_data); }

// The path below the source: "." for the root, otherwise the path without its leading "/".
const char* Below(const char* APath) { return APath[1] == '\0' ? "." : APath + 1; }

void Wait() { std::this_thread::sleep_for(State().Delay); }

// Each operation returns 0 or a negated errno, as libfuse expects.

int GetAttr(const char* APath, struct stat* AStat, fuse_file_info* /*AInfo*/) {
  return fstatat(State().Source, Below(APath), AStat, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int ReadLink(const char* APath, char* ABuffer, std::size_t ASize) {
  if (ASize == 0) return -EINVAL;
  const ssize_t length = readlinkat(State().Source, Below(APath), ABuffer, ASize - 1);
  if (length < 0) return -errno;
  ABuffer[length] = '\0';
  return 0;
}

int OpenDir(const char* APath, fuse_file_info* AInfo) {
  Wait();
  const int fd =
      openat(State().Source, Below(APath), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  AInfo->fh = static_cast<uint64_t>(fd);
  return 0;
}

// Hands over every entry at once (offsets of 0): libfuse keeps them for the kernel's further
// reads of the same open directory, so this runs, and waits, once per listing.
int ReadDir(const char* /*APath*/, void* ABuffer, fuse_fill_dir_t AFill, off_t /*AOffset*/,
            fuse_file_info* AInfo, fuse_readdir_flags /*AFlags*/) {
  Wait();
  const int fd = static_cast<int>(AInfo->fh);
  if (lseek(fd, 0, SEEK_SET) < 0) return -errno;
  alignas(dirent64) std::array<char, kListingBufferSize> buffer;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
    if (got <= 0) return got < 0 ? -errno : 0;
    for (ssize_t offset = 0; offset < got;) {
      dirent64 entry;
      std::memcpy(&entry, buffer.data() + offset, offsetof(dirent64, d_name));
      const char* name = buffer.data() + offset + offsetof(dirent64, d_name);
      offset += entry.d_reclen;
      struct stat stat = {};
      stat.st_ino = entry.d_ino;
      stat.st_mode = DTTOIF(entry.d_type);
      if (AFill(ABuffer, name, &stat, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
        return -ENOMEM;
      }
    }
  }
}

int ReleaseDir(const char* /*APath*/, fuse_file_info* AInfo) {
  close(static_cast<int>(AInfo->fh));
  return 0;
}

int Open(const char* APath, fuse_file_info* AInfo) {
  Wait();
  const int fd = openat(State().Source, Below(APath), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  AInfo->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char* /*APath*/, char* ABuffer, std::size_t ASize, off_t AOffset,
         fuse_file_info* AInfo) {
  const ssize_t got = pread(static_cast<int>(AInfo->fh), ABuffer, ASize, AOffset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int Release(const char* /*APath*/, fuse_file_info* AInfo) {
  close(static_cast<int>(AInfo->fh));
  return 0;
}

int StatFs(const char* /*APath*/, struct statvfs* AStat) {
  return fstatvfs(State().Source, AStat) == 0 ? 0 : -errno;
}

void* Init(fuse_conn_info* /*AConnection*/, fuse_config* AConfig) {
  AConfig->use_ino = 1;  // the source's inode numbers, so that walkers can tell hard links apart
  return fuse_get_context()->private_data;
}

int Usage() {
  std::fputs("usage: rummage_slowfs [--delay-us N] SOURCE MOUNTPOINT [FUSE OPTIONS]\n", stderr);
  return 2;
}

}  // namespace

int main(int AArgc, char** AArgv) {
  std::vector<char*> args(AArgv + 1, AArgv + AArgc);
  int64_t delay = kDefaultDelayMicroseconds;
  if (args.size() >= 2 && std::string_view(args[0]) == "--delay-us") {
    const std::string_view text = args[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), delay);
    if (error != std::errc() || end != text.data() + text.size() || delay < 0) return Usage();
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2) return Usage();

  TSlowFs state;
  state.Delay = std::chrono::microseconds(delay);
  state.Source = open(args[0], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state.Source < 0) {
    std::fprintf(stderr, "rummage_slowfs: cannot open \"%s\": %s\n", args[0], std::strerror(errno));
    return 1;
  }

  fuse_operations operations = {};
  operations.getattr = GetAttr;
  operations.readlink = ReadLink;
  operations.open = Open;
  operations.read = Read;
  operations.release = Release;
  operations.statfs = StatFs;
  operations.opendir = OpenDir;
  operations.readdir = ReadDir;
  operations.releasedir = ReleaseDir;
  operations.init = Init;

  std::string readOnly = "ro";
  std::string optionFlag = "-o";
  std::vector<char*> fuseArgs = {AArgv[0], args[1], optionFlag.data(), readOnly.data()};
  fuseArgs.insert(fuseArgs.end(), args.begin() + 2, args.end());
  const int status =
      fuse_main(static_cast<int>(fuseArgs.size()), fuseArgs.data(), &operations, &state);
  close(state.Source);
  return status == 0 ? 0 : 1;
}
