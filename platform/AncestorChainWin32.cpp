#include "platform/AncestorChainWin32.h"

#include <cerrno>
#include <new>
#include <utility>

#include "platform/DirectoryReaderWin32.h"

int TAncestorChainWin32::Open(const std::string& APath, TUniqueHandle& AHandle, LONGLONG& AParent) {
  AParent = TDirectoryReaderWin32::kAnyParent;
  if (FEntries.empty() || !IsBelow(FStartPath, APath)) return OpenStart(APath, AHandle);
  // The start always leads to APath.
  while (FEntries.size() > 1 && !Leads(FEntries.back().Length, APath)) FEntries.pop_back();
  FPath.assign(APath);
  std::size_t at = FEntries.back().Length;
  if (at == APath.size()) return OpenAgain(FEntries.back().Handle.get(), AHandle);
  for (;;) {
    std::size_t end = at;
    while (APath[end] != '\\' && APath[end] != '/') ++end;  // IsBelow: every name has its end
    const std::string_view name(APath.data() + at, end - at);
    const bool last = end + 1 == APath.size();
    TUniqueHandle opened;
    const int result = OpenBelow(FCalls, FEntries.back().Handle.get(), name, opened, FWide,
                                 last ? &AParent : nullptr);
    if (result < 0) return result;
    at = end + 1;
    if (last) {
      AHandle = std::move(opened);
      return 0;
    }
    FEntries.push_back({at, std::move(opened)});
  }
}

int TAncestorChainWin32::OpenStart(const std::string& APath, TUniqueHandle& AHandle) {
  FEntries.clear();
  FStartPath.clear();
  TUniqueHandle opened;
  const int result = OpenDirectory(APath, opened);
  if (result < 0) return result;
  // The chain's own handle on the start, whatever becomes of the listing's.
  HANDLE kept = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), opened.get(), GetCurrentProcess(), &kept, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return ResultOf(GetLastError());
  }
  TUniqueHandle start(kept);
  FStartPath.assign(APath);
  FPath.assign(APath);
  FEntries.push_back({APath.size(), std::move(start)});
  AHandle = std::move(opened);
  return 0;
}

void TAncestorChainWin32::Adopt(const std::string& APath, TUniqueHandle AHandle) noexcept {
  if (FEntries.empty() || APath.size() <= FEntries.back().Length ||
      !Leads(FEntries.back().Length, APath) || !IsBelow(FStartPath, APath)) {
    return;  // AHandle closes
  }
  try {
    FEntries.reserve(FEntries.size() + 1);
    FPath.assign(APath);
  } catch (const std::bad_alloc&) {
    return;  // the chain stays as it was, FPath included
  }
  FEntries.push_back({APath.size(), std::move(AHandle)});
}

bool TAncestorChainWin32::Leads(std::size_t ALength, const std::string& APath) const {
  return ALength <= APath.size() && FPath.compare(0, ALength, APath, 0, ALength) == 0;
}
