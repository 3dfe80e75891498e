// The walk under faults of the file system, injected through a fake of the directory search's
// system calls: an error at every call the walk makes (each known by its kind, its directory and
// its number among the calls of that kind on that directory), of every kind the system gives,
// and directories that vanish or change while the walk is in them; on the caller's thread alone
// and with helper threads reading ahead, whose calls the fault meets as well.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "search/Rummage.h"
#include "search/RummageSysCalls.h"
#include "tests/reliability/SearchResult.h"
#include "tests/support/FakeSysCalls.h"
#include "tests/support/TempTree.h"

namespace {

// The errors worth injecting into a call of kind AKind.
std::vector<int> ErrorsFor(TCallKind AKind) {
  switch (AKind) {
    case TCallKind::kOpenAt:
      return {EINTR, EIO, ENOMEM, EMFILE, ENFILE, EACCES};
    case TCallKind::kGetDents64:
      return {EINTR, EIO, ENOMEM};
    case TCallKind::kFStatAt:
      return {EINTR, EIO, ENOMEM, EACCES};
    case TCallKind::kClose:
      return {EINTR, EIO};
    case TCallKind::kGetOpenFileLimit:
      return {EINVAL};
  }
  return {};
}

// Whether an error of AError at a call of kind AKind may cost anything: interrupted calls are
// retried, too many open files frees the walk's cached directories and retries, and a failed
// close or limit query loses no entry.
bool MayLose(TCallKind AKind, int AError) {
  if (AError == EINTR) return false;
  if (AKind == TCallKind::kOpenAt) return AError != EMFILE && AError != ENFILE;
  return AKind == TCallKind::kGetDents64 || AKind == TCallKind::kFStatAt;
}

// Whether APart is a subsequence of AWhole: the same paths in the same order, some left out.
bool IsSubsequence(const TPaths& APart, const TPaths& AWhole) {
  auto at = AWhole.begin();
  for (const auto& path : APart) {
    at = std::find(at, AWhole.end(), path);
    if (at == AWhole.end()) return false;
    ++at;
  }
  return true;
}

// What one search under the seam gave.
struct TOutcome {
  TPaths Found;             // Files afterwards
  bool CountAgrees = true;  // Count equals the entries of Files
  std::string Error;        // the text of an exception that left Execute, if any
  int FdsLeft = 0;          // descriptors opened through the fake and left open
  int ThreadsLeft = 0;      // threads left once Execute is over, beyond those before it
  std::vector<TSearchFailure> Failures;  // the directories it could not read
};

// Whether every path of AWhole missing from APart lies below a directory of AFailures: nothing
// is lost without its directory named. "" when so; otherwise the first path lost silently.
std::string LostSilently(const TPaths& APart, const TPaths& AWhole,
                         const std::vector<TSearchFailure>& AFailures) {
  const std::set<std::string> found(APart.begin(), APart.end());
  for (const auto& path : AWhole) {
    if (found.count(path) != 0) continue;
    const bool named = std::any_of(
        AFailures.begin(), AFailures.end(),
        [&](const TSearchFailure& AFailure) { return IsUnder(path, NormalPath(AFailure.Path)); });
    if (!named) return path;
  }
  return "";
}

// Runs before each system call of a search, with the search's component; returns 0, or the
// error to inject (negated).
using THook = std::function<int(const TCall&, const TRummage&)>;

// The thread counts of the searches: the caller's thread alone, and with helpers reading ahead.
constexpr int kThreadCounts[] = {1, 3};

// Searches ARoot for "*", below it too, with the fake in place, with AThreads threads.
TOutcome RunSearch(const std::string& ARoot, const THook& AHook, bool AUnknownTypes = false,
                   int AThreads = 1) {
  TOutcome outcome;
  TRummage rummage(nullptr);
  rummage.SetThreads(AThreads);
  rummage.SetSearchDrive(ARoot);
  rummage.SetFileName("*");
  rummage.SetSearchSubDirs(true);
  TFakeSysCalls calls;
  calls.UnknownTypes = AUnknownTypes;
  calls.Hook = [&](const TCall& ACall) { return AHook ? AHook(ACall, rummage) : 0; };
  SetSysCalls(rummage, &calls);
  try {
    rummage.Execute();
  } catch (const std::exception& error) {
    outcome.Error = error.what();
  }
  outcome.FdsLeft = calls.OpenFds();
  outcome.ThreadsLeft = HelperThreadsLeft();
  outcome.Failures = rummage.Failures();
  outcome.Found = ListOf(*rummage.Files());
  outcome.CountAgrees = rummage.Count() == rummage.Files()->Count();
  return outcome;
}

// A small tree with files and subdirectories at several depths, a hidden directory and a link,
// and a directory outside it.
struct TFixture {
  TFixture() {
    for (const char* file :
         {"a.txt", "b.txt", "d1/x1.txt", "d1/y1.txt", "d1/d11/z.txt", "d1/d12/w.txt",
          "d1/d12/d121/v.txt", "d2/x2.txt", "d2/d21/d211/deep.txt", "d3/x3.txt", ".hid/h.txt"}) {
      Tree.File(file);
    }
    Tree.Link("link", "d1");
    Outside.File("bait/bait.txt");
  }

  TTempTree Tree;     // the searched tree
  TTempTree Outside;  // a directory outside it
};

TEST(WalkFaults, AnErrorAtAnyCallCostsOnlyWhatThatCallWasReading) {
  const TFixture fixture;
  const std::string& root = fixture.Tree.Root();
  int runs = 0;
  for (const auto& [threads, unknownTypes] :
       {std::pair{1, false}, std::pair{1, true}, std::pair{3, false}, std::pair{3, true}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads, " +
                 (unknownTypes ? "entry types unknown" : "entry types given"));
    std::vector<TCall> calls;  // every call of a clean run
    const TOutcome clean = RunSearch(
        root,
        [&](const TCall& AMade, const TRummage&) {
          calls.push_back(AMade);
          return 0;
        },
        unknownTypes, threads);
    ASSERT_EQ(clean.Error, "");
    ASSERT_EQ(clean.Found.size(), 11u);  // ten files and the link; none of the hidden directory
    for (const TCall& call : calls) {
      for (const int error : ErrorsFor(call.Kind)) {
        TCall at;
        bool came = false;
        int addedBefore = 0;  // alone: the paths added when the call came
        const bool alone = threads == 1;
        const TOutcome outcome = RunSearch(
            root,
            [&](const TCall& AMade, const TRummage& ARummage) {
              if (AMade.Kind != call.Kind || AMade.Dir != call.Dir || AMade.Nth != call.Nth) {
                return 0;
              }
              at = AMade;
              came = true;
              // With read-ahead the call may come on a helper thread, while the walk adds.
              if (alone) addedBefore = ARummage.Files()->Count();
              return -error;
            },
            unknownTypes, threads);
        ++runs;
        SCOPED_TRACE(std::string(KindName(call.Kind)) + " (call " + std::to_string(call.Nth) +
                     " on " + call.Dir + ") failing with " + strerrorname_np(error));
        // With read-ahead the calls a search makes depend on which thread read what (a late
        // reader's directory is opened again by the walk), so a call of the clean run may not
        // come: then the search had nothing to lose.
        if (!came && !alone) {
          EXPECT_EQ(DescribeDifference(outcome.Found, clean.Found), "");
          EXPECT_TRUE(outcome.Failures.empty());
          continue;
        }
        ASSERT_TRUE(came) << "the call did not come";
        EXPECT_EQ(outcome.Error, "");
        EXPECT_TRUE(outcome.CountAgrees);
        EXPECT_EQ(outcome.FdsLeft, 0);
        EXPECT_EQ(outcome.ThreadsLeft, 0);
        // With read-ahead, the failing call may have been a reader's that the walk did not wait
        // for (it took the directory over and read it itself): then nothing is lost at all.
        if (!MayLose(at.Kind, error) || (!alone && outcome.Failures.empty())) {
          EXPECT_EQ(DescribeDifference(outcome.Found, clean.Found), "");
          EXPECT_TRUE(outcome.Failures.empty()) << outcome.Failures[0].Path;
          continue;
        }
        // The directory the call was opening or reading is named, with the error, and only it.
        // (With read-ahead the call may be the walk's reopening of an ancestor, on its way to a
        // directory whose reader was late: that directory is named.)
        ASSERT_EQ(outcome.Failures.size(), 1u);
        const std::string failed = NormalPath(outcome.Failures[0].Path);
        if (alone) {
          EXPECT_EQ(failed, at.Dir);
        } else {
          EXPECT_TRUE(failed == at.Dir || IsUnder(failed, at.Dir)) << failed;
        }
        EXPECT_EQ(outcome.Failures[0].Error, error);
        EXPECT_EQ(LostSilently(outcome.Found, clean.Found, outcome.Failures), "");
        // Nothing invented, repeated or reordered; what was added before stays; what is lost
        // lies below the directory that the call was opening or reading.
        EXPECT_TRUE(IsSubsequence(outcome.Found, clean.Found))
            << DescribeDifference(outcome.Found, clean.Found);
        ASSERT_GE(outcome.Found.size(), static_cast<std::size_t>(addedBefore));
        EXPECT_TRUE(std::equal(clean.Found.begin(), clean.Found.begin() + addedBefore,
                               outcome.Found.begin()));
        const std::set<std::string> found(outcome.Found.begin(), outcome.Found.end());
        for (const auto& path : clean.Found) {
          if (found.count(path) == 0) {
            EXPECT_TRUE(IsUnder(path, failed)) << "lost " << path;
          }
        }
      }
    }
  }
  EXPECT_GT(runs, 100);
}

// The walk with the change AChange made just before the first call of kind AKind on ADir:
// only what lies below AChanged may be lost, never silently, never listed through a link.
void CheckChangeDuringTheWalk(TCallKind AKind, const char* ADir, const char* AChanged,
                              const std::function<void(TFixture&)>& AChange, int AThreads) {
  TFixture fixture;
  const std::string root = fixture.Tree.Root();
  const TOutcome clean = RunSearch(root, nullptr, false, AThreads);
  const std::string target = NormalPath(fixture.Tree.Path(ADir));
  bool changedNow = false;
  const TOutcome outcome = RunSearch(
      root,
      [&](const TCall& AMade, const TRummage&) {
        if (!changedNow && AMade.Kind == AKind && AMade.Dir == target) {
          changedNow = true;
          AChange(fixture);
        }
        return 0;
      },
      false, AThreads);
  ASSERT_TRUE(changedNow);
  EXPECT_EQ(outcome.Error, "");
  EXPECT_TRUE(outcome.CountAgrees);
  EXPECT_EQ(outcome.FdsLeft, 0);
  EXPECT_EQ(outcome.ThreadsLeft, 0);
  EXPECT_TRUE(IsSubsequence(outcome.Found, clean.Found))
      << DescribeDifference(outcome.Found, clean.Found);
  EXPECT_EQ(LostSilently(outcome.Found, clean.Found, outcome.Failures), "");
  EXPECT_TRUE(clean.Failures.empty());
  const std::string changedPath = NormalPath(fixture.Tree.Path(AChanged));
  const std::set<std::string> found(outcome.Found.begin(), outcome.Found.end());
  for (const auto& path : clean.Found) {
    if (found.count(path) == 0) {
      EXPECT_TRUE(IsUnder(path, changedPath)) << "lost " << path;
    }
  }
  if (!IsUnder(changedPath, root) && changedPath != root) return;
  // What a changed directory held after the change is never listed through a link.
  for (const auto& path : outcome.Found) EXPECT_EQ(path.find("bait"), std::string::npos);
}

TEST(WalkFaults, DirectoriesThatVanishOrChangeDuringTheWalkCostOnlyThemselves) {
  // A change to the tree, made just before the first call of a kind concerning a directory.
  struct TCase {
    const char* What;
    TCallKind Kind;       // the kind of call
    const char* Dir;      // the directory it concerns, relative to the tree
    const char* Changed;  // the directory that changes: only what lies below it may be lost
    std::function<void(TFixture&)> Change;
  };
  auto removeD1 = [](TFixture& AFixture) { ASSERT_TRUE(RemoveTree(AFixture.Tree.Path("d1"))); };
  auto fileForD1 = [](TFixture& AFixture) {
    ASSERT_TRUE(RemoveTree(AFixture.Tree.Path("d1")));
    AFixture.Tree.File("d1");
  };
  const TCase cases[] = {
      {"removed while its files are read", TCallKind::kGetDents64, "d1", "d1", removeD1},
      {"renamed away while its files are read", TCallKind::kGetDents64, "d1", "d1",
       [](TFixture& AFixture) {
         ASSERT_EQ(rename(AFixture.Tree.Path("d1").c_str(), AFixture.Outside.Path("d1").c_str()),
                   0);
       }},
      {"replaced by a file while its files are read", TCallKind::kGetDents64, "d1", "d1",
       fileForD1},
      // The second listing of a directory comes from the record of the first, so the first
      // call after the first listing is the opening of its first subdirectory.
      {"removed between its two listings", TCallKind::kOpenAt, "d1/d11", "d1", removeD1},
      {"replaced by a file between its two listings", TCallKind::kOpenAt, "d1/d11", "d1",
       fileForD1},
      {"a subdirectory removed after it was listed", TCallKind::kOpenAt, "d1/d11", "d1/d12",
       [](TFixture& AFixture) { ASSERT_TRUE(RemoveTree(AFixture.Tree.Path("d1/d12"))); }},
      {"a subdirectory replaced by a file after it was listed", TCallKind::kOpenAt, "d1/d11",
       "d1/d12",
       [](TFixture& AFixture) {
         ASSERT_TRUE(RemoveTree(AFixture.Tree.Path("d1/d12")));
         AFixture.Tree.File("d1/d12");
       }},
      {"a subdirectory replaced by a link to another tree after it was listed", TCallKind::kOpenAt,
       "d1/d11", "d1/d12",
       [](TFixture& AFixture) {
         ASSERT_TRUE(RemoveTree(AFixture.Tree.Path("d1/d12")));
         AFixture.Tree.Link("d1/d12", AFixture.Outside.Path("bait"));
       }},
      {"the start directory removed while its files are read", TCallKind::kGetDents64, "", "",
       [](TFixture& AFixture) { ASSERT_TRUE(RemoveTree(AFixture.Tree.Root())); }},
  };
  for (const int threads : kThreadCounts) {
    for (const auto& [what, callKind, dir, changed, changeFn] : cases) {
      SCOPED_TRACE(std::string(what) + ", " + std::to_string(threads) + " threads");
      CheckChangeDuringTheWalk(callKind, dir, changed, changeFn, threads);
    }
  }
}

}  // namespace
