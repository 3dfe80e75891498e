#pragma once

// Reading ahead, on helper threads, the directories that a walk will list next, so that when
// the walk comes to a directory its read is done already. Used inside a search context; both
// backends of the directory search give it a TDirectorySource, their way of reading one
// directory.
//
// How it works. The walk it serves lists each directory twice, its files (the planned listing:
// a name pattern and a mask given at construction) then its subdirectories, and then enters the
// subdirectories in the order listed, each searched whole before the next, as SearchDir does.
// So once the read of a directory is whole, its subdirectories (the entries with faDirectory
// that the mask faDirectory admits, "." and ".." aside: never a hidden directory, never a link)
// are the next directories the walk lists, in that order, before any directory known already.
// The read-ahead keeps each as a node in two lists, both in the walk's order:
// - the walk's list: every directory known and not yet taken by the walk; its head is the one
//   the walk lists next;
// - the queue: those that no thread reads yet. A helper takes the first, the nearest, and reads
//   it into a record; when its read is whole, the node's place in the queue goes to its
//   subdirectories, and they follow it in the walk's list.
// When the walk comes to a directory (Take), the head of its list must be that directory: a
// node read already is served, its record handed over; a node being read is waited for; a node
// that no helper has taken yet is opened for the walk, which reads it itself. A directory that
// is not the head (the start directory, one whose read was not whole, one the read-ahead had no
// room for) is read by the walk; when that read is whole, its subdirectories go to the front of
// both lists (Seed). Whatever the timing, the walk lists the same directories in the same order
// as without the read-ahead; only where each read happens changes.
//
// What a record keeps: every directory, and the entries that the planned listing admits, which
// carry TDirectoryRecord::kMatched (TKept::kDirectoriesAndMatches), so that the walk's first
// listing of the directory is served without matching a name, and its second with the
// directories.
//
// Directories below a path longer than a few thousand bytes are left to the walk (see
// kMostAheadPath in the .cpp).
//
// Bounds. Memory: the records read ahead and not yet taken, with the nodes and their paths,
// take at most AMemory bytes: a helper starts no read beyond it, and a Seed or a whole read adds
// no more subdirectories beyond it (those left out are read by the walk, which seeds their own).
// Handles (descriptors on POSIX): a node is opened relative to its parent's handle, which the
// read-ahead keeps from the parent's read until its last subdirectory known is opened; at most
// AHandles are open at once, reads included, and a read keeps its handle only while as many
// stay free as there are helpers. Subdirectories of a parent without a handle are left to the
// walk (where the source needs the parent's handle at all).
//
// Threads: AHelpers threads, started by the constructor (one that cannot be started means one
// fewer, never an error), stopped and joined by the destructor, which releases every handle.
// While most reads wait on their file system rather than compute, more helpers are started, up
// to four times AHelpers (see GrowIfSlow), within the handle budget (two handles a helper).
// Only Take and Seed are called by the walk, from one thread; one lock guards the lists, and
// helpers read without it. A helper that meets an exception (memory) leaves its node to the
// walk.
// The walk leaves to the helpers the handles it is done with, to close (a few microseconds a
// directory that would lie on the thread the search waits on), and wakes one for them only
// every kLeftBatch handles, one at a time; a handle left counts in the budget until it is
// closed. The nodes it frees itself: freed on another thread, memory that the walk's thread
// allocated made the two wait for each other's allocator (the 20,000-deep chain a third
// slower). The records' buffers go round: a record the walk is done with is kept for a
// helper's next read, so that a read allocates nothing once warm.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/DirectoryRecord.h"
#include "platform/NameMatch.h"

// What a helper keeps of each entry it reads (see TReadAhead): its attribute byte, with
// kMatched when the planned listing admits it; -1 to leave it out. One per helper thread, since
// matching a name is not safe on one pattern from two threads at once.
class TKeepRule {
 public:
  TKeepRule(std::string_view APattern, uint8_t AMask);
  int operator()(uint8_t AAttr, std::string_view AName) const;

 private:
  TNamePattern FPattern;  // the planned listing's name pattern
  bool FMatchAll;         // it matches every name
  uint8_t FMask;          // the planned listing's mask
};

// How a host reads one directory for the read-ahead; called from several helper threads at once.
class TDirectorySource {
 public:
  static constexpr int kNoHandle = -1;

  TDirectorySource() = default;
  virtual ~TDirectorySource() = default;
  TDirectorySource(const TDirectorySource&) = delete;
  TDirectorySource& operator=(const TDirectorySource&) = delete;

  // What one thread reads with (its buffers): made for each thread that reads ahead, and used
  // by that thread alone.
  class TReader {
   public:
    virtual ~TReader() = default;

    // Reads the directory APath, named AName in the directory whose handle is AParent
    // (kNoHandle when the source needs none), into ARecord (started already), keeping what
    // AKeep says. Returns the handle the read holds on the directory (kNoHandle: none), for
    // opening its subdirectories, and sets ARecord.End: 0 once whole, else the error that ended
    // the read or kept it from starting. Returns kNotRead, keeping nothing, when the walk
    // should read the directory itself: too many open files, or a record that would grow past
    // AMaxBytes. May throw std::bad_alloc.
    virtual int Read(int AParent, std::string_view AName, const std::string& APath,
                     const TKeepRule& AKeep, std::size_t AMaxBytes, TDirectoryRecord& ARecord) = 0;
  };

  // A reader for one thread. May throw std::bad_alloc.
  virtual std::unique_ptr<TReader> NewReader() = 0;

  // Opens the directory AName in the directory whose handle is AParent, for the walk to read
  // itself: its descriptor, or the error negated. Only called when NeedsParentHandle().
  virtual int Open(int AParent, std::string_view AName) = 0;

  // Releases a handle that Read returned.
  virtual void Release(int AHandle) = 0;

  // Whether Read needs its parent's handle.
  virtual bool NeedsParentHandle() const = 0;

  static constexpr int kNotRead = -2;  // Read's result for a directory left to the walk
};

// A mutex whose lock spins a little before it sleeps: the read-ahead holds its lock for a
// microsecond or two at a time, while sleeping and being woken cost a system call each. A
// thread spins reading whether the mutex is held, and tries it only once it looks free: a try
// writes the mutex's line, which takes it from the thread that holds it.
class TSpinningMutex {
 public:
  void lock();
  bool try_lock();
  void unlock() {
    FHeld.store(false, std::memory_order_relaxed);
    FMutex.unlock();
  }

 private:
  std::mutex FMutex;               // the mutex proper
  std::atomic<bool> FHeld{false};  // it is held: a hint for those spinning
};

class TReadAhead {
 public:
  // The name of each helper thread, where the system names threads (Linux).
  static constexpr const char* kHelperName = "rummage-ahead";

  // What Take found.
  enum class TTaken {
    kServed,    // the directory was read ahead: its record is the caller's
    kOpened,    // not read yet: opened for the caller, who reads it (the descriptor is its own)
    kFailed,    // not read yet, and opening it failed: AResult is the error
    kNotAhead,  // not read ahead: the caller reads it itself
  };

  // See the top. AHelpers threads (0: the read-ahead does nothing), reading through ASource,
  // which must outlive it. May throw std::bad_alloc.
  TReadAhead(TDirectorySource& ASource, int AHelpers, std::string_view APattern, uint8_t AMask,
             std::size_t AMemory, int AHandles);
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The walk lists the directory APath next. Returns kServed with ARecord swapped for the
  // directory's record; kOpened with AResult its descriptor; kFailed with AResult the error
  // negated; or kNotAhead. Waits while a helper reads it. Never throws.
  TTaken Take(const std::string& APath, TDirectoryRecord& ARecord, int& AResult);

  // The walk read the directory ARecord.Path whole, and lists its subdirectories next: they are
  // read ahead from now on, relative to AHandle (a handle on the directory, or kNoHandle).
  // Returns whether the read-ahead took AHandle (it releases it when done); otherwise the
  // caller keeps it. Never throws.
  bool Seed(const TDirectoryRecord& ARecord, int AHandle);

  // The number of helper threads running.
  int Helpers() const { return FHelpers.load(std::memory_order_relaxed); }

 private:
  struct TNode;
  enum class TState : uint8_t;

  // What a thread reading ahead works with: its reader, its rule, its record, and what its last
  // read left to do once the lock is let go.
  struct TWorker {
    std::unique_ptr<TDirectorySource::TReader> Reader;  // its way of reading
    std::unique_ptr<TKeepRule> Keep;                    // what it keeps of each entry
    TDirectoryRecord Record;                            // the read in progress
    int Release[2] = {TDirectorySource::kNoHandle, TDirectorySource::kNoHandle};  // to release
    TNode* Rest = nullptr;     // nodes made and not used, to delete
    std::vector<int> Closing;  // handles the walk handed over, to close
    unsigned Reads = 0;        // reads made, to time one in a few
  };

  // Starts one more helper thread, named kHelperName; throws when it cannot be started.
  void StartHelper();
  // A helper thread's loop.
  void Run();
  // A worker, or null when memory runs out.
  std::unique_ptr<TWorker> NewWorker() const;
  // Marks ANode, first in the queue, as read by a thread now; under the lock.
  void Claim(TNode* ANode);
  // Reads ANode (claimed) with AWorker and publishes the read: called and returning with ALock
  // held, which it lets go meanwhile (and then does what AWorker's previous read left).
  void ReadNode(TWorker& AWorker, TNode* ANode, std::unique_lock<TSpinningMutex>& ALock);
  // After each read, AWaited when it waited on the file system: starts one more helper when
  // most recent reads did, while fewer than FMostHelpers run; under the lock.
  void GrowIfSlow(bool AWaited);
  // Does what AWorker's last read left; without the lock.
  void Finish(TWorker& AWorker);
  // While the walk waits for a directory being read, with one or two helpers: reads the next
  // one in the queue with the walk's own worker. Returns whether it did; called and returning
  // with ALock held.
  bool Help(std::unique_lock<TSpinningMutex>& ALock);
  // New nodes for the subdirectories of ARecord, chained through WalkNext, in order; without the
  // lock. Fewer when memory runs out, none below a very long path.
  static TNode* MakeChildren(const TDirectoryRecord& ARecord);
  // Puts the chain AFirst into the lists, below AParent (may be null), in the walk's list before
  // AWalkAt and in the queue before AQueueAt (null: at the end), while the memory budget allows.
  // Returns how many went in; the rest, chained, in ARest, to be deleted without the lock. Under
  // the lock.
  int Splice(TNode* AFirst, TNode* AParent, TNode* AWalkAt, TNode* AQueueAt, TNode*& ARest);
  // Deletes the nodes of the chain AFirst; without the lock.
  static void DeleteChain(TNode* AFirst);
  // Asks to wake up to ACount helpers waiting for work; under the lock.
  void Wake(int ACount);
  // Asks to wake the helpers when they wait for room that there is now; under the lock.
  void WakeIfRoom();
  // Wakes those asked for: without the lock, since a wake-up made holding it costs a system
  // call during which every other thread waits. A thread delivers before it waits itself.
  void Deliver();
  // Whether wake-ups are asked for and not delivered yet.
  bool WakesPending() const;
  // The first node of the queue that a helper may read now, or null; notes whether the budgets
  // stood in the way. Under the lock.
  TNode* NextToRead();
  // One fewer subdirectory of ANode waits to be opened; frees ANode when done with it. Returns
  // the handle to release once the lock is let go (kNoHandle: none); under the lock.
  int Opened(TNode* ANode);
  // Frees ANode when nothing holds it any more (it joins FGrave). Returns its handle, to release
  // once the lock is let go (kNoHandle: none); under the lock.
  int FreeIfDone(TNode* ANode);
  // Lets ALock go, then deletes the nodes freed and wakes those asked for.
  void Unlock(std::unique_lock<TSpinningMutex>& ALock);
  // The same for the walk, which also wakes a helper for the handles it left (see TakeLeft).
  void UnlockWalk(std::unique_lock<TSpinningMutex>& ALock);
  // Leaves AHandle, which the walk would release, to a helper to close: returns kNoHandle once
  // it did, AHandle when there is no room for it. Under the lock.
  int LeaveClose(int AHandle);
  // Takes for AWorker, a helper's, the handles the walk left it to close; under the lock.
  void TakeLeft(TWorker& AWorker);
  // Keeps the buffers of ARecord, taken from a node, for a later read; under the lock.
  void Recycle(TDirectoryRecord& ARecord);
  // Releases AHandle unless it is kNoHandle; without the lock.
  void Release(int AHandle);
  // Lists: unlink and insert before AAt (null: at the end); under the lock.
  void UnlinkWalk(TNode* ANode);
  void InsertWalk(TNode* ANode, TNode* AAt);
  void UnlinkQueue(TNode* ANode);
  void InsertQueue(TNode* ANode, TNode* AAt);

  TDirectorySource& FSource;  // how directories are read
  std::string FPattern;       // the planned listing's name pattern
  uint8_t FMask;              // and its mask
  std::size_t FMemory;        // the memory budget (see the top)
  int FHandles;               // the handle budget
  bool FNeedsParent;          // whether a read needs its parent's handle

  TSpinningMutex FLock;               // guards everything below
  std::condition_variable_any FWork;  // helpers wait here for work or room
  std::condition_variable_any FDone;  // the walk waits here for a read
  bool FStop = false;                 // the helpers are to end
  TNode* FWalkHead = nullptr;         // the walk's list
  TNode* FWalkTail = nullptr;
  TNode* FQueueHead = nullptr;  // the queue
  TNode* FQueueTail = nullptr;
  std::size_t FBytes = 0;                    // memory held by nodes and their records
  int FHandlesOpen = 0;                      // handles open: kept, and of reads in progress
  int FHandlesKept = 0;                      // of those, kept for subdirectories
  int FWaiting = 0;                          // helpers waiting on FWork
  bool FBlocked = false;                     // a helper found no room in a budget
  bool FWalkWaits = false;                   // the walk waits on FDone
  std::atomic<std::uint64_t> FPublished{0};  // reads published so far, for the walk to spin on
  std::atomic<std::uint64_t> FQueued{0};     // times nodes joined the queue, for helpers to spin on
  std::atomic<int> FWakeHelpers{0};          // helpers to wake (see Deliver)
  std::atomic<bool> FWakeAll{false};         // every helper to wake
  std::atomic<bool> FWakeWalk{false};        // the walk to wake
  TNode* FGrave = nullptr;                   // nodes freed, to delete without the lock
  std::unique_ptr<TWorker> FWalkWorker;      // the walk's, made when it first helps
  // A close costs the walk, on whose thread the search waits, a few microseconds a directory:
  // it leaves them to the helpers.
  std::vector<int> FToClose;             // handles the walk left to close
  std::size_t FCloseRoom = 0;            // its capacity, set before the helpers start
  int FLeft = 0;                         // left since a helper last took them
  bool FLeftWakeAsked = false;           // a helper was woken for them and has not taken them yet
  std::atomic<int> FClosing{0};          // handles left and not closed yet (in the budget)
  std::vector<TDirectoryRecord> FSpare;  // record buffers kept for the next reads
  int FReserve = 0;                      // the helpers planned: handles kept leave that many free
  std::vector<std::thread> FThreads;  // the helpers (more start while reads wait, see GrowIfSlow)
  bool FAhead = false;                // any helper started (set before the walk runs)
  std::atomic<int> FHelpers{0};       // FThreads.size(), for Helpers()
  int FMostHelpers = 0;               // the most helpers that may run
  int FRecentReads = 0;  // reads since a helper was last started, or since the window began
  int FSlowReads = 0;    // reads that waited, since a helper was last started
};
