// Writes a benchmark tree to disk. Every directory is created and entered relative to its
// parent's descriptor (mkdirat, openat), so neither the depth nor the length of the paths is
// limited; at most one descriptor per level of the tree being written is open (one in all for
// the chain). Files are empty: the walks being measured never read them.
//
//   rummage_maketree [OPTIONS] tree FILES DIR    the standard shape (TreeShape.h)
//   rummage_maketree [OPTIONS] flat FILES DIR    one directory holding FILES files
//   rummage_maketree [OPTIONS] skew FILES DIR    DIR holds kSkewParts standard trees; the one
//                                                its listing gives first holds 90 % of FILES
//   rummage_maketree chain DEPTH DIR             DEPTH nested directories "d", each holding one
//                                                file "f" (DIR itself holds only "d")
//
// OPTIONS: --seed N (default 1), --upper PERCENT: the share of upper-case letters in the names
// (default 5).
//
// DIR must not exist; its parent must. Prints what it made: files, directories, "*.txt" files,
// deepest level. Exits 1 with a message on any error, leaving the partial tree behind.

#include <dirent.h>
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
constexpr int kSkewParts = 10;         // subdirectories of the skewed tree's top
constexpr int kSkewFirstPercent = 90;  // share of its files in the one listed first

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

// The name of the first subdirectory that reading ATop gives (the one a depth-first walk enters
// first).
std::string FirstListedDirectory(int ATop) {
  const int fd = dup(ATop);
  if (fd < 0) Fail("cannot duplicate the descriptor of", ".");
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    Fail("cannot list", ".");
  }
  std::string first;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (entry->d_type == DT_DIR && name != "." && name != "..") {
      first = name;
      break;
    }
  }
  closedir(dir);
  if (first.empty()) Fail("no subdirectory listed in", ".");
  return first;
}

TMade Add(const TMade& ALeft, const TMade& ARight) {
  return {ALeft.Files + ARight.Files, ALeft.Directories + ARight.Directories,
          ALeft.TxtFiles + ARight.TxtFiles, std::max(ALeft.MaxDepth, ARight.MaxDepth)};
}

// kSkewParts standard trees side by side below ATop: the one listed first gets
// kSkewFirstPercent of AFiles, the others share the rest.
TMade MakeSkew(int ATop, int64_t AFiles, uint64_t ASeed, const TNameStyle& AStyle) {
  TRandom random(ASeed);
  std::vector<std::string> names;
  while (names.size() < static_cast<std::size_t>(kSkewParts)) {
    std::string name = RandomName(random, false, AStyle);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    close(MakeDirectory(ATop, name));
    names.push_back(std::move(name));
  }
  const std::string first = FirstListedDirectory(ATop);
  const int64_t firstFiles = AFiles * kSkewFirstPercent / 100;
  int64_t left = AFiles - firstFiles;
  int others = kSkewParts - 1;
  TMade made;
  for (int i = 0; i < kSkewParts; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    int64_t files = firstFiles;
    if (name != first) {
      files = left / others--;
      left -= files;
    }
    const int fd = openat(ATop, name.c_str(), kDirFlags);
    if (fd < 0) Fail("cannot open directory", name);
    const TTreeShape shape(StandardTreeSpec(files, ASeed + static_cast<uint64_t>(i) + 1), AStyle);
    TDiskWriter writer(fd);
    shape.Walk(writer);
    close(fd);
    TMade part = writer.Made();
    ++part.MaxDepth;  // one level below the top
    made = Add(made, part);
  }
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
      "usage: rummage_maketree [--seed N] [--upper PERCENT] tree|flat|skew FILES DIR\n"
      "       rummage_maketree chain DEPTH DIR\n",
      stderr);
  return 2;
}

}  // namespace

int main(int AArgc, char** AArgv) {
  std::vector<std::string> args(AArgv + 1, AArgv + AArgc);
  uint64_t seed = 1;
  TNameStyle style;
  try {
    while (args.size() >= 2 && (args[0] == "--seed" || args[0] == "--upper")) {
      const int64_t value = ParseCount(args[1].c_str());
      if (args[0] == "--seed") {
        seed = static_cast<uint64_t>(value);
      } else if (value > 100) {
        return Usage();
      } else {
        style.UpperPercent = static_cast<unsigned>(value);
      }
      args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 3) return Usage();
    const std::string& kind = args[0];
    const int64_t count = ParseCount(args[1].c_str());
    const std::string& dir = args[2];
    if (kind != "tree" && kind != "flat" && kind != "skew" && kind != "chain") return Usage();

    if (mkdir(dir.c_str(), 0755) != 0) Fail("cannot create directory", dir);
    const int top = open(dir.c_str(), kDirFlags);
    if (top < 0) Fail("cannot open directory", dir);
    TMade made;
    if (kind == "chain") {
      made = MakeChain(top, count);
    } else if (kind == "skew") {
      made = MakeSkew(top, count, seed, style);
    } else {
      const TTreeShape shape(
          kind == "tree" ? StandardTreeSpec(count, seed) : FlatTreeSpec(count, seed), style);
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
