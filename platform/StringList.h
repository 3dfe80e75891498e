#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

#include "platform/Exceptions.h"

struct TIndexLeaf;  // a leaf of a list's index of entries (in the list's implementation)

// An ordered list of byte strings, addressed by 32-bit signed positions counted from 0.
//
// Out of sorted mode, Add appends. In sorted mode the list stays in ascending CompareText order:
// Add finds the place by bisection and adds nothing when a byte-identical string is present.
// The strings are kept in large blocks; Strings() hands out views into them. Add costs
// O(log Count()) comparisons at most, and fewer when it lands near the previous one; Strings()
// costs O(log Count()).
class TStringList {
 public:
  class TIterator;

  TStringList();
  ~TStringList();
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  // The number of entries.
  int32_t Count() const;

  // The entry at AIndex, as a view that stays valid until the list next changes (Add, Clear,
  // SetSorted). Raises EListError "List index out of bounds" unless 0 <= AIndex < Count().
  std::string_view Strings(int32_t AIndex) const;
  std::string_view operator[](int32_t AIndex) const { return Strings(AIndex); }

  // Fills AOut with the entries from AIndex on, in order, as Strings gives them, as many as AOut
  // holds and there are, and returns how many it filled. The way to read the list in order:
  // costs O(log Count()) and a few steps an entry. Raises EListError "List index out of bounds"
  // unless 0 <= AIndex <= Count().
  int32_t GetStrings(int32_t AIndex, std::span<std::string_view> AOut) const;

  // Iterators over the entries in order, as GetStrings gives them, so that
  // `for (std::string_view s : list)` reads the whole list: begin() costs O(log Count()), each
  // step a few instructions. They stay valid, as the views do, until the list next changes.
  TIterator begin() const;
  TIterator end() const;

  // Adds AValue and returns its position. In sorted mode, returns the position of the equal
  // entry and adds nothing when AValue is already present. Raises EListError "List index out
  // of bounds" when the list already holds CapacityLimit() entries, and std::bad_alloc when
  // memory runs out; the list is unchanged in both cases.
  int32_t Add(std::string_view AValue);

  // Removes every entry and releases their storage. The sorted mode is kept.
  void Clear();

  // Whether the list is in sorted mode. A new list is not.
  bool Sorted() const;

  // Switches sorted mode. Switching it on sorts the entries present and drops duplicates (their
  // bytes stay allocated until Clear). Raises std::bad_alloc, leaving the list as it was.
  void SetSorted(bool AValue);

  // The most entries the list takes; INT32_MAX unless lowered. Lowering it below Count()
  // removes nothing, it only refuses further growth. A negative limit raises EListError.
  int32_t CapacityLimit() const;
  void SetCapacityLimit(int32_t AValue);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;  // storage blocks and the position index
};

// A forward iterator over a list's entries; each is read as the view Strings gives.
class TStringList::TIterator {
 public:
  using iterator_concept = std::forward_iterator_tag;
  using iterator_category = std::input_iterator_tag;  // what it yields is a view, not a reference
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using reference = std::string_view;
  using pointer = void;

  TIterator() = default;

  std::string_view operator*() const { return FCurrent; }
  TIterator& operator++();
  TIterator operator++(int) {
    TIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const TIterator& ALeft, const TIterator& ARight) {
    return ALeft.FLeaf == ARight.FLeaf && ALeft.FOffset == ARight.FOffset;
  }

 private:
  friend class TStringList;
  TIterator(const TIndexLeaf* ALeaf, int32_t AOffset);

  const TIndexLeaf* FLeaf = nullptr;  // the leaf holding the entry; none past the last entry
  int32_t FOffset = 0;                // the entry's offset in that leaf
  std::string_view FCurrent;          // the entry
};
