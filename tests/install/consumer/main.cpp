// An outside program built against Rummage, as a user of the component would build it: makes a
// small tree below the folder given as its argument, searches it and checks what was found.
// Exit status 0 when the result is right; 1, with the difference on stderr, otherwise.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "search/Rummage.h"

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

  TRummage rummage(nullptr);
  rummage.SetFileName("*.txt");
  rummage.SetSearchDrive(root.string());
  rummage.SetSearchSubDirs(true);
  rummage.SetSort(true);
  rummage.Execute();

  const std::string base = root.string() + "/";
  const std::vector<std::string> expected = {base + "a.txt", base + "b.TXT", base + "sub/d.txt"};
  std::vector<std::string> found;
  for (int32_t i = 0; i < rummage.Files()->Count(); ++i) {
    found.emplace_back(rummage.Files()->Strings(i));
  }
  if (rummage.Count() == static_cast<int32_t>(expected.size()) && found == expected) return 0;

  std::cerr << "Count " << rummage.Count() << ", expected " << expected.size() << "; found:\n";
  for (const std::string& path : found) std::cerr << "  " << path << '\n';
  return 1;
}
