/*
 * Keeps records in order in a B+ tree that also counts: leaves hold the records and are linked to
 * their neighbours, while a branch holds for each child its node, the number of records below it
 * and its first record. Positions are found through the counts, texts by bisecting the first
 * records. An insertion works on a path from root to leaf; ReserveSplit allocates beforehand what
 * splitting along that path takes, so that InsertSplitting cannot fail halfway. Nodes do not say
 * what they are: FDepth, the number of branch levels above the leaves, decides each cast.
 */
#include "platform/RecordIndex.h"

#include <algorithm>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/TextCompare.h"

namespace {

// ALevels is the number of branch levels from ANode down to the leaves; a wrong value would delete
// a node as the wrong type.
void Free(TIndexNode* ANode, int ALevels) noexcept {
  if (ANode == nullptr) return;
  if (ALevels == 0) {
    delete static_cast<TIndexLeaf*>(ANode);
    return;
  }
  auto* branch = static_cast<TIndexBranch*>(ANode);
  for (int32_t i = 0; i < branch->Size; ++i) Free(branch->Children[i], ALevels - 1);
  delete branch;
}

// The node must not be empty, since entry 0 is read unchecked.
TRecord FirstOf(const TIndexNode* ANode, bool AIsLeaf) {
  return AIsLeaf ? static_cast<const TIndexLeaf*>(ANode)->Items[0]
                 : static_cast<const TIndexBranch*>(ANode)->Firsts[0];
}

// Adds up the counts of the direct children only, so these must be up to date before a parent
// asks.
int32_t CountOf(const TIndexNode* ANode, bool AIsLeaf) {
  if (AIsLeaf) return ANode->Size;
  const auto* branch = static_cast<const TIndexBranch*>(ANode);
  int32_t count = 0;
  for (int32_t i = 0; i < branch->Size; ++i) count += branch->Counts[i];
  return count;
}

void InsertItem(TIndexLeaf* ALeaf, int32_t AOffset, TRecord ARecord) {
  // Copies from the back because the ranges overlap. The caller makes sure that the leaf has a
  // free place.
  std::copy_backward(ALeaf->Items + AOffset, ALeaf->Items + ALeaf->Size,
                     ALeaf->Items + ALeaf->Size + 1);
  ALeaf->Items[AOffset] = ARecord;
  ++ALeaf->Size;
}

// Makes room at AIndex of ABranch and puts there a child with its count and first entry.
void InsertChild(TIndexBranch* ABranch, int32_t AIndex, TIndexNode* ANode, int32_t ACount,
                 TRecord AFirst) {
  const int32_t size = ABranch->Size;
  std::copy_backward(ABranch->Counts + AIndex, ABranch->Counts + size, ABranch->Counts + size + 1);
  std::copy_backward(ABranch->Children + AIndex, ABranch->Children + size,
                     ABranch->Children + size + 1);
  std::copy_backward(ABranch->Firsts + AIndex, ABranch->Firsts + size, ABranch->Firsts + size + 1);
  ABranch->Counts[AIndex] = ACount;
  ABranch->Children[AIndex] = ANode;
  ABranch->Firsts[AIndex] = AFirst;
  ++ABranch->Size;
}

// Whether the branch at ALevel of APath is the rightmost of its level.
bool IsRightEdge(const TIndexPath& APath, int ALevel) {
  // Only the levels above ALevel matter: each must have taken its last child. The root, at level
  // 0, passes without a test.
  for (int level = 0; level < ALevel; ++level) {
    if (APath.Children[level] != APath.Branches[level]->Size - 1) return false;
  }
  return true;
}

}  // namespace

TRecordIndex::~TRecordIndex() {
  Free(FRoot, FDepth);
  delete FSpareLeaf;
  for (int i = 0; i < FSpareBranchCount; ++i) delete FSpareBranches[i];
}

// The spares change hands with the trees, so each node still has exactly one owner.
void TRecordIndex::Swap(TRecordIndex& AOther) noexcept {
  std::swap(FRoot, AOther.FRoot);
  std::swap(FDepth, AOther.FDepth);
  std::swap(FCount, AOther.FCount);
  std::swap(FSpareLeaf, AOther.FSpareLeaf);
  std::swap(FSpareBranches, AOther.FSpareBranches);
  std::swap(FSpareBranchCount, AOther.FSpareBranchCount);
}

// APosition must be an existing position: nothing on the way down checks it.
TRecord TRecordIndex::At(int32_t APosition) const {
  int32_t offset;
  return LeafAt(APosition, offset)->Items[offset];
}

// Each child passed over takes its count off APosition, and what is left is the offset in the
// leaf. With counts 5, 3 and 4, position 6 leads to the second child with 1 left.
const TIndexLeaf* TRecordIndex::LeafAt(int32_t APosition, int32_t& AOffset) const {
  const TIndexNode* node = FRoot;
  for (int level = 0; level < FDepth; ++level) {
    const auto* branch = static_cast<const TIndexBranch*>(node);
    int32_t child = 0;
    while (APosition >= branch->Counts[child]) APosition -= branch->Counts[child++];
    node = branch->Children[child];
  }
  AOffset = APosition;
  return static_cast<const TIndexLeaf*>(node);
}

// Without a root and with a depth of 0, the result is null.
const TIndexLeaf* TRecordIndex::FirstLeaf() const {
  const TIndexNode* node = FRoot;
  for (int level = 0; level < FDepth; ++level) {
    node = static_cast<const TIndexBranch*>(node)->Children[0];
  }
  return static_cast<const TIndexLeaf*>(node);
}

// Creates the root leaf of an empty index, so that the path has a leaf to insert into.
void TRecordIndex::PathToEnd(TIndexPath& APath) {
  if (FRoot == nullptr) FRoot = new TIndexLeaf;
  TIndexNode* node = FRoot;
  for (int level = 0; level < FDepth; ++level) {
    auto* branch = static_cast<TIndexBranch*>(node);
    APath.Branches[level] = branch;
    APath.Children[level] = branch->Size - 1;
    node = branch->Children[branch->Size - 1];
  }
  APath.Leaf = static_cast<TIndexLeaf*>(node);
  APath.LeafStart = FCount - APath.Leaf->Size;
}

// Needs a root, which it does not create. At each level it takes the last child whose first entry
// is not greater than AText, so among equal entries it goes to the rightmost such child.
void TRecordIndex::PathToText(std::string_view AText, TIndexPath& APath) const {
  TIndexNode* node = FRoot;
  int32_t start = 0;
  for (int level = 0; level < FDepth; ++level) {
    auto* branch = static_cast<TIndexBranch*>(node);
    // Child 0 is never compared, since a text before every first entry belongs there too. The
    // search finds the first greater entry and steps back one: with firsts b, f, m and text g, low
    // ends at 2 and child 1 is taken.
    int32_t low = 1;
    int32_t high = branch->Size;
    while (low < high) {
      const int32_t middle = low + (high - low) / 2;
      // With a branch, unlike the bisections of a leaf: the first entries a descent reads are
      // seldom in the cache, and a guessed way lets the processor fetch the next one meanwhile.
      if (CompareText(RecordText(branch->Firsts[middle]), AText) > 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    const int32_t child = low - 1;
    // The records under the children passed over come before the leaf, so their counts add up to
    // LeafStart.
    for (int32_t i = 0; i < child; ++i) start += branch->Counts[i];
    APath.Branches[level] = branch;
    APath.Children[level] = child;
    node = branch->Children[child];
  }
  APath.Leaf = static_cast<TIndexLeaf*>(node);
  APath.LeafStart = start;
}

// APosition must be below the total count, or the scan runs past the last child. PathToEnd gives
// the path for adding behind the last record.
void TRecordIndex::PathToPosition(int32_t APosition, TIndexPath& APath) const {
  TIndexNode* node = FRoot;
  int32_t start = 0;
  for (int level = 0; level < FDepth; ++level) {
    auto* branch = static_cast<TIndexBranch*>(node);
    int32_t child = 0;
    while (APosition >= start + branch->Counts[child]) start += branch->Counts[child++];
    APath.Branches[level] = branch;
    APath.Children[level] = child;
    node = branch->Children[child];
  }
  APath.Leaf = static_cast<TIndexLeaf*>(node);
  APath.LeafStart = start;
}

// Assumes that the leaf will split. A branch gains a child only when the node below it splits, so
// the count stops at the first branch with room. With two levels, a full lower branch under a root
// with room takes one new branch; if both are full it takes three, the new root included.
void TRecordIndex::ReserveSplit(const TIndexPath& APath) {
  int branches = 0;
  int level = FDepth - 1;
  while (level >= 0 && APath.Branches[level]->Size == kBranchCapacity) {
    ++branches;
    --level;
  }
  if (level < 0) {
    ++branches;  // a new root
    if (FDepth == kMaxIndexDepth) throw EListError("List index out of bounds");
  }
  // Spares left from before are used first. Should an allocation throw, the tree is unchanged and
  // the spares made so far stay for a later split or the destructor.
  if (FSpareLeaf == nullptr) FSpareLeaf = new TIndexLeaf;
  while (FSpareBranchCount < branches) FSpareBranches[FSpareBranchCount++] = new TIndexBranch;
}

// The leaf must be full and ReserveSplit must have run for this same path: nothing is allocated
// here, and the spares are taken without a check.
bool TRecordIndex::InsertSplitting(const TIndexPath& APath, int32_t AOffset,
                                   TRecord ARecord) noexcept {
  ++FCount;
  TIndexLeaf* leaf = APath.Leaf;
  // The new right neighbour of the node at each level, going up while nodes split.
  TIndexNode* sibling = SplitLeaf(APath, AOffset, ARecord);
  TIndexNode* child = leaf;
  bool childIsLeaf = true;
  for (int level = FDepth - 1; level >= 0; --level) {
    TIndexBranch* branch = APath.Branches[level];
    const int32_t index = APath.Children[level];
    // An entry put at the front of a leaf changes the first entry seen from above, so it is
    // refreshed at every level.
    branch->Firsts[index] = FirstOf(child, childIsLeaf);
    if (sibling == nullptr) {
      ++branch->Counts[index];
    } else {
      // The split moved entries to the sibling, so adding one would be wrong and the child is
      // counted anew.
      branch->Counts[index] = CountOf(child, childIsLeaf);
      const TChild entry{sibling, CountOf(sibling, childIsLeaf), FirstOf(sibling, childIsLeaf)};
      // Comes after the child's own entry is settled: AddChild may move that entry to the new
      // branch, where index would no longer find it.
      sibling = AddChild(APath, level, entry);
    }
    child = branch;
    childIsLeaf = false;
  }
  // The old root itself split. Both halves go under a new root, the only way the tree gets deeper;
  // childIsLeaf is still true here when the root was a leaf.
  if (sibling != nullptr) {
    TIndexBranch* root = TakeSpareBranch();
    InsertChild(root, 0, FRoot, CountOf(FRoot, childIsLeaf), FirstOf(FRoot, childIsLeaf));
    InsertChild(root, 1, sibling, CountOf(sibling, childIsLeaf), FirstOf(sibling, childIsLeaf));
    FRoot = root;
    ++FDepth;
  }
  return true;
}

// Compares no text: the record goes behind all others, and keeping the order sorted is up to the
// caller.
void TRecordIndex::Append(TRecord ARecord) {
  TIndexPath path;
  PathToEnd(path);
  Reserve(path);
  Insert(path, path.Leaf->Size, ARecord);
}

// A leaf at the right end of the tree that takes an entry at its end keeps its entries and the
// new leaf starts with that one alone. (Handing entries to a neighbour with room instead would
// keep leaves fuller, but in a walk's sorted insertions, which land side by side, it only put the
// split off by a few insertions and made entries move between leaves more than twice as often:
// 29,000 times against 12,600 for the million-file tree.)
TIndexLeaf* TRecordIndex::SplitLeaf(const TIndexPath& APath, int32_t AOffset,
                                    TRecord ARecord) noexcept {
  TIndexLeaf* leaf = APath.Leaf;
  TIndexLeaf* right = TakeSpareLeaf();
  right->Prev = leaf;
  right->Next = leaf->Next;
  // The old right neighbour must point back to the new leaf, or the chain would differ by
  // direction.
  if (right->Next != nullptr) right->Next->Prev = right;
  leaf->Next = right;
  if (right->Next == nullptr && AOffset == kLeafCapacity) {
    InsertItem(right, 0, ARecord);
    return right;
  }
  constexpr int32_t half = kLeafCapacity / 2;
  std::copy(leaf->Items + half, leaf->Items + kLeafCapacity, right->Items);
  leaf->Size = half;
  right->Size = kLeafCapacity - half;
  // An offset of exactly half goes to the end of the left leaf. If the capacity were 8, offset 4
  // would leave 5 and 4 entries, and offset 6 would become offset 2 on the right.
  if (AOffset <= half) {
    InsertItem(leaf, AOffset, ARecord);
  } else {
    InsertItem(right, AOffset - half, ARecord);
  }
  return right;
}

TIndexBranch* TRecordIndex::AddChild(const TIndexPath& APath, int ALevel,
                                     const TChild& AChild) noexcept {
  TIndexBranch* branch = APath.Branches[ALevel];
  // The new node holds what follows the child that split, so it goes directly after it.
  const int32_t at = APath.Children[ALevel] + 1;
  if (branch->Size < kBranchCapacity) {
    InsertChild(branch, at, AChild.Node, AChild.Count, AChild.First);
    return nullptr;
  }
  TIndexBranch* right = TakeSpareBranch();
  // As with leaves, growth at the right end leaves the full branch whole and starts the new one
  // with a single child, so appending does not leave half-empty branches behind.
  if (at == kBranchCapacity && IsRightEdge(APath, ALevel)) {
    InsertChild(right, 0, AChild.Node, AChild.Count, AChild.First);
    return right;
  }
  constexpr int32_t half = kBranchCapacity / 2;
  std::copy(branch->Counts + half, branch->Counts + kBranchCapacity, right->Counts);
  std::copy(branch->Children + half, branch->Children + kBranchCapacity, right->Children);
  std::copy(branch->Firsts + half, branch->Firsts + kBranchCapacity, right->Firsts);
  branch->Size = half;
  right->Size = kBranchCapacity - half;
  if (at <= half) {
    InsertChild(branch, at, AChild.Node, AChild.Count, AChild.First);
  } else {
    InsertChild(right, at - half, AChild.Node, AChild.Count, AChild.First);
  }
  return right;
}

// There must be a spare. The tree owns it from here on, and the cleared field makes the next
// ReserveSplit allocate another.
TIndexLeaf* TRecordIndex::TakeSpareLeaf() noexcept {
  TIndexLeaf* leaf = FSpareLeaf;
  FSpareLeaf = nullptr;
  leaf->Size = 0;
  leaf->Prev = nullptr;
  leaf->Next = nullptr;
  return leaf;
}

// Resetting Size is enough, since entries from Size on are not read.
TIndexBranch* TRecordIndex::TakeSpareBranch() noexcept {
  TIndexBranch* branch = FSpareBranches[--FSpareBranchCount];
  branch->Size = 0;
  return branch;
}
