// TStringList keeps its strings and its order apart.
//
// The strings live in an arena (TArena): large chunks filled one record after another, a record
// being a string's length (LEB128) followed by its bytes. A record stays where it is until
// Clear, so no entry costs a heap allocation of its own and the views handed out stay valid.
// Chunks double from 4 KiB to 32 MiB; from 2 MiB on they are aligned to 2 MiB and (on Linux)
// offered to the system for huge pages, so that filling a million paths costs some sixty page
// faults instead of some thirty thousand. Pages are only made resident as records fill them.
//
// The order is a B+-tree of record pointers with counts (TIndex). Leaves hold up to
// kLeafCapacity pointers and link to their right neighbour; branches hold up to kBranchCapacity
// children, with the number of entries below each child and the child's first record. Access by
// position walks down by the counts; appending walks down the right edge; a sorted insertion
// bisects the children's first records at each level and then the leaf. A full node splits into
// two halves, except at the right end of the tree, where a new node is started beside the full
// one, so that appending leaves every node full.
//
// A sorted insertion first tries the leaf that took the previous one: the files of a directory
// arrive together and land close together, and the leaf's own first record and its neighbour's
// tell whether the new string belongs there. Otherwise it goes down from the root. What it saves:
// the bisection of every level's first records on the way down, about 900 of the 3,100
// instructions a path that sorted insertion costs without it and without the run below (the
// 100,000 paths of the standard tree in walk order, counted with cachegrind).
//
// Closer still, the list keeps the run of entries of that leaf that hold the files of the new
// string's directory, with the length of a beginning of it that the entries on either side of
// the run settle their order against (SettlingLength): any string that begins with those bytes
// belongs among the run, whatever follows. The next string that does is placed by bisecting
// the run alone, comparing only what follows that beginning, which all of them share byte for
// byte: three or four short comparisons instead of some seven across the whole path. Any other
// insertion, or one that moves entries between leaves, drops the run; the next insertion found
// the long way starts one again. What it saves: 2,140 instructions a path down to 730 on those
// same paths, and a sorted search of the million-file tree went from 1.55 to 1.40 times the
// bare walk when it came. Both only pay where paths arrive grouped by directory, as a walk's do;
// random insertions take the descent from the root at the cost of one leaf's bisection more.
//
// Each change allocates everything it can need first (an arena chunk, the nodes of a split) and
// then changes the structures with steps that cannot fail, so a failed Add leaves the list as it
// was.
#include "platform/StringList.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/Exceptions.h"
#include "platform/Path.h"
#include "platform/TextCompare.h"
#include "platform/Unicode.h"

namespace {

constexpr const char* kOutOfBounds = "List index out of bounds";

// Entries per leaf and children per branch.
constexpr int32_t kLeafCapacity = 128;
constexpr int32_t kBranchCapacity = 64;
// The most branch levels a tree may have. Every node but the rightmost of its level is at least
// half full, so 2^31 entries need no more than six.
constexpr int kMaxDepth = 12;

// A stored string: its length as LEB128, then its bytes.
using TRecord = const unsigned char*;

std::size_t LengthBytes(std::size_t ALength) {
  std::size_t bytes = 1;
  while (ALength >= 0x80) {
    ALength >>= 7;
    ++bytes;
  }
  return bytes;
}

std::string_view RecordText(TRecord ARecord) {
  std::size_t length = ARecord[0];
  const unsigned char* text = ARecord + 1;
  if (length >= 0x80) {
    length &= 0x7F;
    unsigned shift = 7;
    unsigned char byte;
    do {
      byte = *text++;
      length |= static_cast<std::size_t>(byte & 0x7F) << shift;
      shift += 7;
    } while (byte & 0x80);
  }
  return {reinterpret_cast<const char*>(text), length};
}

// Storage for records in large chunks. Chunks double from kFirstChunk to kLargestChunk; a record
// longer than kLargeRecord gets a chunk of its own. Chunks of kHugeChunk bytes or more are
// aligned to kHugeChunk.
class TArena {
 public:
  TArena() = default;
  TArena(const TArena&) = delete;
  TArena& operator=(const TArena&) = delete;
  ~TArena() { Release(); }

  // Copies AText into a new record and returns it. Raises std::bad_alloc, leaving the arena
  // as it was.
  TRecord Store(std::string_view AText) {
    const std::size_t header = LengthBytes(AText.size());
    if (AText.size() > SIZE_MAX - header) throw std::bad_alloc();
    const std::size_t size = header + AText.size();
    unsigned char* record;
    if (size <= static_cast<std::size_t>(FEnd - FNext)) {
      record = FNext;
      FNext += size;
    } else if (size > kLargeRecord) {
      record = NewChunk(size);
    } else {
      const std::size_t chunkSize = std::max(FChunkSize, size);
      record = NewChunk(chunkSize);
      FNext = record + size;
      FEnd = record + chunkSize;
      FChunkSize = std::min(FChunkSize * 2, kLargestChunk);
    }
    std::size_t length = AText.size();
    unsigned char* out = record;
    while (length >= 0x80) {
      *out++ = static_cast<unsigned char>(length | 0x80);
      length >>= 7;
    }
    *out++ = static_cast<unsigned char>(length);
    if (!AText.empty()) std::memcpy(out, AText.data(), AText.size());
    return record;
  }

  // Frees every chunk.
  void Release() noexcept {
    for (const TChunk& chunk : FChunks) {
      if (IsHuge(chunk.Size)) {
        ::operator delete (chunk.Memory, std::align_val_t{kHugeChunk});
      } else {
        ::operator delete[](chunk.Memory);
      }
    }
    FChunks.clear();
    FChunks.shrink_to_fit();
    FNext = FEnd = nullptr;
    FChunkSize = kFirstChunk;
  }

 private:
  static constexpr std::size_t kFirstChunk = 4096;
  static constexpr std::size_t kHugeChunk = std::size_t{2} << 20;  // a huge page of x86-64
  static constexpr std::size_t kLargestChunk = std::size_t{32} << 20;
  static constexpr std::size_t kLargeRecord = std::size_t{64} << 10;

  struct TChunk {
    unsigned char* Memory;  // the chunk
    std::size_t Size;       // its size in bytes
  };

  // Whether a chunk of ASize bytes is allocated aligned and offered huge pages.
  static bool IsHuge(std::size_t ASize) { return ASize >= kHugeChunk; }

  // Allocates a chunk of ASize bytes and returns it.
  unsigned char* NewChunk(std::size_t ASize) {
    if (FChunks.size() == FChunks.capacity()) FChunks.reserve(FChunks.size() * 2 + 8);
    unsigned char* memory;
    if (IsHuge(ASize)) {
      memory = static_cast<unsigned char*>(::operator new (ASize, std::align_val_t{kHugeChunk}));
#if defined(__linux__)
      // Only advice: where the system has no huge pages to give, the chunk gets small ones.
      madvise(memory, ASize, MADV_HUGEPAGE);
#endif
    } else {
      memory = new unsigned char[ASize];
    }
    FChunks.push_back({memory, ASize});
    return memory;
  }

  std::vector<TChunk> FChunks;           // every chunk, in order of allocation
  unsigned char* FNext = nullptr;        // free space of the current chunk
  unsigned char* FEnd = nullptr;         // end of the current chunk
  std::size_t FChunkSize = kFirstChunk;  // size of the next chunk of the series
};

struct TNode {
  int32_t Size = 0;  // entries (leaf) or children (branch) in use
};

}  // namespace

struct TIndexLeaf : TNode {
  TIndexLeaf* Next = nullptr;    // the leaf to the right, or none
  TRecord Items[kLeafCapacity];  // the entries, in list order
};

namespace {

using TLeaf = TIndexLeaf;

struct TBranch : TNode {
  int32_t Counts[kBranchCapacity];   // entries below each child
  TNode* Children[kBranchCapacity];  // the children, in list order
  TRecord Firsts[kBranchCapacity];   // the first entry below each child
};

// The way from the root down to a leaf.
struct TPath {
  TBranch* Branches[kMaxDepth];  // the branch at each level, the root first
  int32_t Children[kMaxDepth];   // the child taken at each level
  TLeaf* Leaf;                   // the leaf reached
  int32_t LeafStart;             // the position of the leaf's first entry
};

// An entry of a branch: a child with its count and first entry.
struct TChild {
  TNode* Node;
  int32_t Count;
  TRecord First;
};

// The entries of a string list in order: a B+-tree of records with counts.
class TIndex {
 public:
  TIndex() = default;
  TIndex(const TIndex&) = delete;
  TIndex& operator=(const TIndex&) = delete;
  ~TIndex() {
    Free(FRoot, FDepth);
    delete FSpareLeaf;
    for (int i = 0; i < FSpareBranchCount; ++i) delete FSpareBranches[i];
  }

  void Swap(TIndex& AOther) noexcept {
    std::swap(FRoot, AOther.FRoot);
    std::swap(FDepth, AOther.FDepth);
    std::swap(FCount, AOther.FCount);
    std::swap(FSpareLeaf, AOther.FSpareLeaf);
    std::swap(FSpareBranches, AOther.FSpareBranches);
    std::swap(FSpareBranchCount, AOther.FSpareBranchCount);
  }

  int32_t Count() const { return FCount; }

  // The record at APosition, which must be below Count().
  TRecord At(int32_t APosition) const {
    int32_t offset;
    return LeafAt(APosition, offset)->Items[offset];
  }

  // The leaf that holds APosition, which must be below Count(), and sets AOffset to its offset
  // there.
  const TLeaf* LeafAt(int32_t APosition, int32_t& AOffset) const {
    const TNode* node = FRoot;
    for (int level = 0; level < FDepth; ++level) {
      const auto* branch = static_cast<const TBranch*>(node);
      int32_t child = 0;
      while (APosition >= branch->Counts[child]) APosition -= branch->Counts[child++];
      node = branch->Children[child];
    }
    AOffset = APosition;
    return static_cast<const TLeaf*>(node);
  }

  // The leftmost leaf, or none in an empty index.
  const TLeaf* FirstLeaf() const {
    const TNode* node = FRoot;
    for (int level = 0; level < FDepth; ++level)
      node = static_cast<const TBranch*>(node)->Children[0];
    return static_cast<const TLeaf*>(node);
  }

  // Fills APath with the way to the last leaf. Creates an empty leaf in an empty index, and so
  // may raise std::bad_alloc.
  void PathToEnd(TPath& APath) {
    if (FRoot == nullptr) FRoot = new TLeaf;
    TNode* node = FRoot;
    for (int level = 0; level < FDepth; ++level) {
      auto* branch = static_cast<TBranch*>(node);
      APath.Branches[level] = branch;
      APath.Children[level] = branch->Size - 1;
      node = branch->Children[branch->Size - 1];
    }
    APath.Leaf = static_cast<TLeaf*>(node);
    APath.LeafStart = FCount - APath.Leaf->Size;
  }

  // Fills APath with the way to the leaf where AText belongs in an index in ascending order:
  // the last leaf whose first entry does not sort after AText, or the first leaf. The index
  // must not be empty.
  void PathTo(std::string_view AText, TPath& APath) const {
    TNode* node = FRoot;
    int32_t start = 0;
    for (int level = 0; level < FDepth; ++level) {
      auto* branch = static_cast<TBranch*>(node);
      int32_t low = 1;
      int32_t high = branch->Size;
      while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (CompareText(RecordText(branch->Firsts[middle]), AText) > 0) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      const int32_t child = low - 1;
      for (int32_t i = 0; i < child; ++i) start += branch->Counts[i];
      APath.Branches[level] = branch;
      APath.Children[level] = child;
      node = branch->Children[child];
    }
    APath.Leaf = static_cast<TLeaf*>(node);
    APath.LeafStart = start;
  }

  // Allocates the nodes that inserting into APath's leaf can need, so that Insert cannot fail.
  // Raises std::bad_alloc, leaving the entries as they were.
  void Reserve(const TPath& APath) {
    if (APath.Leaf->Size < kLeafCapacity) return;
    int branches = 0;
    int level = FDepth - 1;
    while (level >= 0 && APath.Branches[level]->Size == kBranchCapacity) {
      ++branches;
      --level;
    }
    if (level < 0) {
      ++branches;  // a new root
      if (FDepth == kMaxDepth) throw EListError(kOutOfBounds);
    }
    if (FSpareLeaf == nullptr) FSpareLeaf = new TLeaf;
    while (FSpareBranchCount < branches) FSpareBranches[FSpareBranchCount++] = new TBranch;
  }

  // Inserts ARecord at AOffset of APath's leaf (0 to its size), after Reserve with the same
  // path. A full leaf splits (or, at the right end, gets a new neighbour). Returns whether
  // entries moved between nodes, which leaves APath out of date. (Handing entries to a neighbour
  // with room instead would keep leaves fuller, but in a walk's sorted insertions, which land
  // side by side, it only postpones the split by a few insertions and makes entries move more
  // than twice as often.)
  bool Insert(const TPath& APath, int32_t AOffset, TRecord ARecord) noexcept {
    TLeaf* leaf = APath.Leaf;
    if (leaf->Size < kLeafCapacity) {
      // The usual case, made short: no node changes but the leaf and the counts above it.
      InsertItem(leaf, AOffset, ARecord);
      TRecord first = leaf->Items[0];
      for (int level = FDepth - 1; level >= 0; --level) {
        TBranch* branch = APath.Branches[level];
        const int32_t index = APath.Children[level];
        ++branch->Counts[index];
        branch->Firsts[index] = first;
        first = branch->Firsts[0];
      }
      ++FCount;
      return false;
    }
    int level = FDepth - 1;  // the level of the branch above child
    TNode* child = leaf;
    bool childIsLeaf = true;
    TNode* sibling = nullptr;  // the new right neighbour of child
    if (leaf->Next == nullptr && AOffset == kLeafCapacity) {
      TLeaf* right = TakeSpareLeaf();
      leaf->Next = right;
      InsertItem(right, 0, ARecord);
      sibling = right;
    } else {
      TLeaf* right = TakeSpareLeaf();
      right->Next = leaf->Next;
      leaf->Next = right;
      constexpr int32_t half = kLeafCapacity / 2;
      std::copy(leaf->Items + half, leaf->Items + kLeafCapacity, right->Items);
      leaf->Size = half;
      right->Size = kLeafCapacity - half;
      if (AOffset <= half) {
        InsertItem(leaf, AOffset, ARecord);
      } else {
        InsertItem(right, AOffset - half, ARecord);
      }
      sibling = right;
    }
    for (; level >= 0; --level) {
      TBranch* branch = APath.Branches[level];
      const int32_t index = APath.Children[level];
      branch->Firsts[index] = FirstOf(child, childIsLeaf);
      if (sibling == nullptr) {
        ++branch->Counts[index];
      } else {
        branch->Counts[index] = CountOf(child, childIsLeaf);
        const TChild entry{sibling, CountOf(sibling, childIsLeaf), FirstOf(sibling, childIsLeaf)};
        sibling = nullptr;
        if (branch->Size < kBranchCapacity) {
          InsertChild(branch, index + 1, entry);
        } else {
          TBranch* right = TakeSpareBranch();
          if (index + 1 == kBranchCapacity && IsRightEdge(APath, level)) {
            InsertChild(right, 0, entry);
          } else {
            constexpr int32_t half = kBranchCapacity / 2;
            std::copy(branch->Counts + half, branch->Counts + kBranchCapacity, right->Counts);
            std::copy(branch->Children + half, branch->Children + kBranchCapacity, right->Children);
            std::copy(branch->Firsts + half, branch->Firsts + kBranchCapacity, right->Firsts);
            branch->Size = half;
            right->Size = kBranchCapacity - half;
            if (index + 1 <= half) {
              InsertChild(branch, index + 1, entry);
            } else {
              InsertChild(right, index + 1 - half, entry);
            }
          }
          sibling = right;
        }
      }
      child = branch;
      childIsLeaf = false;
    }
    if (sibling != nullptr) {
      TBranch* root = TakeSpareBranch();
      InsertChild(root, 0, {FRoot, CountOf(FRoot, childIsLeaf), FirstOf(FRoot, childIsLeaf)});
      InsertChild(root, 1, {sibling, CountOf(sibling, childIsLeaf), FirstOf(sibling, childIsLeaf)});
      FRoot = root;
      ++FDepth;
    }
    ++FCount;
    return true;
  }

  // Appends ARecord. Raises std::bad_alloc, leaving the entries as they were.
  void Append(TRecord ARecord) {
    TPath path;
    PathToEnd(path);
    Reserve(path);
    Insert(path, path.Leaf->Size, ARecord);
  }

 private:
  static void Free(TNode* ANode, int ALevels) noexcept {
    if (ANode == nullptr) return;
    if (ALevels == 0) {
      delete static_cast<TLeaf*>(ANode);
      return;
    }
    auto* branch = static_cast<TBranch*>(ANode);
    for (int32_t i = 0; i < branch->Size; ++i) Free(branch->Children[i], ALevels - 1);
    delete branch;
  }

  static TRecord FirstOf(const TNode* ANode, bool AIsLeaf) {
    return AIsLeaf ? static_cast<const TLeaf*>(ANode)->Items[0]
                   : static_cast<const TBranch*>(ANode)->Firsts[0];
  }

  static int32_t CountOf(const TNode* ANode, bool AIsLeaf) {
    if (AIsLeaf) return ANode->Size;
    const auto* branch = static_cast<const TBranch*>(ANode);
    int32_t count = 0;
    for (int32_t i = 0; i < branch->Size; ++i) count += branch->Counts[i];
    return count;
  }

  static void InsertItem(TLeaf* ALeaf, int32_t AOffset, TRecord ARecord) {
    std::copy_backward(ALeaf->Items + AOffset, ALeaf->Items + ALeaf->Size,
                       ALeaf->Items + ALeaf->Size + 1);
    ALeaf->Items[AOffset] = ARecord;
    ++ALeaf->Size;
  }

  static void InsertChild(TBranch* ABranch, int32_t AIndex, const TChild& AChild) {
    const int32_t size = ABranch->Size;
    std::copy_backward(ABranch->Counts + AIndex, ABranch->Counts + size,
                       ABranch->Counts + size + 1);
    std::copy_backward(ABranch->Children + AIndex, ABranch->Children + size,
                       ABranch->Children + size + 1);
    std::copy_backward(ABranch->Firsts + AIndex, ABranch->Firsts + size,
                       ABranch->Firsts + size + 1);
    ABranch->Counts[AIndex] = AChild.Count;
    ABranch->Children[AIndex] = AChild.Node;
    ABranch->Firsts[AIndex] = AChild.First;
    ++ABranch->Size;
  }

  // Whether the branch at ALevel of APath is the rightmost of its level.
  static bool IsRightEdge(const TPath& APath, int ALevel) {
    for (int level = 0; level < ALevel; ++level) {
      if (APath.Children[level] != APath.Branches[level]->Size - 1) return false;
    }
    return true;
  }

  TLeaf* TakeSpareLeaf() {
    TLeaf* leaf = FSpareLeaf;
    FSpareLeaf = nullptr;
    leaf->Size = 0;
    leaf->Next = nullptr;
    return leaf;
  }

  TBranch* TakeSpareBranch() {
    TBranch* branch = FSpareBranches[--FSpareBranchCount];
    branch->Size = 0;
    return branch;
  }

  TNode* FRoot = nullptr;                       // a leaf when FDepth is 0; none when never used
  int FDepth = 0;                               // the number of branch levels above the leaves
  int32_t FCount = 0;                           // the number of entries
  TLeaf* FSpareLeaf = nullptr;                  // a leaf allocated ahead for the next split
  TBranch* FSpareBranches[kMaxDepth + 1] = {};  // branches allocated ahead for the next split
  int FSpareBranchCount = 0;                    // how many of FSpareBranches are allocated
};

// The offset of the first entry among ALeaf's entries [ALow, AHigh) for which AOrder(entry) is
// not negative, or AHigh; AOrder (the entry against the text sought, as CompareText) must not
// decrease across them. Sets AFound when that entry compares equal.
template <class TOrder>
int32_t LowerBound(const TLeaf* ALeaf, int32_t ALow, int32_t AHigh, const TOrder& AOrder,
                   bool& AFound) {
  AFound = false;
  while (ALow < AHigh) {
    const int32_t middle = ALow + (AHigh - ALow) / 2;
    const int order = AOrder(ALeaf->Items[middle]);
    if (order == 0) {
      AFound = true;
      return middle;
    }
    // Chosen without a branch: which way a step goes cannot be foretold, so a branch on it is
    // mispredicted half the time; the conditional moves saved about 8 % of the user time of a
    // sorted search of the million-file tree.
    const bool before = order < 0;
    ALow = before ? middle + 1 : ALow;
    AHigh = before ? AHigh : middle;
  }
  return ALow;
}

// The offset in ALeaf of the first entry that does not sort before AText. Sets AFound when that
// entry is AText itself.
int32_t LeafLowerBound(const TLeaf* ALeaf, std::string_view AText, bool& AFound) {
  return LowerBound(
      ALeaf, 0, ALeaf->Size, [&](TRecord AEntry) { return CompareText(RecordText(AEntry), AText); },
      AFound);
}

// Where AOther and AText settle their order: a length N such that every string that begins with
// the first N bytes of AText sorts against AOther as AText does. That is one past the first
// byte where they differ once lower-cased, when both bytes there are ASCII and every byte before
// is the same in both but for the case of ASCII letters; or, when AOther is that much shorter,
// one past its length, when AText's byte there is ASCII. Returns std::string_view::npos when
// there is no such length.
std::size_t SettlingLength(std::string_view AOther, std::string_view AText) {
  const std::size_t length = std::min(AOther.size(), AText.size());
  std::size_t i = 0;
  // Equal bytes, eight at a time.
  for (; i + 8 <= length && std::memcmp(AOther.data() + i, AText.data() + i, 8) == 0; i += 8) {
  }
  for (; i < length; ++i) {
    const auto other = static_cast<unsigned char>(AOther[i]);
    const auto text = static_cast<unsigned char>(AText[i]);
    if (other == text) continue;
    if ((other | text) >= 0x80) return std::string_view::npos;
    if (LowerAscii(other) != LowerAscii(text)) return i + 1;
  }
  if (AOther.size() < AText.size() && static_cast<unsigned char>(AText[length]) < 0x80) {
    return length + 1;
  }
  return std::string_view::npos;
}

}  // namespace

struct TStringList::TImpl {
  TArena Arena;                                         // the strings
  TIndex Index;                                         // the entries in order
  bool Sorted = false;                                  // sorted mode
  int32_t Limit = std::numeric_limits<int32_t>::max();  // CapacityLimit()
  TPath Last;              // the way to the leaf of the last insertion (the last leaf, unsorted)
  bool LastValid = false;  // whether Last is up to date
  // In sorted mode, a run of entries of Last.Leaf that all begin with the first RunPrefix bytes
  // of RunText, between neighbours that bound every string beginning so: the entry before it
  // (or none before it in the list) sorts before them, the entry after it (or none) after.
  bool RunValid = false;          // whether the run is known, within Last
  std::string_view RunText;       // the text of the entry the run began with
  std::size_t RunPrefix = 0;      // the length of the beginning the run's entries share
  int32_t RunBegin = 0;           // the offset in Last.Leaf of the run's first entry
  int32_t RunEnd = 0;             // the offset just past its last
  std::size_t NextRunPrefix = 0;  // from Locate: RunPrefix of the run its text goes on, or npos
  int32_t NextRunBegin = 0;       // from Locate: where that run begins before the insertion
  int32_t NextRunEnd = 0;         // from Locate: where it ends before the insertion

  // Fills Last with the way to the leaf where AText belongs in the sorted, non-empty index and
  // returns the offset there of the first entry that does not sort before AText. Sets AFound
  // when that entry is AText itself.
  int32_t Locate(std::string_view AText, bool& AFound) {
    if (LastValid && RunValid && AText.size() >= RunPrefix &&
        std::memcmp(AText.data(), RunText.data(), RunPrefix) == 0) {
      // Among the run, whose entries are compared by what follows the beginning they share with
      // AText (an ASCII byte ends it, so the rest starts with a character in all of them).
      const std::string_view rest = AText.substr(RunPrefix);
      return LowerBound(
          Last.Leaf, RunBegin, RunEnd,
          [&](TRecord AEntry) { return CompareText(RecordText(AEntry).substr(RunPrefix), rest); },
          AFound);
    }
    RunValid = false;
    const int32_t offset = LocateInTree(AText, AFound);
    if (!AFound) NextRunPrefix = RunAt(offset, AText, NextRunBegin, NextRunEnd);
    return offset;
  }

  // Locate without the run.
  int32_t LocateInTree(std::string_view AText, bool& AFound) {
    if (LastValid) {
      // The offset found in the leaf of the last insertion is right unless AText sorts before
      // all of that leaf (and the leaf is not the first) or after all of it (and not before the
      // next leaf's first entry).
      const TLeaf* leaf = Last.Leaf;
      const int32_t offset = LeafLowerBound(leaf, AText, AFound);
      if (AFound) return offset;
      const bool afterStart = offset > 0 || Last.LeafStart == 0;
      const bool beforeEnd = offset < leaf->Size || leaf->Next == nullptr ||
                             CompareText(AText, RecordText(leaf->Next->Items[0])) < 0;
      if (afterStart && beforeEnd) return offset;
    }
    Index.PathTo(AText, Last);
    LastValid = true;
    return LeafLowerBound(Last.Leaf, AText, AFound);
  }

  // Finds the run that AText, to be inserted at AOffset of Last.Leaf, can go on with: the entries
  // around AOffset that begin with the same bytes as AText up to its last separator (the files
  // of its directory met so far), with the entry on either side of them. Returns the length of
  // the beginning of AText that bounds the run, and sets ABegin and AEnd to the run's offsets
  // before the insertion; returns npos when there is no such run.
  std::size_t RunAt(int32_t AOffset, std::string_view AText, int32_t& ABegin, int32_t& AEnd) const {
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t directory = AText.size();  // the length up to the last separator
    while (directory > 0 && !MayEndDirectory(AText[directory - 1])) --directory;
    if (directory == 0) return kNone;
    auto inDirectory = [&](TRecord ARecord) {
      const std::string_view text = RecordText(ARecord);
      return text.size() > directory && std::memcmp(text.data(), AText.data(), directory) == 0;
    };
    const TLeaf* leaf = Last.Leaf;
    // A directory whose entries run on past the leaf (a large one) has no run: found at once.
    if (Last.LeafStart != 0 && inDirectory(leaf->Items[0])) return kNone;
    if (leaf->Next != nullptr && inDirectory(leaf->Next->Items[0])) return kNone;
    ABegin = AOffset;
    while (ABegin > 0 && inDirectory(leaf->Items[ABegin - 1])) --ABegin;
    AEnd = AOffset;
    while (AEnd < leaf->Size && inDirectory(leaf->Items[AEnd])) ++AEnd;
    std::size_t prefix = 0;
    if (ABegin > 0) {
      prefix = SettlingLength(RecordText(leaf->Items[ABegin - 1]), AText);
    } else if (Last.LeafStart != 0) {
      return kNone;
    }
    const TRecord after = AEnd < leaf->Size       ? leaf->Items[AEnd]
                          : leaf->Next != nullptr ? leaf->Next->Items[0]
                                                  : nullptr;
    if (after != nullptr && prefix != kNone) {
      const std::size_t afterPrefix = SettlingLength(RecordText(after), AText);
      prefix = afterPrefix == kNone ? kNone : std::max(prefix, afterPrefix);
    }
    // Every entry of the run begins with the bytes up to the separator, and must with the prefix.
    return prefix <= directory ? prefix : kNone;
  }

  // Takes note of the insertion of ARecord where Locate found its place, when no entry moved to
  // another leaf: the run grows by it, or begins.
  void Inserted(TRecord ARecord) {
    if (RunValid) {
      ++RunEnd;
    } else if (NextRunPrefix != std::string_view::npos) {
      RunValid = true;
      RunText = RecordText(ARecord);
      RunPrefix = NextRunPrefix;
      RunBegin = NextRunBegin;
      RunEnd = NextRunEnd + 1;
    }
  }
};

TStringList::TStringList() : FImpl(std::make_unique<TImpl>()) {}

TStringList::~TStringList() = default;

int32_t TStringList::Count() const { return FImpl->Index.Count(); }

std::string_view TStringList::Strings(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= FImpl->Index.Count()) throw EListError(kOutOfBounds);
  return RecordText(FImpl->Index.At(AIndex));
}

int32_t TStringList::GetStrings(int32_t AIndex, std::span<std::string_view> AOut) const {
  const TIndex& index = FImpl->Index;
  if (AIndex < 0 || AIndex > index.Count()) throw EListError(kOutOfBounds);
  const std::size_t wanted =
      std::min(AOut.size(), static_cast<std::size_t>(index.Count() - AIndex));
  if (wanted == 0) return 0;
  int32_t offset;
  const TLeaf* leaf = index.LeafAt(AIndex, offset);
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
  TImpl& list = *FImpl;
  TPath& path = list.Last;
  int32_t offset;
  list.NextRunPrefix = std::string_view::npos;
  if (list.Sorted && list.Index.Count() > 0) {
    bool found;
    offset = list.Locate(AValue, found);
    if (found) return path.LeafStart + offset;
  } else {
    list.RunValid = false;
    if (!list.LastValid) {
      list.Index.PathToEnd(path);
      list.LastValid = true;
    }
    offset = path.Leaf->Size;
  }
  if (list.Index.Count() >= list.Limit) throw EListError(kOutOfBounds);
  list.Index.Reserve(path);
  const TRecord record = list.Arena.Store(AValue);
  const int32_t position = path.LeafStart + offset;
  list.LastValid = !list.Index.Insert(path, offset, record);
  if (!list.LastValid) {
    list.RunValid = false;
  } else if (list.Sorted) {
    list.Inserted(record);
  }
  return position;
}

void TStringList::Clear() {
  TIndex empty;
  FImpl->Index.Swap(empty);
  FImpl->Arena.Release();
  FImpl->LastValid = false;
  FImpl->RunValid = false;
}

bool TStringList::Sorted() const { return FImpl->Sorted; }

void TStringList::SetSorted(bool AValue) {
  TImpl& list = *FImpl;
  if (AValue && !list.Sorted && list.Index.Count() > 0) {
    std::vector<TRecord> records;
    records.reserve(static_cast<std::size_t>(list.Index.Count()));
    for (const TLeaf* leaf = list.Index.FirstLeaf(); leaf != nullptr; leaf = leaf->Next) {
      records.insert(records.end(), leaf->Items, leaf->Items + leaf->Size);
    }
    std::sort(records.begin(), records.end(), [](TRecord ALeft, TRecord ARight) {
      return CompareText(RecordText(ALeft), RecordText(ARight)) < 0;
    });
    const auto end = std::unique(records.begin(), records.end(), [](TRecord ALeft, TRecord ARight) {
      return RecordText(ALeft) == RecordText(ARight);
    });
    TIndex sorted;
    for (auto it = records.begin(); it != end; ++it) sorted.Append(*it);
    list.Index.Swap(sorted);
  }
  list.Sorted = AValue;
  list.LastValid = false;
  list.RunValid = false;
}

int32_t TStringList::CapacityLimit() const { return FImpl->Limit; }

void TStringList::SetCapacityLimit(int32_t AValue) {
  if (AValue < 0) throw EListError("List capacity limit must not be negative");
  FImpl->Limit = AValue;
}
