#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The benchmark trees, described without touching the disk, so that the tree maker writes them
// and the micro-benchmarks replay their paths in walk order from the same description.
//
// A tree is fixed by its TTreeSpec: the same spec always gives the same directories, names and
// order, on every host (the generator uses its own random numbers, not the standard library's
// distributions, whose results differ between libraries).

// The size and seed of one tree.
struct TTreeSpec {
  int64_t Files = 0;        // files in the whole tree
  int32_t Directories = 1;  // directories, the top one included
  int32_t MaxDepth = 0;     // deepest level below the top directory (0: the top one alone)
  uint64_t Seed = 1;        // seed of every random choice
};

// The shape of the benchmark trees: 54,468 directories per million files, each directory
// having about 6 subdirectories, down to MaxDepth 6, until the directories run out; files spread
// evenly at random over all directories (about 18 each).
TTreeSpec StandardTreeSpec(int64_t AFiles, uint64_t ASeed = 1);

// One directory holding AFiles files and nothing else.
TTreeSpec FlatTreeSpec(int64_t AFiles, uint64_t ASeed = 1);

// Random numbers from a 64-bit seed (splitmix64): the same sequence on every host.
class TRandom {
 public:
  explicit TRandom(uint64_t ASeed) : FState(ASeed) {}
  uint64_t Next();
  // A number in [0, ABound), ABound > 0.
  uint64_t Below(uint64_t ABound);
  // True with probability APercent / 100.
  bool Percent(unsigned APercent) { return Below(100) < APercent; }

 private:
  uint64_t FState;  // the generator's state
};

// How names are drawn: 8 to 20 characters of letters, digits, "_" and "-", UpperPercent of the
// letters upper case, in NonAsciiPercent of the names one non-ASCII letter (two bytes of UTF-8).
// File names end in an extension that is part of the length: ".txt" for TxtPercent of them, one
// of several others or none for the rest; no other name ends in ".txt", whatever the case.
struct TNameStyle {
  unsigned TxtPercent = 10;      // files named "*.txt"
  unsigned NonAsciiPercent = 2;  // names holding one non-ASCII letter
  unsigned UpperPercent = 5;     // ASCII letters drawn in upper case
};

// Draws a file name (AFile) or a directory name in AStyle from ARandom.
std::string RandomName(TRandom& ARandom, bool AFile, const TNameStyle& AStyle);

// Receives a tree depth first, each directory's files before its subdirectories.
class TTreeVisitor {
 public:
  virtual ~TTreeVisitor() = default;
  // A file of the directory entered last and not yet left.
  virtual void File(std::string_view AName) = 0;
  // Enters the subdirectory AName of the current directory.
  virtual void EnterDirectory(std::string_view AName) = 0;
  // Leaves the current directory for its parent.
  virtual void LeaveDirectory() = 0;
};

// The directories of a tree and how many files each holds; names are drawn while visiting,
// from a generator seeded per directory, so a directory's names never depend on the order of
// the visit. Within a directory the names are distinct, also when case is ignored.
class TTreeShape {
 public:
  explicit TTreeShape(const TTreeSpec& ASpec, const TNameStyle& AStyle = {});

  const TTreeSpec& Spec() const { return FSpec; }

  // Visits the whole tree: the top directory's files and subdirectories (it is not entered
  // itself, it is the visitor's starting point).
  void Walk(TTreeVisitor& AVisitor) const;

  // Calls AOnPath with the path of every file in walk order: ARoot, "/" unless ARoot ends in
  // one, and the path below it.
  void WalkPaths(std::string_view ARoot,
                 const std::function<void(std::string_view)>& AOnPath) const;

 private:
  // One directory: its subdirectories are FDirs[FirstChild, FirstChild + Children).
  struct TDir {
    int32_t FirstChild = 0;  // index of its first subdirectory
    int32_t Children = 0;    // number of subdirectories
    int64_t Files = 0;       // number of files
  };

  void WalkDir(int32_t AIndex, TTreeVisitor& AVisitor) const;

  TTreeSpec FSpec;          // what the tree was made from
  TNameStyle FStyle;        // how its names are drawn
  std::vector<TDir> FDirs;  // level by level, children of one parent next to each other
};
