#pragma once

#include <cstdint>
#include <string_view>

#include "platform/DirectoryRun.h"
#include "platform/RecordIndex.h"

// Where a string goes in a sorted list, as TSortedFinger::Locate finds it.
struct TSortedPlace {
  int32_t Offset = 0;    // in the finger leaf: the first entry that does not sort before it
  int32_t Position = 0;  // the same in the list
  bool Found = false;    // that entry is the string itself
  TRunPlace Run;         // how the run of the finger leaf placed it (Run.Joins false otherwise)
};

// The finger of a sorted list: the way to the leaf of the last insertion, and the run there of
// its directory's entries (TDirectoryRun).
//
// A string that the run places goes there at the cost of a few integer comparisons. Otherwise
// the finger leaf and the leaves beside it are tried: the files of a directory and of its
// subdirectories land close together, and those leaves' first and last entries tell whether the
// string belongs there. Otherwise the way is found again from the root, bisecting each level's
// first entries.
// After each insertion the finger stays on the leaf that holds the new entry, also when the leaf
// split, and the run grows by it or starts again around it for the entry's own directory.
//
// What they save, on the 100,000 paths of the standard tree in walk order (instructions a path of
// a sorted fill, counted with cachegrind): without the finger and the run, each string is placed
// from the root, 1,990; the finger leaf and its neighbours bring that to 1,190, the run to 600
// (its keys alone, against bisecting it by comparing names in full, 890 to 600). They only pay
// where strings arrive grouped by directory, as a walk's do; random insertions cost the descent
// and two or three comparisons more.
class TSortedFinger {
 public:
  // Drops the finger: the next string is placed from the root.
  void Forget();

  // Finds where AText goes in AIndex, which is in ascending CompareText order, and takes the
  // finger to that leaf. In an index never used, creates its first leaf, and so may raise
  // std::bad_alloc (leaving the entries as they were).
  TSortedPlace Locate(TRecordIndex& AIndex, std::string_view AText) {
    TSortedPlace place;
    if (FRun.Valid() && FRun.Locate(FPath.Leaf, AText, place.Run)) {
      place.Offset = place.Run.Offset;
      place.Found = place.Run.Found;
    } else {
      place.Offset = LocateWithoutRun(AIndex, AText, place.Found);
    }
    place.Position = FPath.LeafStart + place.Offset;
    return place;
  }

  // The way to the finger leaf, for AIndex.Reserve before Insert.
  const TIndexPath& Path() const { return FPath; }

  // Inserts ARecord into AIndex where Locate placed its text (APlace), after AIndex.Reserve with
  // Path(), and moves the finger and the run along.
  void Insert(TRecordIndex& AIndex, const TSortedPlace& APlace, TRecord ARecord) noexcept {
    const int32_t leafStart = FPath.LeafStart;
    const bool moved = AIndex.Insert(FPath, APlace.Offset, ARecord);
    if (moved) AIndex.PathToPosition(APlace.Position, FPath);
    if (APlace.Run.Joins) {
      FRun.Grow(APlace.Run);
      if (moved) FRun.Move(FPath.Leaf, leafStart - FPath.LeafStart);
    } else {
      FRun.Start(FPath.Leaf, APlace.Position - FPath.LeafStart);
    }
  }

 private:
  // Locate without the run: the offset in the finger leaf, taken to the leaf where AText goes.
  // In an index never used, creates its first leaf.
  int32_t LocateWithoutRun(TRecordIndex& AIndex, std::string_view AText, bool& AFound);

  TIndexPath FPath;     // the way to the finger leaf
  bool FValid = false;  // whether FPath is up to date
  TDirectoryRun FRun;   // the run in the finger leaf; only valid while FPath is
};
