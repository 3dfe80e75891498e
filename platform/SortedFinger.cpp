#include "platform/SortedFinger.h"

#include "platform/Bisection.h"
#include "platform/TextCompare.h"

namespace {

// The offset in ALeaf of the first entry that does not sort before AText. Sets AFound when that
// entry is AText itself.
int32_t LeafLowerBound(const TIndexLeaf* ALeaf, std::string_view AText, bool& AFound) {
  return LowerBound(
      0, ALeaf->Size,
      [&](int32_t AOffset) { return CompareText(RecordText(ALeaf->Items[AOffset]), AText); },
      AFound);
}

}  // namespace

void TSortedFinger::Forget() {
  FValid = false;
  FRun.Forget();
}

int32_t TSortedFinger::LocateWithoutRun(TRecordIndex& AIndex, std::string_view AText,
                                        bool& AFound) {
  FRun.Forget();
  if (AIndex.Count() == 0) {
    AIndex.PathToEnd(FPath);
    FValid = true;
    AFound = false;
    return 0;
  }
  if (FValid) {
    // The finger leaf, or the leaf before or after it: AText is first set against their first
    // and last entries, so that a string that lands elsewhere (a large directory's files land
    // anywhere) costs a few comparisons more than the descent, not the bisection of leaves.
    const TIndexLeaf* leaf = FPath.Leaf;
    AFound = false;
    if (CompareText(AText, RecordText(leaf->Items[0])) >= 0) {
      if (CompareText(AText, RecordText(leaf->Items[leaf->Size - 1])) <= 0) {
        return LeafLowerBound(leaf, AText, AFound);
      }
      const TIndexLeaf* next = leaf->Next;
      if (next == nullptr || CompareText(AText, RecordText(next->Items[0])) < 0) return leaf->Size;
      if (next->Next == nullptr ||
          CompareText(AText, RecordText(next->Items[next->Size - 1])) <= 0) {
        AIndex.PathToPosition(FPath.LeafStart + leaf->Size, FPath);
        return LeafLowerBound(next, AText, AFound);
      }
    } else {
      const TIndexLeaf* previous = leaf->Prev;
      if (previous == nullptr) return 0;
      const int order = CompareText(AText, RecordText(previous->Items[previous->Size - 1]));
      if (order > 0) return 0;
      if (order == 0 || previous->Prev == nullptr ||
          CompareText(AText, RecordText(previous->Items[0])) >= 0) {
        AIndex.PathToPosition(FPath.LeafStart - previous->Size, FPath);
        return LeafLowerBound(previous, AText, AFound);
      }
    }
  }
  AIndex.PathToText(AText, FPath);
  FValid = true;
  return LeafLowerBound(FPath.Leaf, AText, AFound);
}
