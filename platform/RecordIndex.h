#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/RecordArena.h"

// The order of a string list's entries: a B+-tree of records with counts.
//
// Leaves hold up to kLeafCapacity records and link to their neighbours; branches hold up to
// kBranchCapacity children, with the number of entries below each child and the child's first
// record. Access by position walks down by the counts; a sorted search bisects the children's
// first records at each level. A full node splits into two halves, except at the right end of the
// tree, where a new node is started beside the full one, so that appending leaves every node full.
//
// A change is made in two steps: Reserve allocates every node that it can need, then Insert
// changes the tree with steps that cannot fail, so that a failed insertion leaves it as it was.

// Entries per leaf and children per branch.
constexpr int32_t kLeafCapacity = 64;
constexpr int32_t kBranchCapacity = 64;

// The most branch levels a tree may have. Every node but the rightmost of its level is at least
// half full, so 2^31 entries need no more than six.
constexpr int kMaxIndexDepth = 12;

struct TIndexNode {
  int32_t Size = 0;  // entries (leaf) or children (branch) in use
};

struct TIndexLeaf : TIndexNode {
  TIndexLeaf* Prev = nullptr;    // the leaf to the left, or none
  TIndexLeaf* Next = nullptr;    // the leaf to the right, or none
  TRecord Items[kLeafCapacity];  // the entries, in list order
};

struct TIndexBranch : TIndexNode {
  int32_t Counts[kBranchCapacity];        // entries below each child
  TIndexNode* Children[kBranchCapacity];  // the children, in list order
  TRecord Firsts[kBranchCapacity];        // the first entry below each child
};

// The way from the root down to a leaf.
struct TIndexPath {
  TIndexBranch* Branches[kMaxIndexDepth];  // the branch at each level, the root first
  int32_t Children[kMaxIndexDepth];        // the child taken at each level
  TIndexLeaf* Leaf;                        // the leaf reached
  int32_t LeafStart;                       // the position of the leaf's first entry
};

class TRecordIndex {
 public:
  TRecordIndex() = default;
  TRecordIndex(const TRecordIndex&) = delete;
  TRecordIndex& operator=(const TRecordIndex&) = delete;
  ~TRecordIndex();

  void Swap(TRecordIndex& AOther) noexcept;

  int32_t Count() const { return FCount; }

  // The record at APosition, which must be below Count().
  TRecord At(int32_t APosition) const;

  // The leaf that holds APosition, which must be below Count(), and sets AOffset to its offset
  // there.
  const TIndexLeaf* LeafAt(int32_t APosition, int32_t& AOffset) const;

  // The leftmost leaf; none in an index never used, an empty leaf in one that is empty.
  const TIndexLeaf* FirstLeaf() const;

  // Fills APath with the way to the last leaf. Creates an empty leaf in an index never used, and
  // so may raise std::bad_alloc.
  void PathToEnd(TIndexPath& APath);

  // Fills APath with the way to the leaf where AText belongs in an index in ascending
  // CompareText order: the last leaf whose first entry does not sort after AText, or the first
  // leaf. The index must not be empty.
  void PathToText(std::string_view AText, TIndexPath& APath) const;

  // Fills APath with the way to the leaf that holds APosition, which must be below Count().
  void PathToPosition(int32_t APosition, TIndexPath& APath) const;

  // Allocates the nodes that inserting into APath's leaf can need, so that Insert cannot fail.
  // Raises std::bad_alloc, leaving the entries as they were, and EListError "List index out of
  // bounds" when the tree would grow past its most levels.
  void Reserve(const TIndexPath& APath) {
    if (APath.Leaf->Size == kLeafCapacity) ReserveSplit(APath);
  }

  // Inserts ARecord at AOffset of APath's leaf (0 to its size), after Reserve with the same path.
  // Returns whether entries moved between nodes, which leaves APath out of date.
  bool Insert(const TIndexPath& APath, int32_t AOffset, TRecord ARecord) noexcept {
    if (APath.Leaf->Size == kLeafCapacity) return InsertSplitting(APath, AOffset, ARecord);
    // The usual case, made short: no node changes but the leaf and the counts above it.
    TIndexLeaf* leaf = APath.Leaf;
    std::copy_backward(leaf->Items + AOffset, leaf->Items + leaf->Size,
                       leaf->Items + leaf->Size + 1);
    leaf->Items[AOffset] = ARecord;
    ++leaf->Size;
    ++FCount;
    TRecord first = leaf->Items[0];
    for (int level = FDepth - 1; level >= 0; --level) {
      TIndexBranch* branch = APath.Branches[level];
      const int32_t index = APath.Children[level];
      ++branch->Counts[index];
      branch->Firsts[index] = first;
      first = branch->Firsts[0];
    }
    return false;
  }

  // Appends ARecord. Raises std::bad_alloc, leaving the entries as they were.
  void Append(TRecord ARecord);

 private:
  // A branch's entry for a child: the child with its count and first entry.
  struct TChild {
    TIndexNode* Node;
    int32_t Count;
    TRecord First;
  };

  // Reserve and Insert when APath's leaf is full.
  void ReserveSplit(const TIndexPath& APath);
  bool InsertSplitting(const TIndexPath& APath, int32_t AOffset, TRecord ARecord) noexcept;
  // Splits APath's full leaf to insert ARecord at AOffset; returns the new leaf to its right.
  TIndexLeaf* SplitLeaf(const TIndexPath& APath, int32_t AOffset, TRecord ARecord) noexcept;
  // Inserts AChild just after child AIndex of the branch at ALevel of APath; returns the branch
  // split off to its right when that branch was full, none otherwise.
  TIndexBranch* AddChild(const TIndexPath& APath, int ALevel, const TChild& AChild) noexcept;

  TIndexLeaf* TakeSpareLeaf() noexcept;
  TIndexBranch* TakeSpareBranch() noexcept;

  TIndexNode* FRoot = nullptr;                            // a leaf when FDepth is 0; none if unused
  int FDepth = 0;                                         // branch levels above the leaves
  int32_t FCount = 0;                                     // the number of entries
  TIndexLeaf* FSpareLeaf = nullptr;                       // a leaf allocated for the next split
  TIndexBranch* FSpareBranches[kMaxIndexDepth + 1] = {};  // branches allocated for it
  int FSpareBranchCount = 0;                              // how many of FSpareBranches are set
};
