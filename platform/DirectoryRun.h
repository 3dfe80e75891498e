#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/RecordIndex.h"

// The run of a directory in a sorted list's finger leaf (the leaf of the last insertion): the
// entries there that begin with the directory's path, its files and those of its subdirectories
// met so far. The files of a directory arrive together, so the next ones are placed by bisecting
// the run alone.
//
// The run is bounded on each side by a neighbour that settles its order against any string
// beginning with the first Prefix bytes of the run's text, so that such a string belongs among
// the run whatever follows; or, where the directory's entries go on in the leaf beside (a side
// left open), by the edge of the leaf: a string found to belong at an open edge may belong in
// that other leaf, and is left to the finger.
//
// Every entry of the run begins with the directory's path byte for byte, so entries are compared
// by what follows it (their names). Each has a key: the first eight bytes of its name as a
// big-endian number, ASCII letters lowered, the first byte outside ASCII made 0x80 and the rest
// 0. Keys are in the order of their names, and a key below another belongs to a name that sorts
// before the other's; so a string is placed by a bisection of integers, in full only among names
// whose keys equal its own.
//
// A string that sorts among the run but is no file of its directory (a file of a subdirectory, or
// of a neighbour whose path begins with the same bytes) is placed among it too; the run of its own
// directory is then started around it.

// The key of a name that tells nothing of its order: every other key holds no byte above 0x80.
inline constexpr std::uint64_t kNoKey = ~std::uint64_t{0};

// Where a string goes among a run.
struct TRunPlace {
  int32_t Offset = 0;     // in the leaf: the first entry that does not sort before the string
  bool Found = false;     // that entry is the string itself
  bool Joins = false;     // the string is a file of the run's directory: the run grows by it
  std::uint64_t Key = 0;  // its key, when it joins
};

class TDirectoryRun {
 public:
  // Whether there is a run.
  bool Valid() const { return FValid; }

  // Drops the run.
  void Forget() { FValid = false; }

  // Fills APlace with where AText goes among the run, whose entries are in ALeaf, and returns
  // true; returns false when AText is not known to belong there.
  bool Locate(const TIndexLeaf* ALeaf, std::string_view AText, TRunPlace& APlace) const;

  // Takes note of the insertion, into the run's leaf, of a string that joins the run where APlace
  // says.
  void Grow(const TRunPlace& APlace) {
    std::uint64_t* at = FKeys + (APlace.Offset - FBegin);
    std::copy_backward(at, FKeys + (FEnd - FBegin), FKeys + (FEnd - FBegin) + 1);
    *at = APlace.Key;
    ++FEnd;
    FUnknownKeys += APlace.Key == kNoKey ? 1 : 0;
  }

  // Starts the run of the directory of the entry at AOffset of ALeaf, just inserted. Finds none
  // when its neighbours do not settle their order against its path.
  void Start(const TIndexLeaf* ALeaf, int32_t AOffset);

  // Takes note that the entries of the run's leaf moved: each is now AShift places later in
  // ALeaf, which holds some of them. Keeps the part of the run that is in ALeaf, its cut sides
  // left open.
  void Move(const TIndexLeaf* ALeaf, int32_t AShift);

 private:
  // The offset from FBegin of the first key that is not below AKey, the keys being in order.
  int32_t KeyLowerBound(std::uint64_t AKey) const;

  // Whether an offset found for a string that is not in the run is where it belongs: not at an
  // open side.
  bool Settles(int32_t AOffset) const {
    return !(AOffset == FBegin && FOpenBefore) && !(AOffset == FEnd && FOpenAfter);
  }

  bool FValid = false;                 // whether there is a run
  std::string_view FText;              // the entry the run began with
  std::size_t FPrefix = 0;             // the beginning of FText that bounds the run
  std::size_t FDirectory = 0;          // the length of the directory's path, separator included
  int32_t FBegin = 0;                  // the offset in the leaf of the run's first entry
  int32_t FEnd = 0;                    // the offset just past its last
  bool FOpenBefore = false;            // the directory's entries go on in the leaf before
  bool FOpenAfter = false;             // they go on in the leaf after
  int32_t FUnknownKeys = 0;            // how many of its keys are kNoKey
  std::uint64_t FKeys[kLeafCapacity];  // the key of each entry, from FBegin on
};
