#include "platform/FindFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <climits>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/AttributeMask.h"
#include "platform/Path.h"
#include "platform/WalkContext.h"
#include "platform/WalkPlan.h"
#include "tests/support/FakeSysCalls.h"
#include "tests/support/TempTree.h"

namespace {

struct TEntry {
  std::string Name;
  uint8_t Attr;
  bool operator==(const TEntry&) const = default;
};

// What one listing gave: FindFirst's result, the entries, and the result that ended it.
struct TListed {
  int First = 0;
  std::vector<TEntry> Entries;
  int Last = 0;
};

// Without a context, the system calls go through ACalls (nullptr: the real ones).
TListed List(TSearchContext* AContext, const std::string& APattern, uint8_t AMask = faAnyFile,
             TSysCalls* ACalls = nullptr) {
  TSearchRec rec;
  TListed result;
  int found = AContext != nullptr ? FindFirst(*AContext, APattern, AMask, rec)
                                  : FindFirst(APattern, AMask, rec, ACalls);
  result.First = found;
  while (found == 0) {
    result.Entries.push_back({std::string(rec.Name), rec.Attr});
    found = FindNext(rec);
  }
  result.Last = found;
  FindClose(rec);
  return result;
}

std::vector<std::string> NamesOf(const std::vector<TEntry>& AEntries) {
  std::vector<std::string> names;
  for (const TEntry& entry : AEntries) names.push_back(entry.Name);
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> ANames) {
  std::sort(ANames.begin(), ANames.end());
  return ANames;
}

// The names of a directory in the system's order, "." and ".." included, read with readdir.
std::vector<std::string> ReadDirOrder(const std::string& APath, bool* ATypesKnown = nullptr) {
  std::vector<std::string> names;
  DIR* dir = opendir(APath.c_str());
  if (dir == nullptr) return names;
  if (ATypesKnown != nullptr) *ATypesKnown = true;
  while (dirent* entry = readdir(dir)) {
    names.emplace_back(entry->d_name);
    if (ATypesKnown != nullptr && entry->d_type == DT_UNKNOWN) *ATypesKnown = false;
  }
  closedir(dir);
  return names;
}

// A fixture tree of every kind of entry, in a fresh temporary folder.
class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FTree.File("a.txt");
    FTree.File("b.md");
    FTree.File(".hidden");
    FTree.File("...");
    FTree.Dir("sub");
    FTree.File("sub/inner.txt");
    FTree.Dir(".hdir");
    FTree.File(".hdir/secret.txt");
    FTree.Link("dirlink", "sub");
    FTree.Link("filelink", "a.txt");
    FTree.Link("dangling", "nowhere");
  }

  std::string Root() const { return FTree.Root() + "/"; }

  TTempTree FTree;
};

// The same, with the system calls going through a fake.
class FindFileFaultTest : public FindFileTest {
 protected:
  // A listing without a context, through the fake.
  TListed Plain(const std::string& APattern, uint8_t AMask = faAnyFile) {
    return List(nullptr, APattern, AMask, &FFake);
  }
  // The directory ARelative of the tree ("": its root) as the fake names it.
  std::string Dir(const std::string& ARelative = "") const {
    return NormalPath(Root() + ARelative);
  }
  // The counts of the fake so far.
  TCallCounts Counts() const { return FFake.Counts(); }
  // Counts, numbering on each directory and faults start again.
  void Restart() {
    FFake.ClearFaults();
    FFake.ResetCounts();
  }

  TFakeSysCalls FFake;
};

const std::map<std::string, uint8_t> kFixtureAttrs = {
    {".", faDirectory},    {"..", faDirectory},
    {"a.txt", 0},          {"b.md", 0},
    {".hidden", faHidden}, {"...", faHidden},
    {"sub", faDirectory},  {".hdir", faDirectory | faHidden},
    {"dirlink", 0},  // a link to a directory is no directory
    {"filelink", 0},       {"dangling", 0},
};

void ExpectFixtureAttrs(const TListed& AListed) {
  EXPECT_EQ(AListed.Entries.size(), kFixtureAttrs.size());
  for (const TEntry& entry : AListed.Entries) {
    const auto expected = kFixtureAttrs.find(entry.Name);
    ASSERT_NE(expected, kFixtureAttrs.end()) << entry.Name;
    EXPECT_EQ(entry.Attr, expected->second) << entry.Name;
  }
}

TEST_F(FindFileTest, ListsEveryEntryInTheDirectorysOrder) {
  const std::vector<std::string> order = ReadDirOrder(FTree.Root());
  ASSERT_EQ(order.size(), kFixtureAttrs.size());
  TSearchContext context;
  for (const char* pattern : {"*", "*.*"}) {
    const TListed plain = List(nullptr, Root() + pattern);
    EXPECT_EQ(plain.First, 0);
    EXPECT_EQ(plain.Last, -ENOENT);
    EXPECT_EQ(NamesOf(plain.Entries), order) << pattern;
    EXPECT_EQ(NamesOf(List(&context, Root() + pattern).Entries), order) << pattern;
  }
}

TEST_F(FindFileTest, AttributesTellDirectoriesHiddenNamesAndLinks) {
  TSearchContext context;
  ExpectFixtureAttrs(List(nullptr, Root() + "*"));
  ExpectFixtureAttrs(List(&context, Root() + "*"));
}

TEST_F(FindFileFaultTest, UnknownEntryTypesAreLookedUpOneByOne) {
  bool typesKnown = false;
  ReadDirOrder(FTree.Root(), &typesKnown);
  if (typesKnown) {
    ExpectFixtureAttrs(Plain(Root() + "*"));
    EXPECT_EQ(Counts().FStatAt, 0);  // the system gave every type
  }

  FFake.UnknownTypes = true;
  Restart();
  ExpectFixtureAttrs(Plain(Root() + "*"));
  EXPECT_EQ(Counts().FStatAt, static_cast<int>(kFixtureAttrs.size()));

  // Without a context, only the entries whose names match are looked up.
  Restart();
  EXPECT_EQ(NamesOf(Plain(Root() + "*.txt").Entries), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Counts().FStatAt, 1);

  // An entry removed between the read and its lookup is left out; the listing goes on.
  Restart();
  FFake.Fail(TCallKind::kFStatAt, Dir(), 1, -ENOENT);
  const TListed listed = Plain(Root() + "*");
  EXPECT_EQ(listed.Entries.size(), kFixtureAttrs.size() - 1);
  EXPECT_EQ(listed.Last, -ENOENT);

  // Any other failure of the lookup ends the listing with its error.
  Restart();
  FFake.Fail(TCallKind::kFStatAt, Dir(), 3, -EIO);
  const TListed failed = Plain(Root() + "*");
  EXPECT_EQ(failed.Entries.size(), 2u);
  EXPECT_EQ(failed.Last, -EIO);
}

TEST_F(FindFileTest, MaskAdmitsByHiddenSystemAndDirectoryBits) {
  const std::vector<std::string> plainFiles = {"a.txt", "b.md", "dangling", "dirlink", "filelink"};
  auto with = [](std::vector<std::string> AList, std::vector<std::string> AMore) {
    AList.insert(AList.end(), AMore.begin(), AMore.end());
    return Sorted(AList);
  };
  struct TRow {
    uint8_t Mask;
    std::vector<std::string> Expected;
  };
  const std::vector<TRow> rows = {
      {faAnyFile, with(plainFiles, {".", "..", "...", ".hdir", ".hidden", "sub"})},
      {faDirectory, with(plainFiles, {".", "..", "sub"})},
      {0, Sorted(plainFiles)},
      {faReadOnly | faArchive, Sorted(plainFiles)},
      {faHidden, with(plainFiles, {"...", ".hidden"})},
      {faHidden | faDirectory, with(plainFiles, {".", "..", "...", ".hdir", ".hidden", "sub"})},
      {faSysFile | faVolumeID, Sorted(plainFiles)},
  };
  TSearchContext context;
  for (const TRow& row : rows) {
    EXPECT_EQ(Sorted(NamesOf(List(nullptr, Root() + "*", row.Mask).Entries)), row.Expected)
        << "mask " << int(row.Mask);
    EXPECT_EQ(Sorted(NamesOf(List(&context, Root() + "*", row.Mask).Entries)), row.Expected)
        << "mask " << int(row.Mask) << " in a context";
  }
  for (const TRow& row : rows) {
    for (const auto& [name, attr] : kFixtureAttrs) {
      const bool admitted = std::count(row.Expected.begin(), row.Expected.end(), name) != 0;
      EXPECT_EQ(MaskAdmits(row.Mask, attr), admitted) << name << " mask " << int(row.Mask);
    }
  }
}

TEST_F(FindFileTest, ResultCodes) {
  struct TRow {
    std::string Pattern;
    int First;           // without a context
    int FirstInContext;  // in a context whose first directory is the root of the fixture
  };
  const std::vector<TRow> rows = {
      {Root() + "missing/*", -ENOENT, -ENOENT},    // no such directory
      {Root() + "a.txt/*", -ENOTDIR, -ENOTDIR},    // a file as directory
      {Root() + "*.none", -ENOENT, -ENOENT},       // nothing matches
      {Root(), -ENOENT, -ENOENT},                  // an empty name pattern matches nothing
      {Root() + "sub/*/x", -ENOENT, -ENOENT},      // a "*" in the directory part is a name
      {Root() + "dangling/*", -ENOENT, -ENOTDIR},  // a dangling link: followed, or not at all
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(List(nullptr, row.Pattern).First, row.First) << row.Pattern;
    TSearchContext context;
    EXPECT_EQ(List(&context, Root() + "*").First, 0);
    EXPECT_EQ(List(&context, row.Pattern).First, row.FirstInContext) << row.Pattern;
  }

  TSearchRec rec;
  ASSERT_EQ(FindFirst(Root() + "a.txt", faAnyFile, rec), 0);
  EXPECT_EQ(rec.Name, "a.txt");
  EXPECT_EQ(FindNext(rec), -ENOENT);
  EXPECT_EQ(FindNext(rec), -ENOENT);  // still ended
  FindClose(rec);
  FindClose(rec);                     // twice is safe
  EXPECT_EQ(FindNext(rec), -ENOENT);  // and a closed record has nothing
  EXPECT_EQ(FindFirst(Root() + "missing/*", faAnyFile, rec), -ENOENT);
  FindClose(rec);
  FindClose(rec);
}

TEST_F(FindFileTest, LinksAreFollowedOnlyToTheFirstDirectoryOfAContext) {
  const std::vector<std::string> inSub = {".", "..", "inner.txt"};
  // Without a context, and as a context's first directory, a link to a directory is followed.
  EXPECT_EQ(Sorted(NamesOf(List(nullptr, Root() + "dirlink/*").Entries)), inSub);
  TSearchContext context;
  EXPECT_EQ(Sorted(NamesOf(List(&context, Root() + "dirlink/*").Entries)), inSub);
  // Below a context's first directory, a link is never entered.
  TSearchContext walk;
  EXPECT_EQ(List(&walk, Root() + "*").First, 0);
  EXPECT_EQ(Sorted(NamesOf(List(&walk, Root() + "sub/*").Entries)), inSub);
  EXPECT_EQ(List(&walk, Root() + "dirlink/*").First, -ENOTDIR);
  EXPECT_EQ(List(&walk, Root() + "dirlink/").First, -ENOTDIR);
}

TEST_F(FindFileTest, PatternWithoutSeparatorListsTheCurrentDirectory) {
  const int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(previous, 0);
  ASSERT_EQ(chdir(FTree.Root().c_str()), 0);
  const TListed plain = List(nullptr, "*.txt");
  TSearchContext context;
  const TListed inContext = List(&context, "*.txt");
  const TListed below = List(&context, "sub/*.txt");
  EXPECT_EQ(fchdir(previous), 0);
  close(previous);
  EXPECT_EQ(NamesOf(plain.Entries), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(NamesOf(inContext.Entries), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(NamesOf(below.Entries), std::vector<std::string>{"inner.txt"});

  struct TRow {
    const char* Pattern;
    std::size_t Start;
  };
  const TRow rows[] = {{"", 0}, {"*.txt", 0}, {"/", 1}, {"/x", 1}, {"a/b*", 2}, {"a//b/", 5}};
  for (const TRow& row : rows) EXPECT_EQ(NamePatternStart(row.Pattern), row.Start) << row.Pattern;
}

TEST_F(FindFileFaultTest, TheListingThatFollowsIsServedFromTheRecord) {
  TSearchContext context(TRecording::kAllEntries, &FFake);
  const TListed files = List(&context, Root() + "*.txt");
  EXPECT_EQ(NamesOf(files.Entries), std::vector<std::string>{"a.txt"});
  EXPECT_GT(Counts().GetDents64, 0);

  // The walk's second listing of the same directory: no system call at all.
  Restart();
  const TListed dirs = List(&context, Root() + "*.*", faDirectory);
  EXPECT_EQ(Counts().DirectoryCalls(), 0);
  EXPECT_EQ(dirs.Entries, Plain(Root() + "*.*", faDirectory).Entries);

  // The record served one listing: the next one reads the directory again.
  Restart();
  const TListed again = List(&context, Root() + "*.*", faDirectory);
  EXPECT_GT(Counts().GetDents64, 0);
  EXPECT_EQ(again.Entries, dirs.Entries);

  // Another directory is read from the system, and so is the first after it.
  Restart();
  EXPECT_EQ(NamesOf(List(&context, Root() + "sub/*.txt").Entries),
            std::vector<std::string>{"inner.txt"});
  EXPECT_GT(Counts().GetDents64, 0);
  Restart();
  EXPECT_EQ(List(&context, Root() + "*.*", faDirectory).Entries, dirs.Entries);
  EXPECT_GT(Counts().GetDents64, 0);

  // A listing closed before its end leaves no record.
  {
    TSearchRec rec;
    ASSERT_EQ(FindFirst(context, Root() + "*", faAnyFile, rec), 0);
    FindClose(rec);
  }
  Restart();
  EXPECT_EQ(List(&context, Root() + "*").Entries.size(), kFixtureAttrs.size());
  EXPECT_GT(Counts().GetDents64, 0);
}

TEST_F(FindFileFaultTest, AContextRecordingDirectoriesServesThemAlone) {
  for (const bool unknownTypes : {false, true}) {
    SCOPED_TRACE(unknownTypes ? "types unknown" : "types known");
    FFake.UnknownTypes = unknownTypes;
    std::vector<TEntry> directories;  // of every entry the mask admits, those with faDirectory
    for (const TEntry& entry : Plain(Root() + "*", faAnyFile).Entries) {
      if ((entry.Attr & faDirectory) != 0) directories.push_back(entry);
    }
    ASSERT_EQ(directories.size(), 4u);  // ".", "..", "sub", ".hdir"

    TSearchContext context(TRecording::kDirectories, &FFake);
    EXPECT_EQ(NamesOf(List(&context, Root() + "*.txt").Entries), std::vector<std::string>{"a.txt"});
    Restart();
    EXPECT_EQ(List(&context, Root() + "*", faAnyFile).Entries, directories);
    EXPECT_EQ(Counts().DirectoryCalls(), 0);

    // The walk's second listing: the directories it admits, the hidden one left out.
    List(&context, Root() + "*.txt");
    Restart();
    std::vector<TEntry> visible = directories;
    std::erase_if(visible, [](const TEntry& AEntry) { return AEntry.Name == ".hdir"; });
    EXPECT_EQ(List(&context, Root() + "*.*", faDirectory).Entries, visible);
    EXPECT_EQ(Counts().GetDents64, 0);

    // A listing whose mask admits no directory is no such listing: it reads the system.
    List(&context, Root() + "*.txt");
    Restart();
    EXPECT_EQ(NamesOf(List(&context, Root() + "*", 0).Entries),
              NamesOf(Plain(Root() + "*", 0).Entries));
    EXPECT_GT(Counts().GetDents64, 0);
  }
}

TEST_F(FindFileFaultTest, InterruptedCallsAreRetriedAndLoseNothing) {
  for (int i = 0; i < 40; ++i) FTree.File("file-" + std::to_string(i) + ".txt");
  const std::vector<TEntry> expected = Plain(Root() + "*").Entries;
  ASSERT_EQ(expected.size(), kFixtureAttrs.size() + 40);

  // Every other call of each kind on each directory, the first one included.
  FFake.Hook = [](const TCall& ACall) {
    const bool interruptible = ACall.Kind == TCallKind::kOpenAt ||
                               ACall.Kind == TCallKind::kGetDents64 ||
                               ACall.Kind == TCallKind::kFStatAt;
    return interruptible && ACall.Nth % 2 == 1 ? -EINTR : 0;
  };
  FFake.UnknownTypes = true;
  FFake.ReadSize = 512;
  TSearchContext context(TRecording::kAllEntries, &FFake);
  const TListed plain = Plain(Root() + "*");
  const TListed inContext = List(&context, Root() + "*");
  EXPECT_EQ(plain.First, 0);
  EXPECT_EQ(plain.Last, -ENOENT);
  EXPECT_EQ(plain.Entries, expected);
  EXPECT_EQ(inContext.Entries, expected);
  EXPECT_EQ(List(&context, Root() + "*").Entries, expected);  // from the record
  EXPECT_GT(Counts().GetDents64, 8);
}

TEST_F(FindFileFaultTest, AFailedReadEndsTheListingAfterTheEntriesBeforeIt) {
  for (int i = 0; i < 40; ++i) FTree.File("file-" + std::to_string(i) + ".txt");
  const std::vector<TEntry> all = Plain(Root() + "*").Entries;
  FFake.ReadSize = 512;
  for (const int error : {-EIO, -ENOMEM}) {
    Restart();
    FFake.Fail(TCallKind::kGetDents64, Dir(), 3, error);
    TSearchContext context(TRecording::kAllEntries, &FFake);
    TSearchRec rec;
    int found = FindFirst(context, Root() + "*", faAnyFile, rec);
    std::vector<TEntry> entries;
    while (found == 0) {
      entries.push_back({std::string(rec.Name), rec.Attr});
      found = FindNext(rec);
    }
    EXPECT_EQ(found, error);
    EXPECT_EQ(FindNext(rec), error);  // the listing stays ended
    FindClose(rec);
    ASSERT_GT(Counts().EntriesRead, 0);
    EXPECT_EQ(entries, std::vector<TEntry>(all.begin(), all.begin() + Counts().EntriesRead));

    // Nothing of the failed listing is kept: the next one reads the directory again, whole.
    Restart();
    EXPECT_EQ(List(&context, Root() + "*").Entries, all);
    EXPECT_GT(Counts().GetDents64, 0);
  }

  // A failure on the first read, or on opening, is FindFirst's result.
  Restart();
  FFake.Fail(TCallKind::kGetDents64, Dir(), 1, -EIO);
  EXPECT_EQ(Plain(Root() + "*").First, -EIO);
  Restart();
  FFake.Fail(TCallKind::kOpenAt, Dir(), 1, -EACCES);
  EXPECT_EQ(Plain(Root() + "*").First, -EACCES);
  EXPECT_EQ(FFake.OpenFds(), 0);
}

TEST_F(FindFileFaultTest, TooManyOpenFilesFreesTheCachedDirectoriesAndRetries) {
  FTree.File("sub/d1/d2/d3/deep.txt");
  for (const int error : {-EMFILE, -ENFILE}) {
    TSearchContext context(TRecording::kAllEntries, &FFake);
    for (const char* dir : {"", "sub/", "sub/d1/", "sub/d1/d2/"}) {
      ASSERT_EQ(List(&context, Root() + dir + "*").First, 0) << dir;
    }
    const int cached = FFake.OpenFds();
    ASSERT_GE(cached, 4);

    Restart();
    FFake.Fail(TCallKind::kOpenAt, Dir("sub/d1/d2/d3"), 1, error);
    const TListed listed = List(&context, Root() + "sub/d1/d2/d3/*.txt");
    EXPECT_EQ(listed.First, 0);
    EXPECT_EQ(NamesOf(listed.Entries), std::vector<std::string>{"deep.txt"});
    EXPECT_GE(Counts().Close, cached);  // every cached directory was closed before the retry

    // When the retry fails too, the directory is opened by its whole path; when that fails as
    // well, the error is the result, and the directory a failure. (The calls: the listing's own
    // directory, the start directory of the retry, then the whole path.)
    Restart();
    FFake.Fail(TCallKind::kOpenAt, Dir("sub/d1"), 0, error);
    FFake.Fail(TCallKind::kOpenAt, Dir(), 0, error);
    EXPECT_EQ(List(&context, Root() + "sub/d1/*").First, error);
    EXPECT_EQ(Counts().OpenAt, 3);
    ASSERT_EQ(context.Failures().size(), 1u);
    EXPECT_EQ(context.Failures()[0].Path, Root() + "sub/d1/");
    EXPECT_EQ(context.Failures()[0].Error, -error);
    Restart();
  }
  EXPECT_EQ(FFake.OpenFds(), 0);
}

// A walk's listings as SearchDir makes them, in a context of the fake: each directory's files,
// then its subdirectories, entered one by one. The entries found, each as a path below ARoot.
std::vector<std::string> Walk(TSearchContext& AContext, const std::string& ARoot) {
  std::vector<std::string> found;
  std::vector<std::string> pending = {ARoot};
  while (!pending.empty()) {
    const std::string dir = pending.back();
    pending.pop_back();
    for (const TEntry& entry : List(&AContext, dir + "*").Entries) {
      if ((entry.Attr & faDirectory) == 0) found.push_back(dir + entry.Name);
    }
    std::vector<std::string> subdirectories;
    for (const TEntry& entry : List(&AContext, dir + "*.*", faDirectory).Entries) {
      if ((entry.Attr & faDirectory) != 0 && entry.Name != "." && entry.Name != "..") {
        subdirectories.push_back(dir + entry.Name + "/");
      }
    }
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
  }
  return found;
}

TEST_F(FindFileFaultTest, WithOneDescriptorFreeDirectoriesAreOpenedByTheirWholePath) {
  for (const char* file : {"sub/d1/one.txt", "sub/d1/d2/two.txt", "sub/d3/three.txt"}) {
    FTree.File(file);
  }
  TTempTree outside;
  outside.File("d3/bait.txt");
  const std::vector<std::string> all = Sorted(Walk(*std::make_unique<TSearchContext>(), Root()));
  ASSERT_EQ(all.size(), 11u);

  // The process may open one more file: a descriptor kept for a parent leaves none for its
  // subdirectory, so every subdirectory is opened by its whole path, and everything is found.
  FFake.FileLimit = 4;
  FFake.MaxOpenFds = 1;
  {
    TSearchContext context(TRecording::kDirectories, &FFake);
    EXPECT_EQ(Sorted(Walk(context, Root())), all);
    EXPECT_EQ(context.Failures().size(), 0u);
    EXPECT_LE(Counts().MostOpenFds, 1);
  }

  // An ancestor swapped for a link to another tree just before a subdirectory is opened: the
  // whole path leads there, and what it opened is not the child of the directory listed.
  Restart();
  bool swapped = false;
  FFake.Hook = [&](const TCall& ACall) {
    if (!swapped && ACall.Kind == TCallKind::kOpenAt && ACall.Dir == Dir("sub/d3")) {
      swapped = true;
      EXPECT_EQ(rename(FTree.Path("sub").c_str(), outside.Path("moved").c_str()), 0);
      FTree.Link("sub", outside.Root());
    }
    return 0;
  };
  {
    TSearchContext context(TRecording::kDirectories, &FFake);
    const std::vector<std::string> found = Walk(context, Root());
    EXPECT_TRUE(swapped);
    for (const std::string& path : found) EXPECT_EQ(path.find("bait"), std::string::npos) << path;
    // And the directories of "sub" that the walk had not entered yet are gone from where they
    // were listed.
    ASSERT_FALSE(context.Failures().empty());
    EXPECT_EQ(context.Failures()[0].Path, Root() + "sub/d3/");
    EXPECT_EQ(context.Failures()[0].Error, ESTALE);
    for (const TSearchFailure& failure : context.Failures()) {
      EXPECT_EQ(failure.Path.rfind(Root() + "sub/", 0), 0u) << failure.Path;
    }
  }
  FFake.Hook = nullptr;
  ASSERT_EQ(unlink(FTree.Path("sub").c_str()), 0);
  ASSERT_EQ(rename(outside.Path("moved").c_str(), FTree.Path("sub").c_str()), 0);

  // With no descriptor free, or a path too long for one openat, a directory is not read: a
  // failure, EMFILE.
  Restart();
  FFake.MaxOpenFds = 0;
  {
    TSearchContext context(TRecording::kDirectories, &FFake);
    EXPECT_EQ(Walk(context, Root()), std::vector<std::string>{});
    ASSERT_EQ(context.Failures().size(), 1u);
    EXPECT_EQ(context.Failures()[0].Path, Root());
    EXPECT_EQ(context.Failures()[0].Error, EMFILE);
  }
  const std::string name(250, 'n');
  std::string deep = "sub/";
  while (deep.size() <= PATH_MAX) deep += name + "/";
  FTree.File(deep + "deep.txt");
  Restart();
  FFake.MaxOpenFds = 1;
  {
    TSearchContext context(TRecording::kDirectories, &FFake);
    EXPECT_EQ(Sorted(Walk(context, Root())), all);
    ASSERT_EQ(context.Failures().size(), 1u);
    EXPECT_GT(context.Failures()[0].Path.size(), static_cast<std::size_t>(PATH_MAX));
    EXPECT_EQ(context.Failures()[0].Error, EMFILE);
  }
  EXPECT_EQ(FFake.OpenFds(), 0);
}

TEST_F(FindFileFaultTest, AContextReadingAheadListsWhatOneAloneLists) {
  for (int i = 0; i < 12; ++i) {
    const std::string branch = std::string("b").append(std::to_string(i));
    FTree.File(branch + "/f.txt");
    FTree.File(branch + "/c/g.txt");
    FTree.File(branch + "/c/d/h.dat");
  }
  std::vector<std::string> expected;
  {
    TSearchContext alone(TRecording::kDirectories, &FFake);
    expected = Walk(alone, Root());
  }
  const int directories = Counts().OpenAt;  // each opened once by the walk alone
  const TWalkPlan plan("*", true);
  ASSERT_GT(expected.size(), 36u);
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Restart();
    {
      TSearchContext context(TRecording::kDirectories, &FFake);
      StartReadAhead(context, plan, threads);
      EXPECT_EQ(Walk(context, Root()), expected);
      EXPECT_TRUE(context.Failures().empty());
    }
    // Every directory read once, whichever thread read it, or twice when the walk took it over
    // from a late reader; and every descriptor closed.
    EXPECT_GE(Counts().OpenAt, directories);
    EXPECT_LE(Counts().OpenAt, 2 * directories);
    EXPECT_EQ(FFake.OpenFds(), 0);
  }

  // With the descriptors of a low limit, fewer are read ahead, and nothing is lost.
  for (const rlim_t limit : {rlim_t{4}, rlim_t{20}, rlim_t{64}}) {
    SCOPED_TRACE("a limit of " + std::to_string(limit) + " open files");
    Restart();
    FFake.FileLimit = limit;
    // What the process has free under that limit: the walk and the read-ahead share it.
    const int free = FFake.FreeDescriptors();
    {
      TSearchContext context(TRecording::kDirectories, &FFake);
      StartReadAhead(context, plan, 8);
      EXPECT_EQ(Walk(context, Root()), expected);
    }
    EXPECT_LE(Counts().MostOpenFds, std::max(free, 2));
    EXPECT_EQ(FFake.OpenFds(), 0);
  }
}

TEST_F(FindFileFaultTest, AContextRecordsTheDirectoriesItCouldNotRead) {
  FTree.File("sub/d1/one.txt");
  FTree.File("sub/d2/two.txt");
  FTree.File("empty/none");
  // The two subdirectories of "sub" in the order the walk enters them.
  std::vector<std::pair<std::string, int>> both = {{Root() + "sub/d1/", ENOENT},
                                                   {Root() + "sub/d2/", EIO}};
  const std::vector<std::string> order = ReadDirOrder(FTree.Path("sub"));
  if (std::find(order.begin(), order.end(), "d2") < std::find(order.begin(), order.end(), "d1")) {
    std::swap(both[0], both[1]);
  }
  struct TRow {
    const char* What;
    std::function<void()> Plan;  // the faults
    std::vector<std::pair<std::string, int>> Failures;
  };
  const std::vector<TRow> rows = {
      {"none", [] {}, {}},
      {"no permission to open, at every call",
       [&] { FFake.Fail(TCallKind::kOpenAt, Dir("sub/d1"), 0, -EACCES); },
       {{Root() + "sub/d1/", EACCES}}},
      {"an error reading, once",
       [&] { FFake.Fail(TCallKind::kGetDents64, Dir("sub"), 1, -EIO); },
       {{Root() + "sub/", EIO}}},
      {"an entry that cannot be looked up",
       [&] {
         FFake.UnknownTypes = true;
         FFake.Fail(TCallKind::kFStatAt, Dir("sub"), 2, -EACCES);
       },
       {{Root() + "sub/", EACCES}}},
      {"two directories, in the order met",
       [&] {
         FFake.Fail(TCallKind::kOpenAt, Dir("sub/d2"), 0, -EIO);
         FFake.Fail(TCallKind::kOpenAt, Dir("sub/d1"), 0, -ENOENT);
       },
       both},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    Restart();
    FFake.UnknownTypes = false;
    row.Plan();
    TSearchContext context(TRecording::kDirectories, &FFake);
    Walk(context, Root());
    std::vector<std::pair<std::string, int>> failures;
    for (const TSearchFailure& failure : context.Failures()) {
      failures.emplace_back(failure.Path, failure.Error);
    }
    EXPECT_EQ(failures, row.Failures);
    EXPECT_EQ(context.TakeFailures().size(), row.Failures.size());
    EXPECT_TRUE(context.Failures().empty());
  }

  // Nothing that matches, a missing directory, a file as directory.
  TSearchContext context;
  EXPECT_EQ(List(&context, Root() + "*.none").First, -ENOENT);
  EXPECT_TRUE(context.Failures().empty());
  EXPECT_EQ(List(&context, Root() + "missing/*").First, -ENOENT);
  EXPECT_EQ(List(&context, Root() + "a.txt/*").First, -ENOTDIR);
  ASSERT_EQ(context.Failures().size(), 2u);
  EXPECT_EQ(context.Failures()[0].Path, Root() + "missing/");
  EXPECT_EQ(context.Failures()[0].Error, ENOENT);
  EXPECT_EQ(context.Failures()[1].Path, Root() + "a.txt/");
  EXPECT_EQ(context.Failures()[1].Error, ENOTDIR);
}

TEST_F(FindFileFaultTest, PathsLongerThanThePathLimit) {
  const std::string name(255, 'n');
  std::string relative = "long/";
  for (int level = 0; level < 20; ++level) relative += name + "/";
  FTree.File(relative + "leaf.txt");
  const std::string deep = Root() + relative;
  ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));

  // Walked down level by level, as the walk does.
  TSearchContext context(TRecording::kAllEntries, &FFake);
  std::string path = Root() + "long/";
  for (int level = 0; level < 20; ++level) {
    const TListed listed = List(&context, path + "*.*", faDirectory);
    ASSERT_EQ(listed.First, 0) << "level " << level;
    EXPECT_EQ(Sorted(NamesOf(listed.Entries)), (std::vector<std::string>{".", "..", name}));
    path += name + "/";
  }
  EXPECT_EQ(NamesOf(List(&context, path + "*.txt").Entries), std::vector<std::string>{"leaf.txt"});
  EXPECT_EQ(Counts().OpenAt, 21);  // one openat of one name for each level
  EXPECT_LT(Counts().LongestPath, static_cast<std::size_t>(PATH_MAX));

  // Without a context, and as a context's first directory.
  EXPECT_EQ(NamesOf(Plain(deep + "*.txt").Entries), std::vector<std::string>{"leaf.txt"});
  TSearchContext fresh(TRecording::kAllEntries, &FFake);
  EXPECT_EQ(NamesOf(List(&fresh, deep + "*.txt").Entries), std::vector<std::string>{"leaf.txt"});
  EXPECT_LT(Counts().LongestPath, static_cast<std::size_t>(PATH_MAX));

  // A single name longer than the limit cannot be opened in pieces.
  EXPECT_EQ(Plain(Root() + std::string(PATH_MAX + 10, 'x') + "/*").First, -ENAMETOOLONG);
}

TEST_F(FindFileFaultTest, ComingBackUpADeepTreeReopensFromANearAncestor) {
  constexpr int kDepth = 400;
  const std::string name = "dddddddddd";  // 400 levels of 11 bytes: past the path limit
  std::string relative;
  for (int level = 0; level < kDepth; ++level) relative += name + "/";
  FTree.File(relative + "bottom.txt");

  for (const rlim_t limit : {rlim_t{0}, rlim_t{20}}) {
    FFake.FileLimit = limit;
    const int mostAncestors = limit == 0 ? 16 : 5;
    TSearchContext context(TRecording::kAllEntries, &FFake);
    Restart();
    std::vector<std::string> levels;  // the path of each level
    std::string path = Root();
    for (int level = 0; level <= kDepth; ++level) {
      levels.push_back(path);
      ASSERT_EQ(List(&context, path + "*").First, 0) << level;
      ASSERT_EQ(List(&context, path + "*.*", faDirectory).First, 0) << level;
      path += name + "/";
    }
    EXPECT_EQ(Counts().OpenAt, kDepth + 1);
    EXPECT_LE(Counts().MostOpenFds, mostAncestors + 1);  // the ancestors and the listing

    // Back up 100 levels: opened from a kept ancestor a few levels above, not from the root
    // (with few ancestors allowed, they are too far apart to show it).
    Restart();
    const TListed listed = List(&context, levels[kDepth - 100] + "*");
    EXPECT_EQ(Sorted(NamesOf(listed.Entries)), (std::vector<std::string>{".", "..", name}));
    EXPECT_LE(Counts().OpenAt, 2);
    if (limit == 0) {
      EXPECT_LT(Counts().OpenAtBytes, levels[kDepth - 100].size() / 4);
    }
    EXPECT_LE(Counts().MostOpenFds, mostAncestors + 1);
  }
  EXPECT_EQ(FFake.OpenFds(), 0);
}

TEST_F(FindFileFaultTest, ListingsOfOneContextDoNotDisturbEachOther) {
  const std::vector<TEntry> top = Plain(Root() + "*").Entries;
  const std::vector<TEntry> sub = Plain(Root() + "sub/*").Entries;
  TSearchContext context(TRecording::kAllEntries, &FFake);
  TSearchRec outer;
  std::vector<TEntry> outerEntries;
  int found = FindFirst(context, Root() + "*", faAnyFile, outer);
  ASSERT_EQ(found, 0);
  outerEntries.push_back({std::string(outer.Name), outer.Attr});
  EXPECT_EQ(List(&context, Root() + "sub/*").Entries, sub);
  while ((found = FindNext(outer)) == 0)
    outerEntries.push_back({std::string(outer.Name), outer.Attr});
  EXPECT_EQ(found, -ENOENT);
  FindClose(outer);
  EXPECT_EQ(outerEntries, top);
  EXPECT_EQ(List(&context, Root() + "sub/*").Entries, sub);
}

TEST_F(FindFileFaultTest, RecordsAndContextsReleaseWhatTheyHold) {
  {
    TSearchContext context(TRecording::kAllEntries, &FFake);
    TSearchRec unclosed;  // goes out of scope in the middle of a listing
    ASSERT_EQ(FindFirst(context, Root() + "*", faAnyFile, unclosed), 0);
    ASSERT_EQ(List(&context, Root() + "sub/*").First, 0);
  }
  EXPECT_EQ(FFake.OpenFds(), 0);
  {
    TSearchRec outliving;  // its context goes first; the listing goes on alone
    {
      TSearchContext context(TRecording::kAllEntries, &FFake);
      ASSERT_EQ(List(&context, Root() + "*").First, 0);
      ASSERT_EQ(FindFirst(context, Root() + "sub/*", faAnyFile, outliving), 0);
    }
    int count = 1;
    while (FindNext(outliving) == 0) ++count;
    EXPECT_EQ(count, 3);
    FindClose(outliving);
    FindClose(outliving);
  }
  EXPECT_EQ(FFake.OpenFds(), 0);
}

}  // namespace
