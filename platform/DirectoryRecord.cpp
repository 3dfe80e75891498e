/*
 * Keeps a directory's entries for reuse and serves later listings from them. RecordServes decides
 * whether a record can answer a listing and sets the way to pick entries, which NextServed then
 * applies while it walks the packed entries.
 */
#include "platform/DirectoryRecord.h"

#include <utility>

#include "platform/AttributeMask.h"
#include "platform/FindFile.h"
#include "platform/NameMatch.h"

void TDirectoryRecord::Start(std::string_view APath, TKept AKept) {
  Path.assign(APath);
  Kept = AKept;
  End = 0;
  FEntries.clear();
}

void TDirectoryRecord::Swap(TDirectoryRecord& AOther) noexcept {
  Path.swap(AOther.Path);
  std::swap(Kept, AOther.Kept);
  std::swap(End, AOther.End);
  FEntries.swap(AOther.FEntries);
}

bool RecordServes(const TDirectoryRecord& ARecord, std::string_view ADirectory, bool APlanned,
                  uint8_t AMask, TServe& AServe) {
  switch (ARecord.Kept) {
    case TDirectoryRecord::TKept::kAll:
      AServe = TServe::kAdmitted;
      break;
    case TDirectoryRecord::TKept::kDirectoriesAndMatches:
      if (APlanned) {
        AServe = TServe::kMatched;
        break;
      }
      // For another listing the matches are incomplete, as files the planned one refused were not
      // kept; only the directories are all there.
      [[fallthrough]];
    case TDirectoryRecord::TKept::kDirectories:
      if ((AMask & faDirectory) == 0) return false;
      AServe = TServe::kDirectories;
      break;
  }
  // AServe may be set even when the paths differ, so it counts only on true.
  return ARecord.Path == ADirectory;
}

bool NextServed(const TDirectoryRecord& ARecord, std::size_t& APosition, TServe AServe,
                uint8_t AMask, const TNamePattern* APattern, uint8_t& AAttr,
                std::string_view& AName) {
  while (ARecord.Next(APosition, AAttr, AName)) {
    const bool matched = (AAttr & TDirectoryRecord::kMatched) != 0;
    // Cleared before the mask test, so 0x81 is tested and returned as 0x01.
    AAttr &= ~TDirectoryRecord::kMatched;
    switch (AServe) {
      case TServe::kMatched:
        // The planned listing already admitted these, so mask and pattern are not tried again.
        if (matched) return true;
        continue;
      case TServe::kDirectories:
        if ((AAttr & faDirectory) == 0) continue;
        break;
      case TServe::kAdmitted:
        break;
    }
    if (!MaskAdmits(AMask, AAttr)) continue;
    if (APattern != nullptr && !APattern->Matches(AName)) continue;
    return true;
  }
  return false;
}
