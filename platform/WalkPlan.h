#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FindFile.h"

// The rules of the component's walk, written once: how it lists each directory, what it keeps
// from each listing, which directories it enters and in which order. The walk (SearchDir), the
// read-ahead that reads its directories before it comes to them, and the tests all follow this
// one definition.
//
// The walk lists each directory twice through the directory search. First the files: the file
// specification with every attribute (kFilesMask); each entry without faDirectory, "." and ".."
// aside, is a file found (AddsFile). Then, when subdirectories are searched, the directories:
// "*.*" with faDirectory alone (kDirsPattern, kDirsMask), which leaves out hidden (and system)
// directories; each entry with faDirectory, "." and ".." aside, is entered (Enters). The
// subdirectories are entered in the order the second listing gave them, each searched whole,
// its files and then its own subdirectories, before the next: depth first, a directory's files
// before anything below it.
class TWalkPlan {
 public:
  // The walk for AFileSpec, below the start directory too when ASubDirs.
  TWalkPlan(std::string_view AFileSpec, bool ASubDirs) : FFileSpec(AFileSpec), FSubDirs(ASubDirs) {}

  // The mask of the first listing of each directory, and the pattern and mask of the second.
  static constexpr uint8_t kFilesMask = faAnyFile;
  static constexpr std::string_view kDirsPattern = "*.*";
  static constexpr uint8_t kDirsMask = faDirectory;

  // Whether an entry of the first listing, with the bits AAttr and the name AName, is a file
  // found: whatever is no directory, "." and ".." never, whatever bits a file system gives them.
  static bool AddsFile(uint8_t AAttr, std::string_view AName) {
    return (AAttr & faDirectory) == 0 && !IsDotOrDotDot(AName);
  }

  // Whether the walk enters an entry with the bits AAttr and the name AName, as its second
  // listing gives it: a directory (never a link: a link never carries faDirectory) that the
  // second listing's mask admits (no hidden or system one), not "." or "..".
  static bool Enters(uint8_t AAttr, std::string_view AName);

  // Whether AName is "." or "..".
  static bool IsDotOrDotDot(std::string_view AName) { return AName == "." || AName == ".."; }

  // The file specification, the name pattern of the first listing.
  const std::string& FileSpec() const { return FFileSpec; }
  // Whether the directories below the start are searched.
  bool SubDirs() const { return FSubDirs; }

 private:
  std::string FFileSpec;  // the file specification
  bool FSubDirs;          // whether subdirectories are entered
};
