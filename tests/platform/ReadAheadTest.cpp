// The read-ahead on its own, over a tree held in memory, driven as the directory search drives
// it: the walk takes each directory in its order, reads those not read ahead itself and tells
// the read-ahead their subdirectories. Whatever the helpers, budgets and failures, the walk
// meets the same directories in the same order with the same entries as a plain walk; every
// handle is released; nothing is left running.

#include "platform/ReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/AttributeMask.h"
#include "platform/DirectoryRecord.h"
#include "platform/FindFile.h"

namespace {

struct TEntry {
  std::string Name;
  uint8_t Attr;
};

// What a directory of the memory tree does when read.
enum class TBehaviour { kRead, kFail, kNotRead, kThrow };

// A tree held in memory, read as a source of the read-ahead: directories by their paths (ending
// in "/"), each with its entries in order. Handles are numbers; every one given out is counted
// until released.
class TMemorySource final : public TDirectorySource {
 public:
  explicit TMemorySource(bool ANeedsParent) : FNeedsParent(ANeedsParent) {}

  std::map<std::string, std::vector<TEntry>> Dirs;  // the tree
  std::map<std::string, TBehaviour> Behaviours;     // how a directory reads, when not kRead
  std::chrono::microseconds Delay{0};               // how long each read waits, as on a share

  class TMemoryReader final : public TReader {
   public:
    explicit TMemoryReader(TMemorySource& ASource) : FSource(ASource) {}
    int Read(int AParent, std::string_view /*AName*/, const std::string& APath,
             const TKeepRule& AKeep, std::size_t AMaxBytes, TDirectoryRecord& ARecord) override {
      ++FSource.Reads;
      if (FSource.FNeedsParent && AParent == kNoHandle) ++FSource.Misuses;
      if (FSource.Delay.count() > 0) std::this_thread::sleep_for(FSource.Delay);
      switch (FSource.BehaviourOf(APath)) {
        case TBehaviour::kFail:
          ARecord.End = -EIO;
          return kNoHandle;
        case TBehaviour::kNotRead:
          return kNotRead;
        case TBehaviour::kThrow:
          throw std::bad_alloc();
        case TBehaviour::kRead:
          break;
      }
      const auto dir = FSource.Dirs.find(APath);
      if (dir == FSource.Dirs.end()) {
        ARecord.End = -ENOENT;
        return kNoHandle;
      }
      for (const TEntry& entry : dir->second) {
        const int kept = AKeep(entry.Attr, entry.Name);
        if (kept >= 0) ARecord.Append(static_cast<uint8_t>(kept), entry.Name);
        if (ARecord.Bytes() > AMaxBytes) return kNotRead;
      }
      ARecord.End = 0;
      return FSource.FNeedsParent ? FSource.NewHandle() : kNoHandle;
    }

   private:
    TMemorySource& FSource;
  };

  std::unique_ptr<TReader> NewReader() override { return std::make_unique<TMemoryReader>(*this); }

  int Open(int AParent, std::string_view /*AName*/) override {
    if (AParent == kNoHandle) ++Misuses;
    return NewHandle();
  }

  void Release(int AHandle) override {
    const std::lock_guard lock(FLock);
    if (FOpen.erase(AHandle) == 0) ++Misuses;
  }

  bool NeedsParentHandle() const override { return FNeedsParent; }

  int NewHandle() {
    const std::lock_guard lock(FLock);
    FOpen.insert(++FLastHandle);
    MostOpen = std::max(MostOpen.load(), static_cast<int>(FOpen.size()));
    return FLastHandle;
  }

  int OpenHandles() const {
    const std::lock_guard lock(FLock);
    return static_cast<int>(FOpen.size());
  }

  TBehaviour BehaviourOf(const std::string& APath) const {
    const auto behaviour = Behaviours.find(APath);
    return behaviour != Behaviours.end() ? behaviour->second : TBehaviour::kRead;
  }

  std::atomic<int> Reads{0};     // reads made by helpers
  std::atomic<int> Misuses{0};   // a read without its parent's handle, an unknown release
  std::atomic<int> MostOpen{0};  // the most handles open at once

 private:
  bool FNeedsParent;         // whether reads need their parent's handle
  mutable std::mutex FLock;  // guards the handles
  std::set<int> FOpen;       // handles given out and not released
  int FLastHandle = 0;       // the last handle given out
};

// What the walk saw of one directory: its path and the entries its first listing gave.
struct TVisit {
  std::string Path;
  std::vector<std::string> Files;
  bool operator==(const TVisit&) const = default;
};

bool IsEntered(const TEntry& AEntry) {
  return (AEntry.Attr & faDirectory) != 0 && MaskAdmits(faDirectory, AEntry.Attr) &&
         AEntry.Name != "." && AEntry.Name != "..";
}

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
    if (dir != ASource.Dirs.end() && ASource.BehaviourOf(path) != TBehaviour::kFail) {
      for (const TEntry& entry : dir->second) {
        visit.Files.push_back(entry.Name);
        if (IsEntered(entry)) subdirectories.push_back(path + entry.Name + "/");
      }
    }
    visits.push_back(visit);
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
  }
  return visits;
}

// The walk through the read-ahead, as FindFirst drives it: a directory read ahead is served; one
// that is not is read here (as the walk reads the system), and its subdirectories seeded.
std::vector<TVisit> WalkAhead(TMemorySource& ASource, TReadAhead& AReadAhead,
                              const std::string& ARoot) {
  std::vector<TVisit> visits;
  std::vector<std::string> pending = {ARoot};
  TDirectoryRecord record;
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    TVisit visit{path, {}};
    std::vector<std::string> subdirectories;
    int result = 0;
    const TReadAhead::TTaken taken = AReadAhead.Take(path, record, result);
    if (taken == TReadAhead::TTaken::kServed) {
      EXPECT_EQ(record.Path, path);
      std::size_t position = 0;
      uint8_t attr = 0;
      std::string_view name;
      while (record.Next(position, attr, name)) {
        if ((attr & TDirectoryRecord::kMatched) != 0) visit.Files.emplace_back(name);
        if (record.End == 0 && IsEntered({std::string(name), attr})) {
          subdirectories.push_back(path + std::string(name) + "/");
        }
      }
    } else if (taken != TReadAhead::TTaken::kFailed) {
      // Read here, as the walk reads the system; the descriptor of kOpened goes with the seed.
      if (ASource.Delay.count() > 0) std::this_thread::sleep_for(ASource.Delay);
      const auto dir = ASource.Dirs.find(path);
      TDirectoryRecord own;
      own.Start(path, TDirectoryRecord::TKept::kDirectories);
      if (dir != ASource.Dirs.end() && ASource.BehaviourOf(path) != TBehaviour::kFail) {
        for (const TEntry& entry : dir->second) {
          visit.Files.push_back(entry.Name);
          if ((entry.Attr & faDirectory) != 0) own.Append(entry.Attr, entry.Name);
          if (IsEntered(entry)) subdirectories.push_back(path + entry.Name + "/");
        }
        int handle = taken == TReadAhead::TTaken::kOpened ? result : TDirectorySource::kNoHandle;
        if (handle == TDirectorySource::kNoHandle && ASource.NeedsParentHandle()) {
          handle = ASource.NewHandle();  // as the walk opens the directory itself
        }
        if (!AReadAhead.Seed(own, handle) && handle != TDirectorySource::kNoHandle) {
          ASource.Release(handle);
        }
      } else if (taken == TReadAhead::TTaken::kOpened) {
        ASource.Release(result);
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
  std::vector<std::pair<std::string, int>> pending = {{"/r/", 0}};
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
        pending.emplace_back(path + name + "/", depth + 1);
      }
    }
  }
}

struct TSetting {
  const char* What;
  int Helpers;
  std::size_t Memory;
  int Handles;
  bool NeedsParent;
};

const TSetting kSettings[] = {
    {"no helper", 0, 32u << 20, 64, true},
    {"one helper", 1, 32u << 20, 64, true},
    {"three helpers", 3, 32u << 20, 64, true},
    {"eight helpers", 8, 32u << 20, 64, true},
    {"eight helpers, little memory", 8, 2048, 64, true},
    {"three helpers, few handles", 3, 32u << 20, 4, true},
    {"three helpers, no parent handles needed", 3, 32u << 20, 64, false},
};

TEST(ReadAhead, TheWalkMeetsWhatItWouldMeetAloneWhateverTheHelpersAndBudgets) {
  for (const TSetting& setting : kSettings) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(std::string(setting.What) + ", seed " + std::to_string(seed));
      TMemorySource source(setting.NeedsParent);
      MakeTree(source, seed, seed == 4 ? 40 : 5, seed == 4 ? 1 : 4);  // the last one a chain
      const std::vector<TVisit> expected = PlainWalk(source, "/r/");
      ASSERT_GT(expected.size(), 3u);
      {
        TReadAhead readAhead(source, setting.Helpers, "f*", faAnyFile, setting.Memory,
                             setting.Handles);
        const std::vector<TVisit> walked = WalkAhead(source, readAhead, "/r/");
        ASSERT_EQ(walked.size(), expected.size());
        for (std::size_t i = 0; i < walked.size(); ++i) {
          ASSERT_EQ(walked[i].Path, expected[i].Path) << i;
          // What the first listing got: the entries matching "f*" of a served record, every
          // entry of a directory read by the walk.
          for (const std::string& name : walked[i].Files) {
            EXPECT_NE(std::find(expected[i].Files.begin(), expected[i].Files.end(), name),
                      expected[i].Files.end())
                << name;
          }
        }
      }
      EXPECT_EQ(source.OpenHandles(), 0);
      EXPECT_EQ(source.Misuses.load(), 0);
      EXPECT_LE(source.MostOpen.load(), setting.Handles + 1);  // and the walk's own
    }
  }
}

TEST(ReadAhead, ReadsThatWaitStartMoreHelpersWithinTheirBudgetsTheWalkUnchanged) {
  // Two helpers planned: up to four times as many, or half the handles.
  for (const auto& [handles, most] : {std::pair{64, 8}, std::pair{6, 3}}) {
    SCOPED_TRACE("handles " + std::to_string(handles));
    TMemorySource source(true);
    MakeTree(source, 5, 6, 6);
    ASSERT_GT(source.Dirs.size(), 200u);
    const std::vector<TVisit> expected = PlainWalk(source, "/r/");
    source.Delay = std::chrono::microseconds{1000};
    {
      TReadAhead readAhead(source, 2, "*", faAnyFile, 32u << 20, handles);
      const std::vector<TVisit> walked = WalkAhead(source, readAhead, "/r/");
      ASSERT_EQ(walked.size(), expected.size());
      for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], expected[i]) << i;
      // With few handles the helpers read little (the parents hold most handles) and may
      // never see enough waiting reads to add one; they never pass the budget.
      if (handles == 64) {
        EXPECT_GT(readAhead.Helpers(), 2);
      }
      EXPECT_LE(readAhead.Helpers(), most);
    }
    EXPECT_EQ(source.OpenHandles(), 0);
    EXPECT_EQ(source.Misuses.load(), 0);
    EXPECT_LE(source.MostOpen.load(), handles + 1);  // and the walk's own
  }
}

TEST(ReadAhead, ADirectoryThatFailsIsServedWithItsErrorOneLeftOrThrowingIsReadByTheWalk) {
  for (const TBehaviour behaviour : {TBehaviour::kFail, TBehaviour::kNotRead, TBehaviour::kThrow}) {
    TMemorySource source(true);
    MakeTree(source, 7, 4, 3);
    // Every directory of the second level behaves so.
    for (const auto& [path, entries] : source.Dirs) {
      if (std::count(path.begin(), path.end(), '/') == 3) source.Behaviours[path] = behaviour;
    }
    const std::vector<TVisit> expected = PlainWalk(source, "/r/");
    {
      TReadAhead readAhead(source, 3, "*", faAnyFile, 32u << 20, 64);
      const std::vector<TVisit> walked = WalkAhead(source, readAhead, "/r/");
      ASSERT_EQ(walked.size(), expected.size());
      for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(walked[i], expected[i]) << i;
    }
    EXPECT_EQ(source.OpenHandles(), 0);
    EXPECT_EQ(source.Misuses.load(), 0);
  }
}

TEST(ReadAhead, StoppedHalfWayItReleasesEverything) {
  TMemorySource source(true);
  MakeTree(source, 11, 6, 5);
  for (const int steps : {0, 1, 5, 50}) {
    {
      TReadAhead readAhead(source, 4, "*", faAnyFile, 32u << 20, 64);
      std::vector<std::string> pending = {"/r/"};
      TDirectoryRecord record;
      for (int step = 0; step < steps && !pending.empty(); ++step) {
        const std::string path = pending.back();
        pending.pop_back();
        int result = 0;
        if (readAhead.Take(path, record, result) == TReadAhead::TTaken::kServed) {
          std::size_t position = 0;
          uint8_t attr = 0;
          std::string_view name;
          std::vector<std::string> subdirectories;
          while (record.Next(position, attr, name)) {
            if (IsEntered({std::string(name), attr})) {
              subdirectories.push_back(path + std::string(name) + "/");
            }
          }
          pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
        } else {
          if (path == "/r/") {
            TDirectoryRecord own;
            own.Start(path, TDirectoryRecord::TKept::kDirectories);
            for (const TEntry& entry : source.Dirs[path]) own.Append(entry.Attr, entry.Name);
            const int handle = source.NewHandle();
            if (!readAhead.Seed(own, handle)) source.Release(handle);
            for (auto entry = source.Dirs[path].rbegin(); entry != source.Dirs[path].rend();
                 ++entry) {
              if (IsEntered(*entry)) pending.push_back(path + entry->Name + "/");
            }
          }
          if (result > 0) source.Release(result);
        }
      }
    }  // stopped here, with reads in progress and records not taken
    EXPECT_EQ(source.OpenHandles(), 0) << steps;
    EXPECT_EQ(source.Misuses.load(), 0) << steps;
  }
}

TEST(ReadAhead, RecordsKeepTheDirectoriesAndWhatThePlannedListingAdmits) {
  const TKeepRule rule("*.txt", faAnyFile);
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
