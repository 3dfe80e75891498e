// The walk on Windows: hidden and system entries, the drive-relative start, the backslash join,
// names outside the ANSI code page, paths past the classic limit, links, a link swapped in for a
// directory at the moment the walk opens it, and every handle closed when Execute returns or
// raises.

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include "search/Rummage.h"
#include "search/RummageSysCalls.h"
#include "tests/support/LinkExchangeWin32.h"
#include "tests/support/TempTree.h"

namespace {

using TPaths = std::vector<std::string>;

TPaths Search(const std::string& ADir, const std::string& ASpec, bool ASubDirs) {
  TRummage rummage(nullptr);
  rummage.SetSearchDrive(ADir);
  rummage.SetFileName(ASpec);
  rummage.SetSearchSubDirs(ASubDirs);
  rummage.Execute();
  EXPECT_EQ(rummage.Count(), rummage.Files()->Count());
  return ListOf(*rummage.Files());
}

// Works on its own copy, so a caller can still check the walk's order in the list it passed.
TPaths Sorted(TPaths APaths) {
  std::sort(APaths.begin(), APaths.end());
  return APaths;
}

// Restores the process's current directory when it goes.
class TCurrentDirectory {
 public:
  // Asked with size 0, the system returns the length including the terminator; the second call
  // returns it without. For C:\dir that is 7 and then 6, so the resize drops the terminator from
  // the string.
  TCurrentDirectory() : FSaved(GetCurrentDirectoryW(0, nullptr), L'\0') {
    FSaved.resize(GetCurrentDirectoryW(static_cast<DWORD>(FSaved.size()), FSaved.data()));
  }
  // Running in the destructor, this also happens when a failed ASSERT leaves the test early.
  ~TCurrentDirectory() { SetCurrentDirectoryW(FSaved.c_str()); }
  TCurrentDirectory(const TCurrentDirectory&) = delete;
  TCurrentDirectory& operator=(const TCurrentDirectory&) = delete;

 private:
  std::wstring FSaved;  // the directory to go back to
};

// Makes ALink a junction to the directory ATarget (both absolute). Returns false where the
// file system cannot.
bool MakeJunction(const std::string& ALink, const std::string& ATarget) {
  const std::wstring link = WidePath(ALink);
  // A junction is an empty directory that carries a reparse point, so the directory has to exist
  // first. An existing ALink makes this fail.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  std::wstring target = WidePath(ATarget);
  target.replace(0, 4, L"\\??\\");  // the "\\?\" form, as the object manager names it
  // Opening a directory needs the backup flag. The reparse flag opens the link itself, not what it
  // leads to.
  const HANDLE handle =
      CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // REPARSE_DATA_BUFFER of a mount point: tag, sizes, then the substitute and print names.
  const auto bytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
  // Eight bytes of header, eight for the four name fields, the target, and a two-byte terminator
  // for each name. A target of 20 characters takes 40 bytes and makes a buffer of 60. The vector
  // starts zeroed, which supplies both terminators.
  std::vector<char> buffer(8 + 8 + bytes + 2 + 2);
  auto* header = reinterpret_cast<DWORD*>(buffer.data());
  auto* words = reinterpret_cast<WORD*>(buffer.data());
  header[0] = IO_REPARSE_TAG_MOUNT_POINT;
  // The length leaves out the eight-byte header: 52 for a buffer of 60.
  words[2] = static_cast<WORD>(buffer.size() - 8);  // ReparseDataLength
  words[4] = 0;                                     // SubstituteNameOffset
  words[5] = bytes;                                 // SubstituteNameLength
  // The print name is empty and starts behind the terminator of the substitute name, at 42 for a
  // target of 40 bytes.
  words[6] = static_cast<WORD>(bytes + 2);          // PrintNameOffset
  words[7] = 0;                                     // PrintNameLength
  // Names begin at byte 16, after the header and the four fields, and the offsets above count from
  // there.
  std::copy_n(reinterpret_cast<const char*>(target.c_str()), bytes, buffer.data() + 16);
  DWORD returned = 0;
  const bool made =
      DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                      static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != 0;
  CloseHandle(handle);
  // Without its reparse point the link would stay behind as an ordinary empty directory, so it is
  // removed.
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

// APath as the current directory takes it: without the "\\?\" prefix.
std::wstring PlainWidePath(const std::string& APath) { return WidePath(APath).substr(4); }

class RummageWin32Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file :
         {"a.txt", "ro.txt", "hidden.txt", "system.txt", "c.dat", "sub/b.txt", "sub/deeper/c.txt",
          "hiddendir/h.txt", "systemdir/s.txt", "bothdir/x.txt", "match.txt/m.dat"}) {
      tree.File(file);
    }
    // Hidden and system are each set on a file and on a directory, because the walk treats the two
    // differently: such a file is listed, such a directory is not entered.
    tree.SetAttributes("ro.txt", FILE_ATTRIBUTE_READONLY);
    tree.SetAttributes("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    tree.SetAttributes("system.txt", FILE_ATTRIBUTE_SYSTEM);
    tree.SetAttributes("hiddendir", FILE_ATTRIBUTE_HIDDEN);
    tree.SetAttributes("systemdir", FILE_ATTRIBUTE_SYSTEM);
    tree.SetAttributes("bothdir", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  }
  std::string P(const char* ARelative) const { return tree.Path(ARelative); }

  TTempTree tree;
};

TEST_F(RummageWin32Tree, HiddenAndSystemFilesAreListedTheirDirectoriesNeverEntered) {
  const TPaths found = Search(tree.Root(), "*.txt", true);
  EXPECT_EQ(Sorted(found), Sorted({P("a.txt"), P("ro.txt"), P("hidden.txt"), P("system.txt"),
                                   P("sub/b.txt"), P("sub/deeper/c.txt")}));
  // A directory's files come before anything below it.
  ASSERT_EQ(found.size(), 6u);
  // The four matches in the start directory take places 0 to 3 in whatever order the system lists
  // them; sub and then sub/deeper follow.
  EXPECT_EQ(found[4], P("sub/b.txt"));
  EXPECT_EQ(found[5], P("sub/deeper/c.txt"));
}

TEST_F(RummageWin32Tree, StartWithOrWithoutTrailingBackslashGivesTheSamePaths) {
  const TPaths plain = Search(tree.Root(), "*", true);
  EXPECT_EQ(Search(tree.Root() + "\\", "*", true), plain);
  EXPECT_NE(std::find(plain.begin(), plain.end(), tree.Root() + "\\a.txt"), plain.end());
  for (const std::string& path : plain) {
    // A separator added to a start that already ends in one would show as two backslashes in a
    // row.
    EXPECT_EQ(path.find("\\\\"), std::string::npos) << path;
    EXPECT_EQ(path.find('/'), std::string::npos) << path;
  }
}

TEST_F(RummageWin32Tree, EmptyStartSearchesTheCurrentDirectoryWithRelativePaths) {
  // Goes out of scope before the fixture's tree does, so the process has left the directory by the
  // time the tree is destroyed. Windows does not remove a directory that is a process's current
  // one.
  TCurrentDirectory restore;
  ASSERT_TRUE(SetCurrentDirectoryW(PlainWidePath(P("sub")).c_str()));
  EXPECT_EQ(Sorted(Search("", "*.txt", true)), (TPaths{"b.txt", "deeper\\c.txt"}));
}

TEST_F(RummageWin32Tree, SpecificationWithADirectoryDriveOrStreamPartMatchesNothing) {
  // Some of these would lead to existing files if the system resolved them, such as sub\b.txt or
  // a.txt::$DATA. The empty result shows that the specification is taken as a bare name.
  for (const char* spec :
       {"sub\\b.txt", "sub/b.txt", "C:a.txt", "a.txt:stream", "a.txt::$DATA", ""}) {
    EXPECT_EQ(Search(tree.Root(), spec, true), TPaths{}) << spec;
  }
}

TEST_F(RummageWin32Tree, LinksAreListedAsFilesAndNeverEntered) {
  // A junction, or else a symbolic link (the host's under Wine).
  if (!MakeJunction(P("junction.txt"), P("sub"))) {
    if (!TLinkExchange::LinksCanBeMade()) GTEST_SKIP() << "no directory link can be made here";
    tree.Link("junction.txt", P("sub"));
  }
  const TPaths found = Search(tree.Root(), "*.txt", true);
  EXPECT_NE(std::find(found.begin(), found.end(), P("junction.txt")), found.end());
  for (const std::string& path : found) {
    EXPECT_EQ(path.find(P("junction.txt") + "\\"), std::string::npos) << path;
  }
  // As a start directory a junction is followed.
  EXPECT_EQ(Search(P("junction.txt"), "*.txt", false), TPaths{P("junction.txt/b.txt")});
}

TEST(RummageWin32, DriveAloneSearchesTheDrivesRootNotItsCurrentDirectory) {
  TTempTree tree;
  const std::string drive = tree.Root().substr(0, 2);
  // The first two characters serve as a drive only if the temporary directory lies on a drive
  // letter.
  ASSERT_EQ(drive[1], ':') << tree.Root();
  // The process id keeps runs at the same time from using one name in the shared root of the
  // drive.
  const std::string name = "rummage-" + std::to_string(GetCurrentProcessId()) + ".txt";
  // The same name also lies in the directory made current below, so a search there would have a
  // hit too, and the stored path has to tell which place was searched.
  tree.File("cwd/" + name);

  const std::wstring rootFile = WidePath(drive + "\\" + name);
  // CREATE_NEW fails if the name is already taken, so a file that was there before is neither
  // overwritten nor deleted later.
  const HANDLE file = CreateFileW(rootFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) GTEST_SKIP() << "the drive's root is not writable here";
  CloseHandle(file);
  TPaths found;
  {
    TCurrentDirectory restore;
    ASSERT_TRUE(SetCurrentDirectoryW(PlainWidePath(tree.Path("cwd")).c_str()));
    found = Search(drive, name, false);
  }
  // This file lies outside the temporary tree and has to be deleted separately.
  DeleteFileW(rootFile.c_str());
  EXPECT_EQ(found, TPaths{drive + "\\" + name});
}

TEST(RummageWin32, FailuresNameTheStartDirectoryThatCouldNotBeSearched) {
  TTempTree tree;
  tree.File("file.txt");
  tree.File("sub/x.txt");
  TRummage rummage(nullptr);
  rummage.SetFileName("*");
  rummage.SetSearchSubDirs(true);
  for (const std::string& start : {tree.Path("missing"), tree.Path("missing\\")}) {
    rummage.SetSearchDrive(start);
    rummage.Execute();
    ASSERT_EQ(rummage.Failures().size(), 1u) << start;
    EXPECT_EQ(rummage.Failures()[0].Path, start);
    // The error is an errno value, as on the other systems, and not a Windows error code.
    EXPECT_EQ(rummage.Failures()[0].Error, ENOENT);
  }
  rummage.SetSearchDrive(tree.Root());
  rummage.Execute();
  // The same component is used again after two failed starts, so an empty record also shows that
  // the old failures are gone.
  EXPECT_EQ(rummage.Count(), 2);
  EXPECT_TRUE(rummage.Failures().empty());
}

TEST(RummageWin32, ReadAheadGivesFilesEntryForEntryAsTheWalkAlone) {
  TTempTree tree;
  for (int i = 0; i < 6; ++i) {
    const std::string branch = std::string("b").append(std::to_string(i)).append("/");
    for (const char* file : {"f.txt", "c/g.TXT", "c/d/h.dat", "e/i.txt"}) tree.File(branch + file);
  }
  tree.File("hidden/x.txt");
  tree.SetAttributes("hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  auto search = [&](int AThreads, bool ASort) {
    TRummage rummage(nullptr);
    rummage.SetSearchDrive(tree.Root());
    rummage.SetFileName("*.txt");
    rummage.SetSearchSubDirs(true);
    rummage.SetSort(ASort);
    rummage.SetThreads(AThreads);
    rummage.Execute();
    return ListOf(*rummage.Files());
  };
  for (const bool sort : {false, true}) {
    const TPaths alone = search(1, sort);
    ASSERT_EQ(alone.size(), 18u);
    for (const int threads : {2, 3, 8}) EXPECT_EQ(search(threads, sort), alone) << threads;
  }
}

TEST(RummageWin32, NamesOutsideTheAnsiCodePageAreStoredAsUtf8) {
  TTempTree tree;
  // The names are spelled as bytes, so the encoding the compiler assumes for the source cannot
  // change them.
  const std::string dir = "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1";
  const std::string file = "\xe6\x96\x87\xe4\xbb\xb6\xf0\x9f\x98\x80.txt";
  tree.File(dir + "/" + file);
  tree.File(file);
  EXPECT_EQ(Sorted(Search(tree.Root(), "*.TXT", true)),
            Sorted({tree.Path(file), tree.Path(dir + "/" + file)}));
  EXPECT_EQ(Search(tree.Path(dir), file, false), TPaths{tree.Path(dir + "/" + file)});
}

TEST(RummageWin32, PathsPastTheClassicLimitAreFoundAndStoredPlainly) {
  TTempTree tree;
  // Each pass adds 51 characters. A root of 40 needs six of them, which gives 346, and the file
  // name comes on top.
  std::string chain;
  while (tree.Root().size() + chain.size() < 320) chain += std::string(50, 'n') + "/";
  tree.File(chain + "deep.txt");
  const std::string deep = tree.Path(chain + "deep.txt");
  ASSERT_GT(deep.size(), static_cast<std::size_t>(MAX_PATH));
  EXPECT_EQ(Search(tree.Root(), "*.txt", true), TPaths{deep});
  const std::string start = tree.Path(chain);
  // The chain ends in a separator, which is cut off here; the start directory alone is already
  // longer than MAX_PATH.
  EXPECT_EQ(Search(start.substr(0, start.size() - 1), "*", false), TPaths{deep});
}

// The files and directories this process holds open: its handles to disk files, probed by value.
// Both Windows and Wine give a new handle the lowest free value (a multiple of 4), so that while
// the process never holds more than a few thousand at once, every one of them lies below the
// bound probed. Other handles (events, semaphores) the runtime opens for itself when threads
// first meet on a lock, and keeps.
std::size_t OpenFiles() {
  constexpr ULONG_PTR kBound = 4 * 4096;
  std::size_t count = 0;
  for (ULONG_PTR value = 4; value < kBound; value += 4) {
    if (GetFileType(reinterpret_cast<HANDLE>(value)) == FILE_TYPE_DISK) ++count;
  }
  return count;
}

TEST(RummageWin32, ALinkSwappedInForADirectoryIsNeverFollowed) {
  if (!TLinkExchange::LinksCanBeMade()) GTEST_SKIP() << "no directory link can be made here";
  int exchanges = 0;
  for (const TLinkExchange::TCase& each : TLinkExchange::Cases()) {
    for (const int threads : {1, 8}) {
      SCOPED_TRACE(std::string("exchanging \"") + each.Exchanged + "\", " +
                   std::to_string(threads) + " threads");
      TLinkExchange tree;
      TExchangeCalls calls(each.When, [&] { return tree.Exchange(each.Exchanged); });
      TRummage rummage(nullptr);
      rummage.SetSearchDrive(tree.Start());
      rummage.SetFileName("*");
      rummage.SetSearchSubDirs(true);
      rummage.SetSort(true);
      rummage.SetThreads(threads);
      SetSysCalls(rummage, &calls);
      rummage.Execute();
      ASSERT_TRUE(calls.Opened());
      // Windows itself refuses to move a directory while a handle is open below it.
      if (!calls.Exchanged()) continue;
      ++exchanges;
      tree.ExpectWithin(each, threads, ListOf(*rummage.Files()), rummage.Failures());
    }
  }
  EXPECT_GT(exchanges, 0);
}

// Throws std::bad_alloc where the walk opens a directory named "c".
class TFailingCalls final : public TSysCalls {
 public:
  HANDLE OpenBelow(HANDLE AParent, std::wstring_view AName, bool AReparsePoint,
                   DWORD& AError) override {
    if (AName == L"c") throw std::bad_alloc();
    return TSysCalls::OpenBelow(AParent, AName, AReparsePoint, AError);
  }
};

TEST(RummageWin32, EveryHandleIsClosedWhenExecuteReturnsOrRaises) {
  TTempTree tree;
  for (int i = 0; i < 8; ++i) {
    const std::string branch = std::string("b").append(std::to_string(i)).append("/");
    for (const char* file : {"f.txt", "a/b/c/g.txt", "a/b/c/d/h.txt", "e/i.txt"}) {
      tree.File(branch + file);
    }
  }
  TFailingCalls failing;
  for (const int threads : {1, 2, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TRummage rummage(nullptr);
    rummage.SetSearchDrive(tree.Root());
    rummage.SetFileName("*.txt");
    rummage.SetSearchSubDirs(true);
    rummage.SetThreads(threads);
    // Memory running out as a directory is opened: the walk raises; with helpers, one may meet
    // it first, and then the directory is a failure (ENOMEM) or the walk meets it again.
    const auto failed = [&] {
      SetSysCalls(rummage, &failing);
      try {
        rummage.Execute();
      } catch (const std::bad_alloc&) {
        return true;
      }
      EXPECT_GT(threads, 1);
      EXPECT_FALSE(rummage.Failures().empty());
      return false;
    };
    // Whatever the system opens for itself at a first search.
    rummage.Execute();
    failed();
    const std::size_t before = OpenFiles();
    SetSysCalls(rummage, nullptr);
    rummage.Execute();
    EXPECT_EQ(rummage.Count(), 32);
    EXPECT_EQ(OpenFiles(), before);
    for (int round = 0; round < 2; ++round) failed();
    EXPECT_EQ(OpenFiles(), before);
  }
}

TEST(AddBackslashWin32, AppendsOneBackslashUnlessThereIsOneOrThePathIsEmpty) {
  // For C: the backslash changes the meaning, from the drive's current directory to its root.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"C:", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:\\dir", "C:\\dir\\"},
      {"dir\\\\", "dir\\\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(AddBackslash(path), expected) << path;
}

}  // namespace
