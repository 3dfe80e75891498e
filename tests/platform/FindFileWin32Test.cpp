// The directory search on Windows: attribute bytes and masks from the entries' real attributes,
// "." and ".." always directories, the project's matching rules rather than the system's, names
// outside the ANSI code page and with unpaired surrogates, paths past the classic limit, error
// results, the listing that a search context serves from the one before, and no link followed
// when one is swapped in for a directory at the moment the walk opens it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/AttributeMask.h"
#include "platform/AttributesWin32.h"
#include "platform/FindFile.h"
#include "platform/WalkContext.h"
#include "platform/WalkPlan.h"
#include "platform/Wtf8.h"
#include "tests/support/LinkExchangeWin32.h"
#include "tests/support/TempTree.h"

namespace {

struct TEntry {
  std::string Name;
  uint8_t Attr;
  bool operator==(const TEntry&) const = default;
  bool operator<(const TEntry& AOther) const { return Name < AOther.Name; }
};

// A whole listing, sorted by name, and the result that ended it (ARc).
std::vector<TEntry> List(TSearchContext* AContext, const std::string& APattern, uint8_t AMask,
                         int* ARc = nullptr) {
  std::vector<TEntry> result;
  TSearchRec rec;
  int rc = AContext != nullptr ? FindFirst(*AContext, APattern, AMask, rec)
                               : FindFirst(APattern, AMask, rec);
  for (; rc == 0; rc = FindNext(rec)) result.push_back({std::string(rec.Name), rec.Attr});
  FindClose(rec);
  if (ARc != nullptr) *ARc = rc;
  std::sort(result.begin(), result.end());
  return result;
}

std::string Narrow(std::wstring_view AText) {
  std::string result;
  AppendWtf8(AText, result);
  return result;
}

std::vector<std::string> NamesOf(const std::vector<TEntry>& AEntries) {
  std::vector<std::string> result;
  for (const auto& entry : AEntries) {
    if (entry.Name != "." && entry.Name != "..") result.push_back(entry.Name);
  }
  return result;
}

std::vector<std::string> Names(const std::string& APattern, uint8_t AMask = faAnyFile) {
  return NamesOf(List(nullptr, APattern, AMask));
}

class FindFileWin32Attributes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"plain.txt", "ro.txt", "hidden.txt", "system.txt"}) tree.File(file);
    for (const char* dir : {"dir", "hiddendir", "systemdir"}) tree.Dir(dir);
    tree.SetAttributes("ro.txt", FILE_ATTRIBUTE_READONLY);
    tree.SetAttributes("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    tree.SetAttributes("system.txt", FILE_ATTRIBUTE_SYSTEM);
    tree.SetAttributes("hiddendir", FILE_ATTRIBUTE_HIDDEN);
    tree.SetAttributes("systemdir", FILE_ATTRIBUTE_SYSTEM);
  }
  TTempTree tree;
};

TEST_F(FindFileWin32Attributes, AttributeByteIsTheEntrysOwn) {
  const std::vector<TEntry> entries = List(nullptr, tree.Path("*"), faAnyFile);
  ASSERT_EQ(NamesOf(entries).size(), 7u);
  for (const TEntry& entry : entries) {
    if (entry.Name == "." || entry.Name == "..") {
      EXPECT_NE(entry.Attr & faDirectory, 0) << entry.Name;
      continue;
    }
    SCOPED_TRACE(entry.Name);
    const DWORD real = GetFileAttributesW(WidePath(tree.Path(entry.Name)).c_str());
    EXPECT_EQ(entry.Attr, real & (faReadOnly | faHidden | faSysFile | faDirectory | faArchive));
    EXPECT_EQ((entry.Attr & faDirectory) != 0, entry.Name.find("dir") != std::string::npos);
  }
  const auto attrOf = [&](const char* AName) {
    return std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.Name == AName; })
        ->Attr;
  };
  EXPECT_NE(attrOf("ro.txt") & faReadOnly, 0);
  EXPECT_NE(attrOf("hidden.txt") & faHidden, 0);
  EXPECT_NE(attrOf("system.txt") & faSysFile, 0);
  EXPECT_NE(attrOf("hiddendir") & faHidden, 0);
  EXPECT_NE(attrOf("systemdir") & faSysFile, 0);
}

TEST_F(FindFileWin32Attributes, MaskAdmitsEntriesWhoseHiddenSystemAndDirectoryBitsItHolds) {
  const std::pair<uint8_t, std::vector<std::string>> cases[] = {
      {faAnyFile,
       {"dir", "hidden.txt", "hiddendir", "plain.txt", "ro.txt", "system.txt", "systemdir"}},
      {faDirectory, {"dir", "plain.txt", "ro.txt"}},
      {faHidden, {"hidden.txt", "plain.txt", "ro.txt"}},
      {faHidden | faSysFile, {"hidden.txt", "plain.txt", "ro.txt", "system.txt"}},
      {faReadOnly | faArchive, {"plain.txt", "ro.txt"}},
  };
  for (const auto& [mask, expected] : cases) {
    EXPECT_EQ(Names(tree.Path("*"), mask), expected) << "mask " << int{mask};
  }
}

TEST(FindFileWin32, TheAttributeByteLetsNoLinkBeEnteredAndDotAndDotDotAlwaysBe) {
  constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY;
  constexpr DWORD kReparse = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  struct TCase {
    const wchar_t* Name;
    DWORD Attributes;
    DWORD Tag;
    uint8_t Attr;
  };
  const TCase cases[] = {
      {L"file.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0, faArchive | faReadOnly},
      {L"dir", kDir | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0,
       faDirectory | faHidden | faSysFile},
      // Bits that have no place in the byte.
      {L"plain", FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_OFFLINE, 0,
       0},
      // A symbolic link, a junction or mount point, and Wine's link to a host folder (tag 0).
      {L"link", kReparse, IO_REPARSE_TAG_SYMLINK, 0},
      {L"junction", kReparse | FILE_ATTRIBUTE_HIDDEN, IO_REPARSE_TAG_MOUNT_POINT, faHidden},
      {L"host", kReparse, 0, 0},
      // A filter's reparse point that stands for no other name: a directory like any other.
      {L"stored", kReparse, IO_REPARSE_TAG_HSM, faDirectory},
      // Wine reports the ".." of a folder just below a drive's root as a reparse point, tag 0.
      {L"..", kReparse, 0, faDirectory},
      {L".", kReparse, IO_REPARSE_TAG_SYMLINK, faDirectory},
      {L"..", FILE_ATTRIBUTE_NORMAL, 0, faDirectory},
      {L"...", kReparse, 0, 0},
  };
  for (const TCase& each : cases) {
    EXPECT_EQ(AttrOf(each.Attributes, each.Tag, each.Name), each.Attr)
        << Narrow(each.Name) << " " << std::hex << each.Attributes << " " << each.Tag;
  }
}

TEST(FindFileWin32, DotAndDotDotAreDirectoriesInAFolderJustBelowADriveRoot) {
  // Under Wine, drive Z: maps the host's root: its ".." entries are the ones it misreports.
  int listed = 0;
  for (const std::string dir : {"Z:\\tmp\\", "Z:\\usr\\"}) {
    if (!IsDirectory(dir)) continue;
    ++listed;
    TSearchContext context;
    for (TSearchContext* each : {static_cast<TSearchContext*>(nullptr), &context}) {
      const std::vector<TEntry> entries = List(each, dir + "*", faAnyFile);
      for (const char* name : {".", ".."}) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const TEntry& AEntry) { return AEntry.Name == name; });
        ASSERT_NE(entry, entries.end()) << dir << name;
        EXPECT_NE(entry->Attr & faDirectory, 0) << dir << name;
      }
    }
  }
  if (listed == 0) GTEST_SKIP() << "no folder Z:\\tmp or Z:\\usr here";
}

TEST(FindFileWin32, NamesAreMatchedByTheProjectsRulesNotTheSystems) {
  TTempTree tree;
  for (const char* file :
       {"Notes.txt", "notes.txt2", "readme", "file.txt", "FILE12.TXT", "a", "abcd", "x.y.z"}) {
    tree.File(file);
  }
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      // The system would also match "notes.txt2" through its short name NOTES~1.TXT.
      {"*.TXT", {"FILE12.TXT", "Notes.txt", "file.txt"}},
      {"notes.*", {"Notes.txt", "notes.txt2"}},
      {"readme.*", {"readme"}},
      {"FILE?.TXT", {"file.txt"}},
      {"a??", {"a"}},
      {"*.", {"a", "abcd", "readme"}},
      {"*.z", {"x.y.z"}},
      {"NOTES~1.TXT", {}},
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(Names(tree.Path(pattern)), expected) << pattern;
  }
}

TEST(FindFileWin32, NamesOutsideTheAnsiCodePageComeBackAsUtf8) {
  TTempTree tree;
  const std::string omega = "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1.txt";  // Ωμέγα.txt
  const std::string cjk = "\xe6\x96\x87\xe4\xbb\xb6.txt";                    // 文件.txt
  const std::string emoji = "\xf0\x9f\x98\x80.txt";                          // U+1F600
  const std::string dir = "\xd0\x9a\xd0\xb0\xd1\x82\xd0\xb0\xd0\xbb\xd0\xbe\xd0\xb3";  // Каталог
  for (const std::string& name : {omega, cjk, emoji}) tree.File(name);
  tree.File(dir + "/" + cjk);

  std::vector<std::string> expected{omega, cjk, dir, emoji};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(tree.Path("*")), expected);
  // Matching ignores case by the Unicode mappings: lower-case omega finds the capital.
  EXPECT_EQ(Names(tree.Path("\xcf\x89*")), std::vector<std::string>{omega});
  EXPECT_EQ(Names(tree.Path(dir + "/*.txt")), std::vector<std::string>{cjk});
}

TEST(FindFileWin32, NameWithAnUnpairedSurrogateSurvivesTheRoundTrip) {
  TTempTree tree;
  const std::wstring wideDir = std::wstring(L"d") + wchar_t(0xD800);
  const std::wstring wideFile = wchar_t(0xDC00) + std::wstring(L"f.txt");
  const std::wstring dirPath = WidePath(tree.Root()) + L"\\" + wideDir;
  if (!CreateDirectoryW(dirPath.c_str(), nullptr)) {
    GTEST_SKIP() << "this file system refuses unpaired surrogates in names";
  }
  const HANDLE file = CreateFileW((dirPath + L"\\" + wideFile).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((dirPath + L"\\" + wideFile).c_str(), &data);
  const bool kept = find != INVALID_HANDLE_VALUE && data.cFileName == wideFile;
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
  if (!kept) GTEST_SKIP() << "this file system does not keep unpaired surrogates as written";

  std::string dirName;
  AppendWtf8(std::wstring_view(wideDir), dirName);
  EXPECT_EQ(dirName, "d\xed\xa0\x80");
  EXPECT_EQ(Names(tree.Path("*")), std::vector<std::string>{dirName});
  // The name found goes back into a path that reaches the same directory.
  EXPECT_EQ(Names(tree.Path(dirName + "/*")), std::vector<std::string>{"\xed\xb0\x80"
                                                                       "f.txt"});
}

TEST(FindFileWin32, DirectoriesPastTheClassicPathLimitAreListed) {
  TTempTree tree;
  std::string chain;
  while (tree.Root().size() + chain.size() < 300) chain += std::string(40, 'd') + "/";
  tree.File(chain + "deep.txt");
  tree.File(chain + "other.dat");
  const std::string pattern = tree.Path(chain + "*.txt");
  ASSERT_GT(pattern.size(), static_cast<std::size_t>(MAX_PATH));
  EXPECT_EQ(Names(pattern), std::vector<std::string>{"deep.txt"});
  EXPECT_EQ(Names(tree.Path(chain + "*"), faDirectory),
            (std::vector<std::string>{"deep.txt", "other.dat"}));
}

TEST(FindFileWin32, ListingsThatFindNothingSayWhy) {
  TTempTree tree;
  tree.File("file.txt");
  DWORD drives = GetLogicalDrives();
  char missingDrive = 0;
  for (char letter = 'Z'; letter >= 'D' && missingDrive == 0; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) missingDrive = letter;
  }

  const std::string enoent[] = {
      tree.Path("missing/*"),  // no such directory
      tree.Path("*.none"),     // nothing matches
      tree.Path("\xff/*"),     // bytes no Windows name is made of
      missingDrive != 0 ? std::string{missingDrive, ':', '\\', '*'} : tree.Path("missing/*"),
  };
  for (const std::string& pattern : enoent) {
    int rc = 0;
    EXPECT_EQ(NamesOf(List(nullptr, pattern, faAnyFile, &rc)), std::vector<std::string>{});
    EXPECT_EQ(rc, -ENOENT) << pattern;
  }
  // A file taken for a directory: the systems differ on which of the two they say.
  int rc = 0;
  List(nullptr, tree.Path("file.txt/*"), faAnyFile, &rc);
  EXPECT_TRUE(rc == -ENOENT || rc == -ENOTDIR) << rc;
  // The end of a listing is -ENOENT too, and stays so.
  TSearchRec rec;
  ASSERT_EQ(FindFirst(tree.Path("*.txt"), faAnyFile, rec), 0);
  EXPECT_EQ(FindNext(rec), -ENOENT);
  EXPECT_EQ(FindNext(rec), -ENOENT);
  FindClose(rec);
  FindClose(rec);
}

TEST(FindFileWin32, AContextRecordsTheDirectoriesItCouldNotRead) {
  TTempTree tree;
  tree.File("file.txt");
  tree.Dir("empty");
  TSearchContext context;
  // Nothing that matches, in a directory with entries or with only "." and "..": no failure.
  for (const char* pattern : {"*.none", "empty/*.none", "empty/*"}) {
    List(&context, tree.Path(pattern), faAnyFile);
  }
  EXPECT_TRUE(context.Failures().empty());
  // A missing directory, bytes no name is made of, a file taken for a directory.
  for (const char* directory : {"missing/", "\xff/", "file.txt/"}) {
    List(&context, tree.Path(directory) + "*", faAnyFile);
  }
  const std::vector<TSearchFailure> failures = context.TakeFailures();
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].Path, tree.Path("missing/"));
  EXPECT_EQ(failures[0].Error, ENOENT);
  EXPECT_EQ(failures[1].Path, tree.Path("\xff/"));
  EXPECT_EQ(failures[1].Error, ENOENT);
  EXPECT_EQ(failures[2].Path, tree.Path("file.txt/"));
  EXPECT_TRUE(failures[2].Error == ENOENT || failures[2].Error == ENOTDIR) << failures[2].Error;
  EXPECT_TRUE(context.Failures().empty());
}

TEST(FindFileWin32, ContextServesTheNextListingOfTheSameDirectoryOnly) {
  TTempTree tree;
  for (const char* file : {"a.txt", "b.dat", "hidden.txt"}) tree.File(file);
  for (const char* dir : {"sub", "hiddendir", "other"}) tree.Dir(dir);
  tree.SetAttributes("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  tree.SetAttributes("hiddendir", FILE_ATTRIBUTE_HIDDEN);
  const std::string dir = tree.Path("");

  // The walk's two listings of a directory: the second, served from what the first read,
  // applies its own pattern and mask.
  TSearchContext context;
  EXPECT_EQ(List(&context, dir + "*.txt", faAnyFile), List(nullptr, dir + "*.txt", faAnyFile));
  EXPECT_EQ(List(&context, dir + "*.*", faDirectory), List(nullptr, dir + "*.*", faDirectory));

  // A listing read only in part serves nothing.
  {
    TSearchRec rec;
    ASSERT_EQ(FindFirst(context, dir + "*", faAnyFile, rec), 0);
    FindClose(rec);
  }
  EXPECT_EQ(List(&context, dir + "*", faAnyFile), List(nullptr, dir + "*", faAnyFile));

  // Once another directory has been listed, the directory is read afresh.
  List(&context, dir + "*", faAnyFile);
  List(&context, tree.Path("other/*"), faAnyFile);
  tree.File("new.txt");
  EXPECT_EQ(Names(dir + "*.txt"), (std::vector<std::string>{"a.txt", "hidden.txt", "new.txt"}));
  EXPECT_EQ(NamesOf(List(&context, dir + "*.txt", faAnyFile)), Names(dir + "*.txt"));
}

// The files below ARoot (ending in a separator), sorted, as the walk APlan describes lists them:
// each directory's files, then each subdirectory in the order listed, searched whole.
std::vector<std::string> Walk(TSearchContext& AContext, const TWalkPlan& APlan,
                              const std::string& ARoot) {
  std::vector<std::string> found;
  std::vector<std::string> pending = {ARoot};
  const auto list = [&](const std::string& APattern, uint8_t AMask) {
    std::vector<TEntry> entries;
    TSearchRec rec;
    for (int rc = FindFirst(AContext, APattern, AMask, rec); rc == 0; rc = FindNext(rec)) {
      entries.push_back({std::string(rec.Name), rec.Attr});
    }
    FindClose(rec);
    return entries;
  };
  while (!pending.empty()) {
    const std::string dir = pending.back();
    pending.pop_back();
    for (const TEntry& entry : list(dir + APlan.FileSpec(), TWalkPlan::kFilesMask)) {
      if (TWalkPlan::AddsFile(entry.Attr, entry.Name)) found.push_back(dir + entry.Name);
    }
    std::vector<std::string> subdirectories;
    for (const TEntry& entry :
         list(dir + std::string(TWalkPlan::kDirsPattern), TWalkPlan::kDirsMask)) {
      if (TWalkPlan::Enters(entry.Attr, entry.Name))
        subdirectories.push_back(dir + entry.Name + "\\");
    }
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(FindFileWin32, ALinkSwappedInForADirectoryIsNeverFollowed) {
  if (!TLinkExchange::LinksCanBeMade()) GTEST_SKIP() << "no directory link can be made here";
  int exchanges = 0;
  for (const TLinkExchange::TCase& each : TLinkExchange::Cases()) {
    for (const int threads : {1, 2, 8}) {
      SCOPED_TRACE(std::string("exchanging \"") + each.Exchanged + "\" as " + Narrow(each.When) +
                   " is opened, " + std::to_string(threads) + " threads");
      TLinkExchange tree;
      TExchangeCalls calls(each.When, [&] { return tree.Exchange(each.Exchanged); });
      const TWalkPlan plan("*", true);
      TSearchContext context(TRecording::kDirectories, &calls);
      StartReadAhead(context, plan, threads);
      const std::vector<std::string> found = Walk(context, plan, tree.Start() + "\\");
      ASSERT_TRUE(calls.Opened());
      // Windows itself refuses to move a directory while a handle is open below it.
      if (!calls.Exchanged()) continue;
      ++exchanges;
      std::vector<TSearchFailure> failures = context.Failures();
      for (TSearchFailure& failure : failures) failure.Path.pop_back();  // the separator
      tree.ExpectWithin(each, threads, found, failures);
    }
  }
  EXPECT_GT(exchanges, 0);
}

}  // namespace
