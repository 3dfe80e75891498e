#include "platform/DirectorySource.h"

#include <cstring>

#include "platform/AttributeMask.h"
#include "platform/DirectoryRecord.h"
#include "platform/FindFile.h"
#include "platform/WalkPlan.h"

namespace {

// The longest name a directory may hold, in bytes: 255 on POSIX hosts, 255 UTF-16 units on
// Windows, up to three bytes each in WTF-8.
constexpr std::size_t kLongestName = 3 * 255;

}  // namespace

TKeepRule::TKeepRule(const TWalkPlan& APlan) : TKeepRule(APlan.FileSpec(), TWalkPlan::kFilesMask) {}

TKeepRule::TKeepRule(std::string_view APattern, uint8_t AMask)
    : FPattern(APattern), FMatchAll(FPattern.MatchesEverything()), FMask(AMask) {
  // Matching keeps scratch buffers that grow with the longest name matched: grown here, on the
  // walk's thread, for the longest name of either kind (one byte a character, and several), so
  // that a reader never allocates for them.
  std::string longest(kLongestName, 'x');
  FPattern.Matches(longest);
  for (std::size_t at = 0; at + 2 <= kLongestName; at += 2) longest.replace(at, 2, "\xC3\xA9");
  FPattern.Matches(longest);
}

int TKeepRule::operator()(uint8_t AAttr, std::string_view AName) const {
  if (MaskAdmits(FMask, AAttr) && (FMatchAll || FPattern.Matches(AName))) {
    return AAttr | TDirectoryRecord::kMatched;
  }
  return (AAttr & faDirectory) != 0 ? AAttr : -1;
}

TAheadRecord::~TAheadRecord() {
  if (FHeap != nullptr) Release(*FHeap);
}

void TAheadRecord::Start(TReaderHeap& AHeap, std::size_t AMaxBytes) {
  FHeap = &AHeap;
  FSize = 0;
  FMaxBytes = AMaxBytes;
  End = 0;
}

bool TAheadRecord::Append(uint8_t AAttr, std::string_view AName) {
  const std::size_t size = TDirectoryRecord::kEntryHeader + AName.size();
  if (AName.size() > TDirectoryRecord::kMaxName || FSize + size > FMaxBytes) {
    End = kTooBig;
    return false;
  }
  if (FData == nullptr || FSize + size > TReaderHeap::Capacity(FData)) {
    std::size_t capacity = FData == nullptr ? 256 : 2 * TReaderHeap::Capacity(FData);
    while (capacity < FSize + size) capacity *= 2;
    auto* grown = static_cast<char*>(FHeap->Allocate(capacity));
    if (grown == nullptr) {
      End = kTooBig;
      return false;
    }
    if (FSize > 0) std::memcpy(grown, FData, FSize);
    TReaderHeap::Free(FData, *FHeap);
    FData = grown;
  }
  TDirectoryRecord::Pack(FData + FSize, AAttr, AName);
  FSize += size;
  return true;
}

void TAheadRecord::Release(TReaderHeap& AFreeing) noexcept {
  TReaderHeap::Free(FData, AFreeing);
  FData = nullptr;
  FSize = 0;
}
