#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStringList;

// The lines of the found-files list, whatever shows them: one packed copy of the exact path
// bytes of every line, with the offset where each ends (8 bytes a line beyond the text). A line
// is shown with exactly the letters A to Z in lower case; its exact path and its file URI are
// kept for the tooltip and Ctrl+C. Nothing refers into the string list the lines came from.
class TFoundLines {
 public:
  // The number of lines.
  int32_t Count() const { return static_cast<int32_t>(FEnds.size()); }

  // The exact path of line AIndex, 0 <= AIndex < Count(); valid until the lines change.
  std::string_view Path(int32_t AIndex) const;

  // The file URI of line AIndex (see FileUri), a relative path taken against the working
  // directory of the last Append, the one the search was made from.
  std::string Uri(int32_t AIndex) const;

  // The absolute path of line AIndex, taken as Uri takes it.
  std::string AbsolutePath(int32_t AIndex) const;

  // Removes every line and releases the storage.
  void Clear();

  // Appends entries 0 to ACount - 1 of AFiles, in order, reading them in order in blocks;
  // ACount <= 0 adds nothing. Raises std::bad_alloc when memory runs out and EListError, as
  // AFiles does, when it holds fewer than ACount entries; the lines appended before the error
  // stay. Remembers the working directory, against which relative paths are taken.
  void Append(const TStringList& AFiles, int32_t ACount);

  // The bytes the lines hold, their storage included.
  std::size_t MemoryBytes() const;

 private:
  std::vector<char> FText;         // every line's exact path, one after the other
  std::vector<std::size_t> FEnds;  // for each line, the offset in FText just past its path
  std::string FBaseDirectory;      // the working directory when lines were last appended
};

// APath with exactly the letters A to Z in lower case: the shown text, as bytes.
std::string ShownPath(std::string_view APath);

// The working directory as the component's paths are written: UTF-8 (WTF-8 on Windows); empty
// when it cannot be read.
std::string WorkingDirectory();
