// An outside program built against Rummage, as a user of the component would build it: makes a
// small tree below the folder given as its argument, searches it through the public headers
// alone (the component owned by another, set from a form description; the directory search;
// the name matcher) and checks what was found. Exit status 0 when every result is right; 1,
// with each difference on stderr, otherwise.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/FindFile.h"
#include "platform/FormDescription.h"
#include "platform/NameMatch.h"
#include "search/Rummage.h"

namespace {

int failures = 0;

// Reports a difference unless AOk.
void Check(bool AOk, const std::string& AWhat) {
  if (AOk) return;
  std::cerr << "wrong: " << AWhat << '\n';
  ++failures;
}

std::vector<std::string> ListOf(const TStringList& AList) {
  std::vector<std::string> result;
  for (int32_t i = 0; i < AList.Count(); ++i) result.emplace_back(AList.Strings(i));
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: app WORKDIR\n";
    return 2;
  }
  const std::filesystem::path root = std::filesystem::path(argv[1]) / "tree";
  std::filesystem::remove_all(root);
  for (const char* name : {"a.txt", "b.TXT", "c.md", "sub/d.txt", ".hidden/e.txt"}) {
    const std::filesystem::path file = root / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << name;
  }
  // Paths are joined with the host's separator.
#if defined(_WIN32)
  const std::string separator = "\\";
#else
  const std::string separator = "/";
#endif
  const std::string base = root.string() + separator;

  // An owned component is made with new; its owner frees it.
  TComponent owner(nullptr);
  auto* rummage = new TRummage(&owner);
  Check(owner.ComponentCount() == 1 && owner.Components(0) == rummage, "the owner's list");
  ReadComponent(*rummage, "object Rummage1: TRummage\n  FileName = '*.txt'\n  SearchDrive = '" +
                              root.string() + "'\n  SearchSubDirs = True\n  Sort = True\nend\n");
  Check(rummage->Name() == "Rummage1" && rummage->FileName() == "*.txt", "the form description");
  rummage->Execute();
  const std::vector<std::string> expected = {base + "a.txt", base + "b.TXT",
                                             base + "sub" + separator + "d.txt"};
  Check(rummage->Count() == static_cast<int32_t>(expected.size()), "Count");
  Check(ListOf(*rummage->Files()) == expected, "Files");
  Check(rummage->Failures().empty(), "no failure on a readable tree");

  // The list's error, caught through the component's header alone.
  rummage->Files()->SetCapacityLimit(1);
  bool refused = false;
  try {
    rummage->Execute();
  } catch (const EListError&) {
    refused = true;
  }
  Check(refused && rummage->Files()->Count() == 1, "a full list raises EListError");

  // The directory search and the matcher, as a caller of the platform layer uses them.
  TSearchRec rec;
  std::vector<std::string> names;
  int found = FindFirst(base + "*.TXT", faAnyFile, rec);
  for (; found == 0; found = FindNext(rec)) names.emplace_back(rec.Name);
  FindClose(rec);
  std::sort(names.begin(), names.end());
  Check(found == -ENOENT && names == std::vector<std::string>{"a.txt", "b.TXT"}, "FindFirst");
  Check(MatchesName("readme.*", "README") && !MatchesName("*.txt", "a.txt2"), "MatchesName");

  if (failures == 0) return 0;
  for (const std::string& path : ListOf(*rummage->Files())) std::cerr << "  " << path << '\n';
  return 1;
}
