// The read-ahead on its own, over a tree held in memory, driven as the directory search drives
// it: the walk takes each directory in its order, reads those not read ahead itself and tells
// the read-ahead their subdirectories. Whatever the readers, budgets and failures, the walk
// meets the same directories in the same order with the same entries as a plain walk; every
// handle is released; nothing is left running.
//
// The verdicts depend on no timing. A patient walk lets the readers rest before each step
// (TReadAhead::WaitUntilReadersRest), so that what they read ahead on their own is fixed by the
// tree and the budgets alone; a source that holds a chosen read until the test lets it go forces
// each interleaving of a reader and the walk.

#include "platform/ReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/AttributeMask.h"
#include "platform/DirectoryRecord.h"
#include "platform/FindFile.h"
#include "platform/Path.h"
#include "platform/WalkPlan.h"

namespace {

// The separator that ends a directory's path, and the tree's root.
const std::string kSep(1, kPathDelim);
const std::string kRoot = kSep + "r" + kSep;

struct TEntry {
  std::string Name;
  uint8_t Attr;
};

// What a directory of the memory tree does when a reader reads it.
enum class TBehaviour { kRead, kFail, kNotRead, kTooBig };

// A tree held in memory, read as a source of the read-ahead: directories by their paths (ending
// in the host's separator, as the read-ahead ends them), each with its entries in order. A handle
// is a number standing for the directory it opened; every one given out is counted until released.
// One read may be held: the reader that reads that directory waits inside the read until the test
// lets it go.
class TMemorySource final : public TDirectorySource {
 public:
  std::map<std::string, std::vector<TEntry>> Dirs;  // the tree
  std::map<std::string, TBehaviour> Behaviours;     // how a directory reads, when not kRead
  std::chrono::microseconds Delay{0};               // how long each read waits, as on a share

  class TMemoryReader final : public TReader {
   public:
    explicit TMemoryReader(TMemorySource& ASource) : FSource(ASource) {}
    int Read(int AParent, std::string_view AName, const TKeepRule& AKeep,
             TAheadRecord& ARecord) override {
      if (AParent == kNoHandle) {
        ++FSource.Misuses;
        return kNoHandle;
      }
      const std::string path = FSource.PathOf(AParent) + std::string(AName) + kSep;
      FSource.WaitIfHeld(path);
      if (FSource.Delay.count() > 0) std::this_thread::sleep_for(FSource.Delay);
      ++FSource.Reads;
      switch (FSource.BehaviourOf(path)) {
        case TBehaviour::kFail:
          ARecord.End = -EIO;
          return kNoHandle;
        case TBehaviour::kNotRead:
          return kNotRead;
        case TBehaviour::kTooBig:
          ARecord.End = TAheadRecord::kTooBig;
          return kNoHandle;
        case TBehaviour::kRead:
          break;
      }
      const auto dir = FSource.Dirs.find(path);
      if (dir == FSource.Dirs.end()) {
        ARecord.End = -ENOENT;
        return kNoHandle;
      }
      for (const TEntry& entry : dir->second) {
        const int kept = AKeep(entry.Attr, entry.Name);
        if (kept >= 0 && !ARecord.Append(static_cast<uint8_t>(kept), entry.Name)) {
          return kNoHandle;
        }
      }
      ARecord.End = 0;
      return FSource.NewHandle(path);
    }

   private:
    TMemorySource& FSource;
  };

  std::unique_ptr<TReader> NewReader() override { return std::make_unique<TMemoryReader>(*this); }

  int Open(int AParent, std::string_view AName) override {
    if (AParent == kNoHandle) {
      ++Misuses;
      return -EBADF;
    }
    return NewHandle(PathOf(AParent) + std::string(AName) + kSep);
  }

  void Release(int AHandle) override {
    const std::lock_guard lock(FLock);
    if (FOpen.erase(AHandle) == 0) ++Misuses;
  }

  int NewHandle(const std::string& APath) {
    const std::lock_guard lock(FLock);
    FOpen[++FLastHandle] = APath;
    MostOpen = std::max(MostOpen.load(), static_cast<int>(FOpen.size()));
    return FLastHandle;
  }

  std::string PathOf(int AHandle) const {
    const std::lock_guard lock(FLock);
    const auto open = FOpen.find(AHandle);
    return open != FOpen.end() ? open->second : std::string("?");
  }

  int OpenHandles() const {
    const std::lock_guard lock(FLock);
    return static_cast<int>(FOpen.size());
  }

  TBehaviour BehaviourOf(const std::string& APath) const {
    const auto behaviour = Behaviours.find(APath);
    return behaviour != Behaviours.end() ? behaviour->second : TBehaviour::kRead;
  }

  // Holds the read of APath: the reader that reads it waits until Release.
  void Hold(const std::string& APath) {
    const std::lock_guard lock(FHoldLock);
    FHeld = APath;
    FReleased = false;
  }
  // Waits until a reader is held in the read of the held directory.
  void WaitUntilHeld() {
    std::unique_lock lock(FHoldLock);
    FHoldChanged.wait(lock, [&] { return FHolding; });
  }
  // Lets the held read go on.
  void ReleaseHeld() {
    const std::lock_guard lock(FHoldLock);
    FReleased = true;
    FHoldChanged.notify_all();
  }

  std::atomic<int> Reads{0};     // reads made by readers
  std::atomic<int> Misuses{0};   // a read without its parent's handle, an unknown release
  std::atomic<int> MostOpen{0};  // the most handles open at once

 private:
  void WaitIfHeld(const std::string& APath) {
    std::unique_lock lock(FHoldLock);
    if (APath != FHeld) return;
    FHolding = true;
    FHoldChanged.notify_all();
    FHoldChanged.wait(lock, [&] { return FReleased; });
    FHolding = false;
  }

  mutable std::mutex FLock;              // guards the handles
  std::map<int, std::string> FOpen;      // handles given out and not released
  int FLastHandle = 0;                   // the last handle given out
  std::mutex FHoldLock;                  // guards the hold
  std::condition_variable FHoldChanged;  // signals the hold's changes
  std::string FHeld;                     // the directory whose read is held
  bool FHolding = false;                 // a reader waits in it
  bool FReleased = false;                // the test let it go
};

// What the walk saw of one directory: its path and the entries its first listing gave.
struct TVisit {
  std::string Path;
  std::vector<std::string> Files;
  bool operator==(const TVisit&) const = default;
};

const TWalkPlan kPlan("*", true);

// The walk with no read-ahead: each directory, then its subdirectories in order, depth first.
std::vector<TVisit> PlainWalk(const TMemorySource& ASource, const std::string& ARoot) {
  std::vector<TVisit> visits;
  std::vector<std::string> pending = {ARoot};
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    TVisit visit{path, {}};
    std::vector<std::string> subdirectories;
    const auto dir = ASource.Dirs.find(path);
    if (dir != ASource.Dirs.end()) {
      for (const TEntry& entry : dir->second) {
        visit.Files.push_back(entry.Name);
        if (TWalkPlan::Enters(entry.Attr, entry.Name)) {
          subdirectories.push_back(path + entry.Name + kSep);
        }
      }
    }
    visits.push_back(visit);
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
  }
  return visits;
}

// Called by WalkAhead before and after it takes each directory.
using TObserver = std::function<void(const std::string& APath, bool AAfter)>;

// The walk through the read-ahead, as FindFirst drives it: a directory read ahead is served; one
// that is not is read here (as the walk reads the system), and its subdirectories seeded with a
// handle on it. APatient: before each directory the readers rest first.
std::vector<TVisit> WalkAhead(TMemorySource& ASource, TReadAhead& AReadAhead,
                              const std::string& ARoot, bool APatient,
                              const TObserver& AObserve = {}) {
  std::vector<TVisit> visits;
  std::vector<std::string> pending = {ARoot};
  TDirectoryRecord record;
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    TVisit visit{path, {}};
    std::vector<std::string> subdirectories;
    if (APatient) AReadAhead.WaitUntilReadersRest();
    if (AObserve) AObserve(path, false);
    int result = 0;
    const TReadAhead::TTaken taken = AReadAhead.Take(path, record, result);
    if (AObserve) AObserve(path, true);
    if (taken == TReadAhead::TTaken::kServed && record.End == 0) {
      EXPECT_EQ(record.Path, path);
      std::size_t position = 0;
      uint8_t attr = 0;
      std::string_view name;
      while (record.Next(position, attr, name)) {
        if ((attr & TDirectoryRecord::kMatched) != 0) visit.Files.emplace_back(name);
        if (TWalkPlan::Enters(attr & ~TDirectoryRecord::kMatched, name)) {
          subdirectories.push_back(path + std::string(name) + kSep);
        }
      }
    } else {
      // Read here, as the walk reads the system; the handle of kOpened goes with the seed.
      if (taken == TReadAhead::TTaken::kOpened) ASource.Release(result);
      const auto dir = ASource.Dirs.find(path);
      TDirectoryRecord own;
      own.Start(path, TDirectoryRecord::TKept::kDirectories);
      if (dir != ASource.Dirs.end()) {
        for (const TEntry& entry : dir->second) {
          visit.Files.push_back(entry.Name);
          if ((entry.Attr & faDirectory) != 0) own.Append(entry.Attr, entry.Name);
          if (TWalkPlan::Enters(entry.Attr, entry.Name)) {
            subdirectories.push_back(path + entry.Name + kSep);
          }
        }
        const int handle = ASource.NewHandle(path);
        if (!AReadAhead.Seed(own, handle)) ASource.Release(handle);
      }
    }
    visits.push_back(visit);
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
  }
  return visits;
}

// A random tree: up to AMaxDepth levels, each directory with up to AFanOut subdirectories and
// a few files; hidden directories, and "." and "..", which are never entered. A seventh of the
// directories are hidden, so a chain may end early.
void MakeTree(TMemorySource& ASource, unsigned ASeed, int AMaxDepth, int AFanOut) {
  std::mt19937 random(ASeed);
  std::vector<std::pair<std::string, int>> pending = {{kRoot, 0}};
  while (!pending.empty()) {
    const auto [path, depth] = pending.back();
    pending.pop_back();
    std::vector<TEntry>& entries = ASource.Dirs[path];
    entries.push_back({".", faDirectory});
    entries.push_back({"..", faDirectory});
    const int files = static_cast<int>(random() % 5);
    // The start directory has them all, and a fan-out of one makes a chain.
    const int dirs = depth >= AMaxDepth           ? 0
                     : depth == 0 || AFanOut == 1 ? AFanOut
                                                  : static_cast<int>(random() % (AFanOut + 1));
    std::string kinds = std::string(static_cast<std::size_t>(files), 'f') +
                        std::string(static_cast<std::size_t>(dirs), 'd');
    std::shuffle(kinds.begin(), kinds.end(), random);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const std::string name = kinds[i] + std::to_string(i);
      if (kinds[i] == 'f') {
        entries.push_back({name, 0});
      } else if (random() % 7 == 0) {
        entries.push_back({"." + name, faDirectory | faHidden});  // never entered
      } else {
        entries.push_back({name, faDirectory});
        pending.emplace_back(path + name + kSep, depth + 1);
      }
    }
  }
}

// The directories a walk enters, the start included.
int Entered(const TMemorySource& ASource) { return static_cast<int>(ASource.Dirs.size()); }

// Compares a walk through the read-ahead with the plain walk, visit for visit: the same
// directories in the same order, and a first listing that gave only entries of the directory.
void ExpectSameWalk(const std::vector<TVisit>& AWalked, const std::vector<TVisit>& AExpected) {
  ASSERT_EQ(AWalked.size(), AExpected.size());
  for (std::size_t i = 0; i < AWalked.size(); ++i) {
    ASSERT_EQ(AWalked[i].Path, AExpected[i].Path) << i;
    EXPECT_EQ(AWalked[i].Files, AExpected[i].Files) << AWalked[i].Path;
  }
}

struct TSetting {
  const char* What;
  int Readers;
  std::size_t Memory;
  int Handles;
};

const TSetting kSettings[] = {
    {"no reader", 0, 32u << 20, 64},
    {"one reader", 1, 32u << 20, 64},
    {"three readers", 3, 32u << 20, 64},
    {"eight readers", 8, 32u << 20, 64},
    {"eight readers, little memory", 8, 96u << 10, 64},
    {"three readers, few handles", 3, 32u << 20, 5},
};

TEST(ReadAhead, TheWalkMeetsWhatItWouldMeetAloneWhateverTheReadersAndBudgets) {
  for (const TSetting& setting : kSettings) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      for (const bool patient : {false, true}) {
        SCOPED_TRACE(std::string(setting.What) + ", seed " + std::to_string(seed) +
                     (patient ? ", patient" : ""));
        TMemorySource source;
        MakeTree(source, seed, seed == 4 ? 40 : 5, seed == 4 ? 1 : 4);  // the last one a chain
        const std::vector<TVisit> expected = PlainWalk(source, kRoot);
        ASSERT_GT(expected.size(), 3u);
        TReadAhead::TStats stats;
        int readers = 0;
        {
          TReadAhead readAhead(source, kPlan, {setting.Readers, setting.Memory, setting.Handles});
          ExpectSameWalk(WalkAhead(source, readAhead, kRoot, patient), expected);
          stats = readAhead.Stats();
          readers = readAhead.Readers();
        }
        EXPECT_EQ(source.OpenHandles(), 0);
        EXPECT_EQ(source.Misuses.load(), 0);
        // The budgets hold: the handles the read-ahead counted, and those the source saw open,
        // its own and the walk's (one).
        EXPECT_LE(stats.MostHandles, setting.Handles);
        EXPECT_LE(source.MostOpen.load(), setting.Handles + 1);
        EXPECT_LE(stats.MostMemory, static_cast<std::int64_t>(setting.Memory));
        // A patient walk with room finds every directory but the start read ahead. (Readers
        // added for reads that seemed slow, as on a busy machine, leave fewer handles to keep.)
        if (patient && setting.Readers > 0 && readers == setting.Readers && setting.Handles > 8 &&
            setting.Memory >= (1u << 20)) {
          EXPECT_EQ(stats.Served, Entered(source) - 1);
        }
      }
    }
  }
}

TEST(ReadAhead, EachBudgetRuleHoldsWhenTheWalkWaitsForTheReaders) {
  TMemorySource source;
  MakeTree(source, 5, 6, 6);
  ASSERT_GT(source.Dirs.size(), 200u);
  const std::vector<TVisit> expected = PlainWalk(source, kRoot);
  // Memory: the records and blocks made ahead stay within the budget, though the readers could
  // read the whole tree at once; also where each record is larger than a read's reserve (300
  // names of 100 bytes), so that each read takes more once it is done.
  for (const int wide : {0, 300}) {
    SCOPED_TRACE(std::to_string(wide) + " more files a directory");
    TMemorySource ahead;
    MakeTree(ahead, 5, 6, 6);
    for (auto& [path, entries] : ahead.Dirs) {
      for (int i = 0; i < wide; ++i)
        entries.push_back({std::string(96, 'w') + std::to_string(1000 + i), 0});
    }
    const std::size_t memory = wide == 0 ? 64u << 10 : 256u << 10;
    TReadAhead::TStats stats;
    {
      TReadAhead readAhead(ahead, kPlan, {8, memory, 64});
      ExpectSameWalk(WalkAhead(ahead, readAhead, kRoot, true), PlainWalk(ahead, kRoot));
      stats = readAhead.Stats();
    }
    EXPECT_LE(stats.MostMemory, static_cast<std::int64_t>(memory));
    EXPECT_GT(stats.Served, 0);
  }
  // Handles: the reads in progress and the parents kept stay within the budget, and a parent
  // keeps its handle only while as many stay free as there are readers, so that a reader always
  // finds one for what is queued: no directory waits in a queue for want of a handle until the
  // walk takes it over.
  for (const int handles : {4, 6, 12}) {
    SCOPED_TRACE(std::to_string(handles) + " handles");
    TReadAhead::TStats stats;
    {
      TReadAhead readAhead(source, kPlan, {3, 32u << 20, handles});
      ExpectSameWalk(WalkAhead(source, readAhead, kRoot, true), expected);
      stats = readAhead.Stats();
    }
    EXPECT_LE(stats.MostHandles, handles);
    EXPECT_EQ(stats.Opened, 0);
    EXPECT_GT(stats.Served, 0);
    EXPECT_EQ(source.OpenHandles(), 0);
  }
}

TEST(ReadAhead, ReadsThatWaitOnTheirFileSystemStartMoreReadersWithinTheirBudget) {
  // Two readers planned: up to four times as many, within half the handles.
  for (const auto& [handles, most] : {std::pair{64, 8}, std::pair{6, 3}}) {
    SCOPED_TRACE(std::to_string(handles) + " handles");
    TMemorySource source;
    MakeTree(source, 5, 6, 6);
    ASSERT_GT(source.Dirs.size(), 200u);
    const std::vector<TVisit> expected = PlainWalk(source, kRoot);
    // Reads that wait rather than compute, as on a network share.
    source.Delay = std::chrono::microseconds{1000};
    int readers = 0;
    {
      TReadAhead readAhead(source, kPlan, {2, 32u << 20, handles});
      ExpectSameWalk(WalkAhead(source, readAhead, kRoot, true), expected);
      readers = readAhead.Readers();
    }
    // The walk let the readers read all they could (patient): they timed enough slow reads to
    // ask for more, unless their budget left no room for one.
    if (handles == 64) {
      EXPECT_GT(readers, 2);
    }
    EXPECT_LE(readers, most);
    EXPECT_EQ(source.OpenHandles(), 0);
    EXPECT_EQ(source.Misuses.load(), 0);
  }
}

TEST(ReadAhead, AReadThatFailsIsServedWithItsErrorOneGivenBackIsReadByTheWalk) {
  for (const TBehaviour behaviour :
       {TBehaviour::kFail, TBehaviour::kNotRead, TBehaviour::kTooBig}) {
    SCOPED_TRACE(static_cast<int>(behaviour));
    TMemorySource source;
    MakeTree(source, 7, 4, 3);
    // Every directory of the second level reads so.
    int affected = 0;
    for (const auto& [path, entries] : source.Dirs) {
      if (std::count(path.begin(), path.end(), kPathDelim) == 3) {
        source.Behaviours[path] = behaviour;
        ++affected;
      }
    }
    ASSERT_GT(affected, 0);
    const std::vector<TVisit> expected = PlainWalk(source, kRoot);
    TReadAhead::TStats stats;
    {
      TReadAhead readAhead(source, kPlan, {3, 32u << 20, 64});
      // A failed read is served with its error, which the walk's listing then reports; here,
      // as in the directory search, the walk reads the directory again for what follows.
      ExpectSameWalk(WalkAhead(source, readAhead, kRoot, true), expected);
      stats = readAhead.Stats();
    }
    // Too many open files brings the descriptor budget down to what is in use, so that the
    // readers stop opening: those already reading give theirs back, the walk reads the rest.
    switch (behaviour) {
      case TBehaviour::kFail:
        EXPECT_EQ(stats.Left, 0);
        break;
      case TBehaviour::kNotRead:
        EXPECT_GE(stats.Left, 1);
        EXPECT_LE(stats.Left, 3);
        break;
      case TBehaviour::kTooBig:
      case TBehaviour::kRead:
        EXPECT_EQ(stats.Left, affected);
        break;
    }
    EXPECT_EQ(source.OpenHandles(), 0);
    EXPECT_EQ(source.Misuses.load(), 0);
  }
}

TEST(ReadAhead, AReadPublishedAfterTheWalkTookItOverIsDropped) {
  TMemorySource source;
  MakeTree(source, 3, 3, 3);
  const std::vector<TVisit> expected = PlainWalk(source, kRoot);
  // The read of the walk's second directory is held: the walk comes to it while a reader is
  // held in it, spins on it, then takes it over; the read is let go only after that, and its
  // publish finds the slot taken.
  const std::string held = expected[1].Path;
  source.Hold(held);
  // The walk's directories taken over from late readers: before it came to the held one, and
  // once it had it (another reader may be late too, on a busy machine).
  int lateBefore = 0;
  int lateAfter = 0;
  {
    TReadAhead readAhead(source, kPlan, {2, 32u << 20, 64});
    const std::vector<TVisit> walked =
        WalkAhead(source, readAhead, kRoot, false, [&](const std::string& APath, bool AAfter) {
          if (APath != held) return;
          if (AAfter) {
            lateAfter = readAhead.Stats().Late;
            source.ReleaseHeld();
          } else {
            source.WaitUntilHeld();
            lateBefore = readAhead.Stats().Late;
          }
        });
    ExpectSameWalk(walked, expected);
  }
  EXPECT_EQ(lateAfter - lateBefore, 1);
  EXPECT_EQ(source.OpenHandles(), 0);
  EXPECT_EQ(source.Misuses.load(), 0);
}

TEST(ReadAhead, StoppedWhileAReadIsHeldOrHalfWayItReleasesEverything) {
  TMemorySource source;
  MakeTree(source, 11, 6, 5);
  const std::vector<TVisit> expected = PlainWalk(source, kRoot);
  for (const int steps : {0, 1, 5, 50}) {
    SCOPED_TRACE(std::to_string(steps) + " steps");
    // The first directory the walk enters after its first steps is held, once a reader has it.
    const std::string held =
        expected[std::min<std::size_t>(static_cast<std::size_t>(steps), expected.size() - 1)].Path;
    source.Hold(steps > 0 ? held : std::string());
    auto readAhead =
        std::make_unique<TReadAhead>(source, kPlan, TReadAhead::TLimits{4, 32u << 20, 64});
    // The first steps of a walk, which then stops as an exception would stop it.
    std::vector<std::string> pending = {kRoot};
    TDirectoryRecord record;
    for (int step = 0; step < steps && !pending.empty(); ++step) {
      const std::string path = pending.back();
      pending.pop_back();
      int result = 0;
      const TReadAhead::TTaken taken = readAhead->Take(path, record, result);
      if (taken == TReadAhead::TTaken::kOpened) source.Release(result);
      std::vector<std::string> subdirectories;
      for (const TEntry& entry : source.Dirs[path]) {
        if (TWalkPlan::Enters(entry.Attr, entry.Name)) {
          subdirectories.push_back(path + entry.Name + kSep);
        }
      }
      if (taken != TReadAhead::TTaken::kServed) {
        TDirectoryRecord own;
        own.Start(path, TDirectoryRecord::TKept::kDirectories);
        for (const TEntry& entry : source.Dirs[path]) own.Append(entry.Attr, entry.Name);
        const int handle = source.NewHandle(path);
        if (!readAhead->Seed(own, handle)) source.Release(handle);
      }
      pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
    }
    // The held directory is the walk's next one, queued: a reader takes it unless the walk does.
    if (steps > 0) source.WaitUntilHeld();
    std::atomic<bool> stopping{false};
    std::thread stop([&] {
      stopping = true;
      readAhead.reset();  // joins the readers: the held one once it is let go
    });
    while (!stopping) std::this_thread::yield();
    source.ReleaseHeld();
    stop.join();
    EXPECT_EQ(source.OpenHandles(), 0);
    EXPECT_EQ(source.Misuses.load(), 0);
  }
}

TEST(ReadAhead, RecordsKeepTheDirectoriesAndWhatTheFirstListingAdmits) {
  const TKeepRule rule(TWalkPlan("*.txt", true));
  EXPECT_EQ(rule(0, "a.txt"), TDirectoryRecord::kMatched);
  EXPECT_EQ(rule(faHidden, ".b.TXT"), faHidden | TDirectoryRecord::kMatched);
  EXPECT_EQ(rule(0, "a.dat"), -1);
  EXPECT_EQ(rule(faDirectory, "sub"), faDirectory);
  EXPECT_EQ(rule(faDirectory, "dir.txt"), faDirectory | TDirectoryRecord::kMatched);
  const TKeepRule directories("*.*", faDirectory);
  EXPECT_EQ(directories(faDirectory | faHidden, ".git"), faDirectory | faHidden);
  EXPECT_EQ(directories(faHidden, ".profile"), -1);
}

}  // namespace
