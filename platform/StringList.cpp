// TStringList keeps its strings and its order apart, each in a type of its own:
//
// - TRecordArena (RecordArena.h): the strings, as records in large chunks that stay where they
//   are until Clear, so that the views handed out stay valid;
// - TRecordIndex (RecordIndex.h): the order, a counted B+-tree of those records;
// - TSortedFinger (SortedFinger.h) in sorted mode: where the last insertion went, and the run of
//   its directory's entries there (DirectoryRun.h), from which the next string is placed;
//   out of sorted mode the way to the last leaf, where the next string is appended.
//
// Each change allocates everything it can need first (an arena record, the nodes of a split) and
// then changes the structures with steps that cannot fail, so a failed Add leaves the list as it
// was.
#include "platform/StringList.h"

#include <algorithm>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/RecordArena.h"
#include "platform/RecordIndex.h"
#include "platform/SortedFinger.h"
#include "platform/TextCompare.h"

namespace {

constexpr const char* kOutOfBounds = "List index out of bounds";

}  // namespace

struct TStringList::TImpl {
  TRecordArena Arena;                                   // the strings
  TRecordIndex Index;                                   // the entries in order
  bool Sorted = false;                                  // sorted mode
  int32_t Limit = std::numeric_limits<int32_t>::max();  // CapacityLimit()
  TSortedFinger Finger;                                 // sorted mode: where the last Add went
  TIndexPath End;                                       // otherwise: the way to the last leaf
  bool EndValid = false;                                // whether End is up to date

  // Both ways of Add.
  int32_t AddSorted(std::string_view AValue);
  int32_t Append(std::string_view AValue);
  // Raises EListError unless the list may grow by one entry.
  void CheckRoom() const {
    if (Index.Count() >= Limit) throw EListError(kOutOfBounds);
  }
  // Forgets where the last Add went.
  void Forget() {
    Finger.Forget();
    EndValid = false;
  }
};

int32_t TStringList::TImpl::AddSorted(std::string_view AValue) {
  const TSortedPlace place = Finger.Locate(Index, AValue);
  if (place.Found) return place.Position;
  CheckRoom();
  Index.Reserve(Finger.Path());
  Finger.Insert(Index, place, Arena.Store(AValue));
  return place.Position;
}

int32_t TStringList::TImpl::Append(std::string_view AValue) {
  if (!EndValid) {
    Index.PathToEnd(End);
    EndValid = true;
  }
  CheckRoom();
  Index.Reserve(End);
  const int32_t position = Index.Count();
  EndValid = !Index.Insert(End, End.Leaf->Size, Arena.Store(AValue));
  return position;
}

TStringList::TStringList() : FImpl(std::make_unique<TImpl>()) {}

TStringList::~TStringList() = default;

int32_t TStringList::Count() const { return FImpl->Index.Count(); }

std::string_view TStringList::Strings(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= FImpl->Index.Count()) throw EListError(kOutOfBounds);
  return RecordText(FImpl->Index.At(AIndex));
}

int32_t TStringList::GetStrings(int32_t AIndex, std::span<std::string_view> AOut) const {
  const TRecordIndex& index = FImpl->Index;
  if (AIndex < 0 || AIndex > index.Count()) throw EListError(kOutOfBounds);
  const std::size_t wanted =
      std::min(AOut.size(), static_cast<std::size_t>(index.Count() - AIndex));
  if (wanted == 0) return 0;
  int32_t offset;
  const TIndexLeaf* leaf = index.LeafAt(AIndex, offset);
  for (std::size_t filled = 0; filled < wanted; leaf = leaf->Next, offset = 0) {
    const std::size_t take =
        std::min(wanted - filled, static_cast<std::size_t>(leaf->Size - offset));
    for (std::size_t i = 0; i < take; ++i) AOut[filled + i] = RecordText(leaf->Items[offset + i]);
    filled += take;
  }
  return static_cast<int32_t>(wanted);
}

TStringList::TIterator::TIterator(const TIndexLeaf* ALeaf, int32_t AOffset)
    : FLeaf(ALeaf), FOffset(AOffset) {
  if (FLeaf != nullptr && FOffset == FLeaf->Size) {
    FLeaf = nullptr;  // an empty list's leaf
    FOffset = 0;
  }
  if (FLeaf != nullptr) FCurrent = RecordText(FLeaf->Items[FOffset]);
}

TStringList::TIterator& TStringList::TIterator::operator++() {
  if (++FOffset == FLeaf->Size) {
    FLeaf = FLeaf->Next;
    FOffset = 0;
  }
  FCurrent = FLeaf != nullptr ? RecordText(FLeaf->Items[FOffset]) : std::string_view();
  return *this;
}

TStringList::TIterator TStringList::begin() const { return {FImpl->Index.FirstLeaf(), 0}; }

TStringList::TIterator TStringList::end() const { return {}; }

int32_t TStringList::Add(std::string_view AValue) {
  return FImpl->Sorted ? FImpl->AddSorted(AValue) : FImpl->Append(AValue);
}

void TStringList::Clear() {
  TRecordIndex empty;
  FImpl->Index.Swap(empty);
  FImpl->Arena.Release();
  FImpl->Forget();
}

bool TStringList::Sorted() const { return FImpl->Sorted; }

void TStringList::SetSorted(bool AValue) {
  TImpl& list = *FImpl;
  if (AValue && !list.Sorted && list.Index.Count() > 0) {
    std::vector<TRecord> records;
    records.reserve(static_cast<std::size_t>(list.Index.Count()));
    for (const TIndexLeaf* leaf = list.Index.FirstLeaf(); leaf != nullptr; leaf = leaf->Next) {
      records.insert(records.end(), leaf->Items, leaf->Items + leaf->Size);
    }
    std::sort(records.begin(), records.end(), [](TRecord ALeft, TRecord ARight) {
      return CompareText(RecordText(ALeft), RecordText(ARight)) < 0;
    });
    const auto end = std::unique(records.begin(), records.end(), [](TRecord ALeft, TRecord ARight) {
      return RecordText(ALeft) == RecordText(ARight);
    });
    TRecordIndex sorted;
    for (auto it = records.begin(); it != end; ++it) sorted.Append(*it);
    list.Index.Swap(sorted);
  }
  list.Sorted = AValue;
  list.Forget();
}

int32_t TStringList::CapacityLimit() const { return FImpl->Limit; }

void TStringList::SetCapacityLimit(int32_t AValue) {
  if (AValue < 0) throw EListError("List capacity limit must not be negative");
  FImpl->Limit = AValue;
}
