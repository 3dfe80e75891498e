#include "platform/StringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <ranges>
#include <set>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <malloc.h>
#endif

#include "platform/Exceptions.h"
#include "platform/TextCompare.h"

// Allocation failures on demand: while armed, the allocation that brings the countdown to zero
// raises std::bad_alloc. Replaces the global allocation functions of this test program.
namespace {
long allocationsBeforeFailure = 0;  // 0: never fail
}  // namespace

void* operator new(std::size_t ASize) {
  if (allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0) throw std::bad_alloc();
  if (void* memory = std::malloc(ASize == 0 ? 1 : ASize)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t ASize) { return ::operator new(ASize); }
void* operator new(std::size_t ASize, std::align_val_t AAlign) {
  if (allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0) throw std::bad_alloc();
  const auto alignment = static_cast<std::size_t>(AAlign);
  const std::size_t size = (ASize + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
  if (void* memory = _aligned_malloc(size, alignment)) return memory;
#else
  if (void* memory = std::aligned_alloc(alignment, size)) return memory;
#endif
  throw std::bad_alloc();
}
// Not inlined, so that the compiler does not take the free() for a mismatch with new.
[[gnu::noinline]] void operator delete(void* AMemory) noexcept { std::free(AMemory); }
void operator delete[](void* AMemory) noexcept { ::operator delete(AMemory); }
void operator delete(void* AMemory, std::size_t) noexcept { ::operator delete(AMemory); }
void operator delete[](void* AMemory, std::size_t) noexcept { ::operator delete(AMemory); }
void operator delete(void* AMemory, std::align_val_t) noexcept {
#if defined(_WIN32)
  _aligned_free(AMemory);
#else
  std::free(AMemory);
#endif
}
void operator delete(void* AMemory, std::size_t, std::align_val_t AAlign) noexcept {
  ::operator delete(AMemory, AAlign);
}

namespace {

std::vector<std::string> Contents(const TStringList& AList) {
  std::vector<std::string> contents;
  for (int32_t i = 0; i < AList.Count(); ++i) contents.emplace_back(AList[i]);
  return contents;
}

void ExpectOutOfBounds(const std::function<void()>& AAction) {
  try {
    AAction();
    ADD_FAILURE() << "no EListError";
  } catch (const EListError& error) {
    EXPECT_STREQ(error.what(), "List index out of bounds");
  }
}

struct TLess {
  bool operator()(const std::string& ALeft, const std::string& ARight) const {
    return CompareText(ALeft, ARight) < 0;
  }
};
using TModel = std::set<std::string, TLess>;

// Paths in the order a directory walk finds them: the files of a directory in random order,
// then its subdirectories depth first, each name 3 to 14 characters of mixed case.
class TWalk {
 public:
  explicit TWalk(uint32_t ASeed) : FRandom(ASeed) {}

  std::vector<std::string> Paths(std::size_t ACount) {
    std::vector<std::string> paths;
    while (paths.size() < ACount) Directory("/w" + std::to_string(paths.size()), 0, ACount, paths);
    return paths;
  }

 private:
  std::string Name() {
    static constexpr std::string_view kLetters = "abcdefghijKLMNOPQRST0123456789._-";
    std::string name(3 + FRandom() % 12, ' ');
    for (char& c : name) c = kLetters[FRandom() % kLetters.size()];
    return name;
  }

  void Directory(const std::string& APath, int ADepth, std::size_t ACount,
                 std::vector<std::string>& APaths) {
    for (int files = 1 + static_cast<int>(FRandom() % 40); files > 0 && APaths.size() < ACount;
         --files) {
      APaths.push_back(APath + "/" + Name());
    }
    if (ADepth == 5) return;
    for (int dirs = static_cast<int>(FRandom() % 5); dirs > 0 && APaths.size() < ACount; --dirs) {
      Directory(APath + "/" + Name(), ADepth + 1, ACount, APaths);
    }
  }

  std::mt19937 FRandom;
};

TEST(StringList, PositionsOutsideTheListRaiseListError) {
  TStringList list;
  for (const int32_t index : {0, -1}) {
    ExpectOutOfBounds([&] { (void)list.Strings(index); });
  }
  list.Add("a");
  list.Add("b");
  list.Add("c");
  for (const int32_t index :
       {-1, 3, 4, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(index);
    ExpectOutOfBounds([&] { (void)list.Strings(index); });
    ExpectOutOfBounds([&] { (void)list[index]; });
  }
  EXPECT_EQ(list[2], "c");
}

TEST(StringList, UnsortedAddAppendsAndKeepsEqualStrings) {
  TStringList list;
  EXPECT_FALSE(list.Sorted());
  const std::vector<std::string> values = {"b", "a", "b", "B", "", "a"};
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(list.Add(values[i]), int32_t(i));
  EXPECT_EQ(Contents(list), values);
}

TEST(StringList, SortedAddInsertsInOrderAndReturnsPositions) {
  struct TStep {
    std::string Value;
    int32_t Position;  // what Add returns
  };
  const TStep steps[] = {
      {"delta", 0},  {"alpha", 0},  {"charlie", 1},
      {"bravo", 1},  {"echo", 4},   {"charlie", 2},  // present: not added, its position returned
      {"readme", 5}, {"README", 5}, {"ReadMe", 6},
      {"Bravo", 1},  {"readme", 8}, {"", 0},
  };
  TStringList list;
  list.SetSorted(true);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Value);
    EXPECT_EQ(list.Add(step.Value), step.Position);
  }
  // Case twins both stay, side by side, upper case first.
  const std::vector<std::string> expected = {"",      "alpha", "Bravo",  "bravo",  "charlie",
                                             "delta", "echo",  "README", "ReadMe", "readme"};
  EXPECT_EQ(Contents(list), expected);
}

TEST(StringList, SwitchingSortedOnSortsAndDropsDuplicates) {
  TStringList list;
  for (const char* value : {"b", "a", "B", "a", "c", "b"}) list.Add(value);
  list.SetSorted(true);
  EXPECT_TRUE(list.Sorted());
  EXPECT_EQ(Contents(list), (std::vector<std::string>{"a", "B", "b", "c"}));
  EXPECT_EQ(list.Add("A"), 0);
  EXPECT_EQ(list.Add("b"), 3);

  list.SetSorted(false);
  EXPECT_EQ(list.Add("a"), 5);
  list.SetSorted(true);
  EXPECT_EQ(Contents(list), (std::vector<std::string>{"A", "a", "B", "b", "c"}));
}

TEST(StringList, ClearEmptiesAndKeepsTheMode) {
  TStringList list;
  list.SetSorted(true);
  for (const std::string& path : TWalk(1).Paths(5000)) list.Add(path);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Sorted());
  ExpectOutOfBounds([&] { (void)list[0]; });
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("a"), 0);
  EXPECT_EQ(Contents(list), (std::vector<std::string>{"a", "b"}));
}

TEST(StringList, KeepsItsOwnCopyOfAnyBytesOfAnyLength) {
  std::vector<std::string> values;
  for (const std::size_t length : {0, 1, 127, 128, 16383, 16384, 70000, 300000}) {
    std::string value(length, '\0');
    for (std::size_t i = 0; i < length; ++i) value[i] = static_cast<char>(i * 131 + length);
    values.push_back(value);
  }
  TStringList list;
  std::vector<std::string_view> views;
  for (const std::string& value : values) {
    std::string scratch = value;
    views.push_back(list[list.Add(scratch)]);
    std::fill(scratch.begin(), scratch.end(), 'x');
  }
  // Reading other entries leaves a view as it was.
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(list[int32_t(i)], values[i]) << i;
    EXPECT_EQ(views[i], values[i]) << i;
  }
}

TEST(StringList, CapacityLimitRefusesGrowthAndLeavesTheListUnchanged) {
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted);
    TStringList list;
    EXPECT_EQ(list.CapacityLimit(), std::numeric_limits<int32_t>::max());
    list.SetSorted(sorted);
    list.SetCapacityLimit(3);
    for (const char* value : {"c", "a", "b"}) list.Add(value);
    const std::vector<std::string> before = Contents(list);
    ExpectOutOfBounds([&] { list.Add("d"); });
    EXPECT_EQ(Contents(list), before);
    if (sorted) {
      EXPECT_EQ(list.Add("b"), 1);  // present: nothing to grow
    }
    list.SetCapacityLimit(1);
    EXPECT_EQ(Contents(list), before);
    ExpectOutOfBounds([&] { list.Add("e"); });
    list.SetCapacityLimit(4);
    EXPECT_EQ(list.Add("d"), 3);
  }
  TStringList list;
  EXPECT_THROW(list.SetCapacityLimit(-1), EListError);
}

// Every allocation that Add and SetSorted make, failed in turn: each failure leaves the list
// as it was, and the list goes on working. Short paths, and megabytes of long strings that make
// the list's storage grow to its largest blocks.
TEST(StringList, FailedAllocationLeavesTheListUnchanged) {
  const std::vector<std::string> paths = TWalk(2).Paths(12000);
  const std::vector<std::string> longStrings = [] {
    std::vector<std::string> result;
    for (int i = 0; i < 4000; ++i) {
      result.push_back(std::to_string(i * 7919 % 4000) + std::string(1500, 'v'));
    }
    return result;
  }();
  for (const bool sorted : {false, true}) {
    for (const std::vector<std::string>* values : {&paths, &longStrings}) {
      SCOPED_TRACE(std::to_string(sorted) + (values == &paths ? " paths" : " long strings"));
      TStringList list;
      list.SetSorted(sorted);
      std::vector<std::string> expected;
      int failures = 0;
      for (const std::string& path : *values) {
        for (long failAt = 1;; ++failAt) {
          allocationsBeforeFailure = failAt;
          try {
            const int32_t position = list.Add(path);
            allocationsBeforeFailure = 0;
            const auto at = expected.begin() + position;
            if (at == expected.end() || *at != path) expected.insert(at, path);
            break;
          } catch (const std::bad_alloc&) {
            allocationsBeforeFailure = 0;
            ++failures;
            ASSERT_EQ(list.Count(), int32_t(expected.size()));
            if (failures % 16 == 0) {
              ASSERT_EQ(Contents(list), expected);
            }
          }
        }
      }
      EXPECT_GT(failures, values == &paths ? 100 : 20);
      ASSERT_EQ(Contents(list), expected);
    }
  }

  const std::vector<std::string> some(paths.begin(), paths.begin() + 3000);
  TStringList list;
  for (const std::string& path : some) list.Add(path);
  list.Add(some[0]);
  for (long failAt = 1;; ++failAt) {
    allocationsBeforeFailure = failAt;
    try {
      list.SetSorted(true);
      allocationsBeforeFailure = 0;
      break;
    } catch (const std::bad_alloc&) {
      allocationsBeforeFailure = 0;
      ASSERT_FALSE(list.Sorted());
      std::vector<std::string> expected = some;
      expected.push_back(some[0]);
      ASSERT_EQ(Contents(list), expected);
    }
  }
  const TModel model(some.begin(), some.end());
  EXPECT_EQ(Contents(list), std::vector<std::string>(model.begin(), model.end()));
}

// The sorted list against an ordered set, through insertion patterns that split leaves and
// branches in the middle and at both ends: a directory walk with duplicates and case twins,
// an ascending run after everything, a descending run into one gap, and random strings.
TEST(StringList, SortedListMatchesAnOrderedSet) {
  std::mt19937 random(3);
  const std::vector<std::string> walk = TWalk(4).Paths(120000);
  std::vector<std::string> values;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    values.push_back(walk[i]);
    if (i % 10 == 9) values.push_back(walk[random() % i]);
    if (i % 20 == 19) {
      std::string twin = walk[i - 1 - random() % 8];
      for (char& c : twin) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      values.push_back(twin);
    }
  }
  for (int i = 0; i < 20000; ++i) values.push_back("~end/" + std::to_string(1000000 + i));
  for (int i = 20000; i > 0; --i) values.push_back("/w0/gap/" + std::to_string(1000000 + i));
  for (int i = 0; i < 20000; ++i) {
    std::string value(1 + random() % 6, ' ');
    for (char& c : value) c = "aAbB/.\xC3\xA9"[random() % 8];
    values.push_back(value);
  }

  TStringList list;
  list.SetSorted(true);
  TModel model;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& value = values[i];
    model.insert(value);
    const int32_t position = list.Add(value);
    ASSERT_EQ(list.Count(), int32_t(model.size())) << value;
    ASSERT_EQ(list[position], value);
    if (i % 40000 == 0 || i + 1 == values.size()) {
      ASSERT_EQ(Contents(list), std::vector<std::string>(model.begin(), model.end())) << i;
    }
  }
}

// Reading in blocks gives what Strings gives, across the leaves of a sorted and an unsorted
// list, from any position, up to the end.
TEST(StringList, GetStringsReadsInOrder) {
  const std::vector<std::string> paths = TWalk(6).Paths(3000);
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted);
    TStringList list;
    list.SetSorted(sorted);
    for (const std::string& path : paths) list.Add(path);
    const std::vector<std::string> expected = Contents(list);
    for (const std::size_t block : {1u, 7u, 128u, 1000u, 5000u}) {
      std::vector<std::string_view> views(block);
      std::vector<std::string> read;
      for (int32_t at = 0;;) {
        const int32_t got = list.GetStrings(at, views);
        ASSERT_EQ(got, std::min<int32_t>(int32_t(block), list.Count() - at));
        if (got == 0) break;
        read.insert(read.end(), views.begin(), views.begin() + got);
        at += got;
      }
      EXPECT_EQ(read, expected) << block;
    }
    std::string_view one[1];
    EXPECT_EQ(list.GetStrings(list.Count() - 1, one), 1);
    EXPECT_EQ(one[0], expected.back());
    EXPECT_EQ(list.GetStrings(1234, {}), 0);
    for (const int32_t index : {-1, list.Count() + 1, std::numeric_limits<int32_t>::min()}) {
      ExpectOutOfBounds([&] { list.GetStrings(index, one); });
    }
  }
  TStringList empty;
  std::string_view one[1];
  EXPECT_EQ(empty.GetStrings(0, one), 0);
  ExpectOutOfBounds([&] { empty.GetStrings(1, one); });
}

// Iterating gives what Strings gives, in order, across the leaves of a sorted and an unsorted
// list, and nothing for an empty one, new or cleared.
TEST(StringList, IteratorsReadInOrder) {
  static_assert(std::forward_iterator<TStringList::TIterator>);
  static_assert(std::ranges::forward_range<const TStringList&>);
  const std::vector<std::string> paths = TWalk(7).Paths(3000);
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted);
    TStringList list;
    EXPECT_EQ(list.begin(), list.end());
    list.SetSorted(sorted);
    for (const std::string& path : paths) list.Add(path);
    std::vector<std::string> read;
    for (const std::string_view path : list) read.emplace_back(path);
    EXPECT_EQ(read, Contents(list));
    EXPECT_EQ(std::distance(list.begin(), list.end()), list.Count());

    auto it = list.begin();
    const auto first = it++;
    EXPECT_EQ(*first, list[0]);
    EXPECT_EQ(*it, list[1]);
    EXPECT_NE(first, it);
    EXPECT_EQ(++TStringList::TIterator(first), it);

    list.Clear();
    EXPECT_EQ(list.begin(), list.end());
    list.Add("only");
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), std::vector<std::string>{"only"});
  }
}

// Sequences where a string shares bytes with the entries of the directory just added to and
// differs from them first after those: a string that ends inside a character those entries go
// on with ("\xC3" alone is a byte of its own, which sorts after "\xC3\xA9"), or that ends after
// an ASCII byte, or goes on with a byte that is or is not ASCII. Every Add against an ordered set.
TEST(StringList, SortedAddPlacesStringsThatEndWhereTheLastDirectoryGoesOn) {
  const std::vector<std::vector<std::string>> sequences = {
      {"q", "s", "r/\xC3\xA9/f", "r/\xC3", "r/\xC3\xA9/g", "r/\xC3\x89"},
      {"q", "s", "r/\xC3\xA9/f", "r/", "r", "r/\xC3\xA8", "r/\xC3z"},
      {"q", "s", "r/ab/f", "r/a", "r/A", "r/abc", "r/aB/g", "r/a\xC3\xA9", "r/ab/e"},
      {"q", "s", "r/\xE2\x84\xAA/f", "r/\xE2\x84", "r/k", "r/K/f", "r/\xE2"},
  };
  for (const std::vector<std::string>& sequence : sequences) {
    TStringList list;
    list.SetSorted(true);
    TModel model;
    for (const std::string& value : sequence) {
      model.insert(value);
      const int32_t position = list.Add(value);
      ASSERT_EQ(position, std::distance(model.begin(), model.find(value))) << value;
    }
    EXPECT_EQ(Contents(list), std::vector<std::string>(model.begin(), model.end()));
  }
}

// Sorted insertion in walk order through trees whose names trip comparisons that start after
// what paths share: directories that differ only in case or in a letter outside ASCII, names that
// begin other names, files named as directories, invalid bytes, either separator; and now and
// then a path met before. Every Add is checked against an ordered set.
TEST(StringList, SortedWalksOfLookAlikeNamesMatchAnOrderedSet) {
  static const char* const kPieces[] = {
      "a",        "A",        "b",    "B",    "ab",  "aB", "a.", "k", "\xE2\x84\xAA",
      "\xC3\xA9", "\xC3\x89", "\xC3", "\xA9", "\xff"};
  std::mt19937 random(11);
  auto name = [&] {
    std::string result;
    for (int pieces = 1 + static_cast<int>(random() % 3); pieces > 0; --pieces) {
      result += kPieces[random() % std::size(kPieces)];
    }
    return result;
  };
  // A file named as the beginning of a directory's name, and that directory's twin that differs
  // in the case of a letter outside ASCII.
  const std::vector<std::string> twins = {"r/a",           "r/a\xC3\xA9/b", "r/a\xC3\xA9/c",
                                          "r/a\xC3\x89/d", "r/a\xC3\x89/a", "r/a\xC3\xA9"};
  TStringList twinList;
  twinList.SetSorted(true);
  for (const std::string& path : twins) twinList.Add(path);
  const TModel twinModel(twins.begin(), twins.end());
  EXPECT_EQ(Contents(twinList), std::vector<std::string>(twinModel.begin(), twinModel.end()));

  for (const char separator : {'/', '\\'}) {
    SCOPED_TRACE(separator);
    std::vector<std::string> paths;
    std::function<void(const std::string&, int)> walk = [&](const std::string& ADir, int ADepth) {
      std::set<std::string> names;  // a directory's names are distinct
      // Now and then a directory of more files than a leaf of the list holds.
      const int files = static_cast<int>(random() % 10 == 0 ? 150 + random() % 100 : random() % 13);
      while (names.size() < static_cast<std::size_t>(files)) names.insert(name());
      std::vector<std::string> listed(names.begin(), names.end());  // in no particular order
      std::shuffle(listed.begin(), listed.end(), random);
      for (const std::string& file : listed) paths.push_back(ADir + file);
      if (ADepth == 4) return;
      for (int dirs = static_cast<int>(random() % 6); dirs > 0; --dirs) {
        walk(ADir + name() + separator, ADepth + 1);
      }
    };
    for (int top = 0; top < 10; ++top) walk(std::string("r") + separator, 0);
    TStringList list;
    list.SetSorted(true);
    TModel model;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string& value = i % 17 == 16 ? paths[random() % i] : paths[i];
      model.insert(value);
      const int32_t position = list.Add(value);
      ASSERT_EQ(list.Count(), int32_t(model.size())) << value;
      ASSERT_EQ(position, std::distance(model.begin(), model.find(value))) << value;
    }
    EXPECT_GT(model.size(), 10000u);
    EXPECT_EQ(Contents(list), std::vector<std::string>(model.begin(), model.end()));
  }
}

// Sorted insertion in walk order where names are told apart only after their first eight bytes,
// or by a byte outside ASCII among them (U+0130 and U+212A, which lower-case to ASCII letters,
// among others), or are short enough to end there, or hold a NUL byte; in directories of one to
// several hundred files, so that the files of one directory fill and split leaves, with
// subdirectories whose names are shorter and longer than eight bytes. Every Add is checked
// against an ordered set.
TEST(StringList, SortedWalksOfNamesAlikeInTheirFirstBytesMatchAnOrderedSet) {
  static const char* const kStarts[] = {
      "",  "abcdefgh", "ABCDEFGH",     "abcdefg",    "abc",        "\xC4\xB0",       "i",
      "I", "k",        "\xE2\x84\xAA", "ab\xC3\xA9", "aB\xC3\x89", "abcdefg\xC3\xA9"};
  static const char* const kEnds[] = {"",     "a",        "B",        "0",   "_",
                                      ".txt", "\xC3\xA9", "\xC4\xB0", "\xFF"};
  std::mt19937 random(17);
  auto name = [&] {
    std::string result = kStarts[random() % std::size(kStarts)];
    for (int pieces = static_cast<int>(random() % 4); pieces > 0; --pieces) {
      result += kEnds[random() % std::size(kEnds)];
    }
    if (random() % 40 == 0) result.insert(result.size() / 2, 1, '\0');
    return result.empty() ? std::string("e") : result;
  };
  std::vector<std::string> paths;
  std::function<void(const std::string&, int)> walk = [&](const std::string& ADir, int ADepth) {
    std::set<std::string> names;  // a directory's names are distinct
    const std::size_t files = random() % 8 == 0 ? 60 + random() % 300 : random() % 20;
    for (int tries = 0; names.size() < files && tries < 4000; ++tries) names.insert(name());
    std::vector<std::string> listed(names.begin(), names.end());  // in no particular order
    std::shuffle(listed.begin(), listed.end(), random);
    for (const std::string& file : listed) paths.push_back(ADir + file);
    if (ADepth == 4) return;
    for (int dirs = static_cast<int>(random() % 5); dirs > 0; --dirs) {
      walk(ADir + name() + "/", ADepth + 1);
    }
  };
  for (int top = 0; top < 12; ++top) walk("/t" + std::to_string(top) + "/", 0);
  TStringList list;
  list.SetSorted(true);
  std::vector<std::string> model;  // in order, so that a position is found by bisection
  for (const std::string& value : paths) {
    const auto at = std::lower_bound(model.begin(), model.end(), value, TLess());
    const auto expected = static_cast<int32_t>(at - model.begin());
    if (at == model.end() || *at != value) model.insert(at, value);
    ASSERT_EQ(list.Add(value), expected) << value;
    ASSERT_EQ(list.Count(), int32_t(model.size())) << value;
  }
  EXPECT_GT(model.size(), 10000u);
  EXPECT_EQ(Contents(list), model);
}

TEST(StringList, ManyAppendsKeepTheirOrder) {
  const std::vector<std::string> paths = TWalk(5).Paths(150000);
  TStringList list;
  for (std::size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(list.Add(paths[i]), int32_t(i));
  EXPECT_EQ(Contents(list), paths);
  list.SetSorted(true);
  const TModel model(paths.begin(), paths.end());
  EXPECT_EQ(Contents(list), std::vector<std::string>(model.begin(), model.end()));
}

}  // namespace
