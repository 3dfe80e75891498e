// The directory layout is drawn once, level by level: level L holds about six times as many
// directories as level L - 1 (the last level takes whatever is left), each attached to a parent
// of the level above drawn at random, so the number of subdirectories varies from directory to
// directory. Files are then spread over all directories, each to one drawn at random. Names are
// drawn only while visiting, from a generator seeded by the directory's index.

#include "bench/TreeShape.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace {

constexpr int32_t kDirectoriesPerMillionFiles = 54468;
constexpr int32_t kStandardDepth = 6;
constexpr int32_t kFanOut = 6;

constexpr std::string_view kNameChars = "abcdefghijklmnopqrstuvwxyz0123456789_-";
constexpr std::string_view kLeadChars = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::array<std::string_view, 8> kNonAsciiLetters = {"é", "ü", "ñ", "ø",
                                                              "å", "ç", "É", "Ü"};
constexpr std::array<std::string_view, 10> kOtherExtensions = {
    ".c", ".h", ".cpp", ".dat", ".log", ".png", ".json", ".md", ".o", ""};

// The name as compared when checking that the names of a directory are distinct ignoring case.
std::string FoldedName(std::string_view AName) {
  std::string result;
  result.reserve(AName.size());
  for (std::size_t i = 0; i < AName.size(); ++i) {
    const char c = AName[i];
    if (c >= 'A' && c <= 'Z') {
      result.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == '\xC3' && i + 1 < AName.size() &&
               (AName[i + 1] == '\x89' || AName[i + 1] == '\x9C')) {
      // "É" and "Ü" fold to "é" and "ü", 0x20 further on.
      result.push_back(c);
      result.push_back(static_cast<char>(AName[++i] + 0x20));
    } else {
      result.push_back(c);
    }
  }
  return result;
}

// Adds to ASeen a name drawn until one is new there, and returns it.
std::string DistinctName(TRandom& ARandom, bool AFile, const TNameStyle& AStyle,
                         std::unordered_set<std::string>& ASeen) {
  for (;;) {
    std::string name = RandomName(ARandom, AFile, AStyle);
    if (ASeen.insert(FoldedName(name)).second) return name;
  }
}

// Builds the paths of a walk and hands each file's path on.
class TPathVisitor final : public TTreeVisitor {
 public:
  TPathVisitor(std::string_view ARoot, const std::function<void(std::string_view)>& AOnPath)
      : FOnPath(AOnPath), FPath(ARoot) {
    if (!FPath.empty() && FPath.back() != '/') FPath.push_back('/');
  }
  void File(std::string_view AName) override {
    const std::size_t length = FPath.size();
    FPath.append(AName);
    FOnPath(FPath);
    FPath.resize(length);
  }
  void EnterDirectory(std::string_view AName) override {
    FLengths.push_back(FPath.size());
    FPath.append(AName).push_back('/');
  }
  void LeaveDirectory() override {
    FPath.resize(FLengths.back());
    FLengths.pop_back();
  }

 private:
  const std::function<void(std::string_view)>& FOnPath;  // receives each file's path
  std::string FPath;                                     // the current directory, with "/"
  std::vector<std::size_t> FLengths;                     // FPath's length at each parent
};

}  // namespace

TTreeSpec StandardTreeSpec(int64_t AFiles, uint64_t ASeed) {
  TTreeSpec spec;
  spec.Files = AFiles;
  spec.Directories = static_cast<int32_t>(
      std::max<int64_t>(1, (AFiles * kDirectoriesPerMillionFiles + 500000) / 1000000));
  spec.MaxDepth = kStandardDepth;
  spec.Seed = ASeed;
  return spec;
}

TTreeSpec FlatTreeSpec(int64_t AFiles, uint64_t ASeed) {
  TTreeSpec spec;
  spec.Files = AFiles;
  spec.Directories = 1;
  spec.MaxDepth = 0;
  spec.Seed = ASeed;
  return spec;
}

uint64_t TRandom::Next() {
  uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The remainder's bias is below 2^-40 for the bounds used here (under 2^24).
uint64_t TRandom::Below(uint64_t ABound) { return Next() % ABound; }

std::string RandomName(TRandom& ARandom, bool AFile, const TNameStyle& AStyle) {
  const std::size_t length = 8 + ARandom.Below(13);
  std::string_view extension;
  if (AFile) {
    extension = ARandom.Percent(AStyle.TxtPercent)
                    ? std::string_view(".txt")
                    : kOtherExtensions[ARandom.Below(kOtherExtensions.size())];
  }
  const std::size_t stemLength = length - extension.size();
  const std::size_t nonAsciiAt =
      ARandom.Percent(AStyle.NonAsciiPercent) ? ARandom.Below(stemLength) : stemLength;
  std::string name;
  name.reserve(length + 1);
  for (std::size_t i = 0; i < stemLength; ++i) {
    if (i == nonAsciiAt) {
      name.append(kNonAsciiLetters[ARandom.Below(kNonAsciiLetters.size())]);
      continue;
    }
    const std::string_view chars = i == 0 ? kLeadChars : kNameChars;
    char c = chars[ARandom.Below(chars.size())];
    if (c >= 'a' && c <= 'z' && ARandom.Percent(AStyle.UpperPercent))
      c = static_cast<char>(c - 'a' + 'A');
    name.push_back(c);
  }
  name.append(extension);
  return name;
}

TTreeShape::TTreeShape(const TTreeSpec& ASpec, const TNameStyle& AStyle)
    : FSpec(ASpec), FStyle(AStyle) {
  TRandom random(FSpec.Seed);
  FDirs.resize(static_cast<std::size_t>(std::max(FSpec.Directories, 1)));
  const int32_t total = static_cast<int32_t>(FDirs.size());
  int32_t levelBegin = 0;  // the level above the one being drawn
  int32_t levelEnd = 1;
  for (int32_t depth = 1; depth <= FSpec.MaxDepth && levelEnd < total; ++depth) {
    const int32_t parents = levelEnd - levelBegin;
    int32_t count = std::min(total - levelEnd, parents * kFanOut);
    if (depth == FSpec.MaxDepth) count = total - levelEnd;
    for (int32_t i = 0; i < count; ++i) {
      ++FDirs[static_cast<std::size_t>(levelBegin) +
              static_cast<std::size_t>(random.Below(static_cast<uint64_t>(parents)))]
            .Children;
    }
    int32_t next = levelEnd;
    for (int32_t parent = levelBegin; parent < levelEnd; ++parent) {
      FDirs[static_cast<std::size_t>(parent)].FirstChild = next;
      next += FDirs[static_cast<std::size_t>(parent)].Children;
    }
    levelBegin = levelEnd;
    levelEnd = next;
  }
  // Directories beyond MaxDepth's reach would be unreachable: the tree's shape is then made
  // smaller.
  FDirs.resize(static_cast<std::size_t>(levelEnd));
  FSpec.Directories = levelEnd;
  for (int64_t i = 0; i < FSpec.Files; ++i) {
    ++FDirs[static_cast<std::size_t>(random.Below(FDirs.size()))].Files;
  }
}

void TTreeShape::Walk(TTreeVisitor& AVisitor) const { WalkDir(0, AVisitor); }

void TTreeShape::WalkPaths(std::string_view ARoot,
                           const std::function<void(std::string_view)>& AOnPath) const {
  TPathVisitor visitor(ARoot, AOnPath);
  Walk(visitor);
}

void TTreeShape::WalkDir(int32_t AIndex, TTreeVisitor& AVisitor) const {
  const TDir& dir = FDirs[static_cast<std::size_t>(AIndex)];
  TRandom random(FSpec.Seed ^ (0xD1B54A32D192ED03ULL * (static_cast<uint64_t>(AIndex) + 1)));
  std::unordered_set<std::string> seen;
  seen.reserve(static_cast<std::size_t>(dir.Files + dir.Children));
  std::vector<std::string> subdirs;
  subdirs.reserve(static_cast<std::size_t>(dir.Children));
  for (int32_t i = 0; i < dir.Children; ++i) {
    subdirs.push_back(DistinctName(random, false, FStyle, seen));
  }
  for (int64_t i = 0; i < dir.Files; ++i) AVisitor.File(DistinctName(random, true, FStyle, seen));
  for (int32_t i = 0; i < dir.Children; ++i) {
    AVisitor.EnterDirectory(subdirs[static_cast<std::size_t>(i)]);
    WalkDir(dir.FirstChild + i, AVisitor);
    AVisitor.LeaveDirectory();
  }
}
