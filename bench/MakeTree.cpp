// Writes a benchmark tree to disk. Every directory is created and entered relative to its
// parent's descriptor (mkdirat, openat), so neither the depth nor the length of the paths is
// limited; at most one descriptor per level of the tree being written is open (one in all for
// the chain). Files are empty: the walks being measured never read them.
//
//   rummage_maketree [--seed N] tree FILES DIR    the standard shape (TreeShape.h)
//   rummage_maketree [--seed N] flat FILES DIR    one directory holding FILES files
//   rummage_maketree chain DEPTH DIR              DEPTH nested directories "d", each holding one
//                                                 file "f" (DIR itself holds only "d")
//
// DIR must not exist; its parent must. Prints what it made: files, directories, "*.txt" files,
// deepest level. Exits 1 with a message on any error, leaving the partial tree behind.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/TreeShape.h"

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void Fail(const std::string& AWhat, std::string_view AName) {
  throw std::runtime_error(AWhat + " \"" + std::string(AName) + "\": " + std::strerror(errno));
}

// Makes the directory AName in AParent and returns it opened.
int MakeDirectory(int AParent, std::string_view AName) {
  const std::string name(AName);
  if (mkdirat(AParent, name.c_str(), 0755) != 0) Fail("cannot create directory", name);
  const int fd = openat(AParent, name.c_str(), kDirFlags);
  if (fd < 0) Fail("cannot open directory", name);
  return fd;
}

// Makes the empty file AName in AParent.
void MakeFile(int AParent, std::string_view AName) {
  const std::string name(AName);
  const int fd =
      openat(AParent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create file", name);
  close(fd);
}

// What a tree maker made.
struct TMade {
  int64_t Files = 0;        // files written
  int64_t Directories = 1;  // directories, the top one included
  int64_t TxtFiles = 0;     // files whose names end in ".txt"
  int64_t MaxDepth = 0;     // deepest directory level below the top one
};

// Writes the tree it visits below an open directory.
class TDiskWriter final : public TTreeVisitor {
 public:
  explicit TDiskWriter(int ATop) : FFds{ATop} {}
  ~TDiskWriter() override {
    for (std::size_t i = 1; i < FFds.size(); ++i) close(FFds[i]);
  }
  void File(std::string_view AName) override {
    MakeFile(FFds.back(), AName);
    ++FMade.Files;
    if (AName.ends_with(".txt")) ++FMade.TxtFiles;
  }
  void EnterDirectory(std::string_view AName) override {
    FFds.push_back(MakeDirectory(FFds.back(), AName));
    ++FMade.Directories;
    FMade.MaxDepth = std::max<int64_t>(FMade.MaxDepth, static_cast<int64_t>(FFds.size()) - 1);
  }
  void LeaveDirectory() override {
    close(FFds.back());
    FFds.pop_back();
  }
  const TMade& Made() const { return FMade; }

 private:
  std::vector<int> FFds;  // the open directories from the top one down; the top one not owned
  TMade FMade;            // the counts so far
};

TMade MakeChain(int ATop, int64_t ADepth) {
  TMade made;
  int fd = ATop;
  for (int64_t level = 1; level <= ADepth; ++level) {
    const int child = MakeDirectory(fd, "d");
    if (fd != ATop) close(fd);
    fd = child;
    MakeFile(fd, "f");
    ++made.Files;
    ++made.Directories;
    made.MaxDepth = level;
  }
  if (fd != ATop) close(fd);
  return made;
}

int64_t ParseCount(const char* AText) {
  int64_t value = 0;
  const char* end = AText + std::strlen(AText);
  const auto [ptr, ec] = std::from_chars(AText, end, value);
  if (ec != std::errc() || ptr != end || value < 0) {
    throw std::runtime_error(std::string("not a count: \"") + AText + "\"");
  }
  return value;
}

int Usage() {
  std::fputs(
      "usage: rummage_maketree [--seed N] tree FILES DIR\n"
      "       rummage_maketree [--seed N] flat FILES DIR\n"
      "       rummage_maketree chain DEPTH DIR\n",
      stderr);
  return 2;
}

}  // namespace

int main(int AArgc, char** AArgv) {
  std::vector<std::string> args(AArgv + 1, AArgv + AArgc);
  uint64_t seed = 1;
  try {
    if (args.size() >= 2 && args[0] == "--seed") {
      seed = static_cast<uint64_t>(ParseCount(args[1].c_str()));
      args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 3) return Usage();
    const std::string& kind = args[0];
    const int64_t count = ParseCount(args[1].c_str());
    const std::string& dir = args[2];
    if (kind != "tree" && kind != "flat" && kind != "chain") return Usage();

    if (mkdir(dir.c_str(), 0755) != 0) Fail("cannot create directory", dir);
    const int top = open(dir.c_str(), kDirFlags);
    if (top < 0) Fail("cannot open directory", dir);
    TMade made;
    if (kind == "chain") {
      made = MakeChain(top, count);
    } else {
      const TTreeShape shape(kind == "tree" ? StandardTreeSpec(count, seed)
                                            : FlatTreeSpec(count, seed));
      TDiskWriter writer(top);
      shape.Walk(writer);
      made = writer.Made();
    }
    close(top);
    std::printf("files %lld directories %lld txt %lld depth %lld\n",
                static_cast<long long>(made.Files), static_cast<long long>(made.Directories),
                static_cast<long long>(made.TxtFiles), static_cast<long long>(made.MaxDepth));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rummage_maketree: %s\n", e.what());
    return 1;
  }
}
