#include "app/FoundLines.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <system_error>

#include "app/FileUri.h"
#include "platform/StringList.h"
#include "platform/Unicode.h"
#if defined(_WIN32)
#include "platform/Wtf8.h"
#endif

std::string_view TFoundLines::Path(int32_t AIndex) const {
  const auto row = static_cast<std::size_t>(AIndex);
  const std::size_t begin = row == 0 ? 0 : FEnds[row - 1];
  return std::string_view(FText.data() + begin, FEnds[row] - begin);
}

std::string TFoundLines::Uri(int32_t AIndex) const { return FileUri(Path(AIndex), FBaseDirectory); }

std::string TFoundLines::AbsolutePath(int32_t AIndex) const {
  return ::AbsolutePath(Path(AIndex), FBaseDirectory);
}

void TFoundLines::Clear() {
  std::vector<char>().swap(FText);
  std::vector<std::size_t>().swap(FEnds);
}

void TFoundLines::Append(const TStringList& AFiles, int32_t ACount) {
  if (ACount <= 0) return;
  FBaseDirectory = WorkingDirectory();
  // Read in order, a block of entries at a time: once to size the storage exactly (one
  // allocation per vector, no slack), once to copy.
  constexpr std::size_t kBlock = 256;
  std::string_view block[kBlock];
  const auto blockFrom = [&](int32_t AIndex) {
    const auto wanted = static_cast<std::size_t>(std::min<int64_t>(kBlock, ACount - AIndex));
    return AFiles.GetStrings(AIndex, std::span(block, wanted));
  };
  std::size_t bytes = 0;
  int32_t available = 0;
  while (available < ACount) {
    const int32_t got = blockFrom(available);
    if (got == 0) break;
    for (int32_t k = 0; k < got; ++k) bytes += block[k].size();
    available += got;
  }
  FText.reserve(FText.size() + bytes);
  FEnds.reserve(FEnds.size() + static_cast<std::size_t>(available));
  for (int32_t i = 0; i < available;) {
    const int32_t got = blockFrom(i);
    for (int32_t k = 0; k < got; ++k) {
      FText.insert(FText.end(), block[k].begin(), block[k].end());
      FEnds.push_back(FText.size());
    }
    i += got;
  }
  // Entries past the end of the list: raised as reading entry i would.
  if (available < ACount) (void)AFiles.Strings(available);
}

std::size_t TFoundLines::MemoryBytes() const {
  return FText.capacity() + FEnds.capacity() * sizeof(std::size_t);
}

std::string ShownPath(std::string_view APath) {
  // Bytes of A to Z never occur inside a multi-byte UTF-8 sequence, so lowering them here
  // changes exactly those letters.
  std::string shown(APath);
  for (char& byte : shown) byte = static_cast<char>(LowerAscii(static_cast<unsigned char>(byte)));
  return shown;
}

std::string WorkingDirectory() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return {};
#if defined(_WIN32)
  std::string result;
  AppendWtf8(std::wstring_view(here.native()), result);
  return result;
#else
  return here.native();
#endif
}
