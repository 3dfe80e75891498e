#pragma once

// Reading ahead, on reader threads, the directories that the component's walk will list next,
// so that when the walk comes to a directory its read is done already. Used inside a search
// context (ListingCore.h); both backends of the directory search give it a TDirectorySource,
// their way of reading one directory (DirectorySource.h).
//
// Who owns what. The walk (the caller's thread, the only one that lists, and that touches Files)
// owns the order: the frames of the directories whose subdirectories it is entering, each frame a
// block of slots (ReadSlot.h), one for each subdirectory in the order it enters them, and the
// place of the next one. Nothing else touches the frames. The readers (ReaderPool.h) own the
// reading: each takes slots from queues, reads the directory, and publishes the result through
// the slot. The slot's state, changed only by compare-exchange, is the whole of what the two
// share about a directory; there is no lock between the walk and the readers.
//
// The walk comes to a directory (Take): the next slot of its top frame must be that directory
// (its name and the length of its path say so; a debug build compares the whole path). Then:
// - kPublished: the record is the walk's (copied into its own), and the slot's subdirectories,
//   a block made by the reader, become a new frame: the walk enters them next;
// - kQueued: no reader has it; the walk takes it over (kQueued -> kTaken) and opens it itself
//   through the parent's handle, with the slot's ticket (see TChildBlock);
// - kReading: a reader reads it; the walk spins on that slot, pausing longer each round (with
//   one or two readers it reads a directory farther ahead meanwhile, Help), until
//   kLateReadNanoseconds have passed; then it takes it over (kReading -> kTaken) and reads it
//   itself through its own ancestors, and the late reader, whose publish then fails, drops its
//   read;
// - kLeft: it reads it itself.
// A directory the walk reads itself (the start, one no reader read, one whose slot was not its
// next) tells the read-ahead its subdirectories once its read is whole (Seed): they become a
// frame, and, with a handle on the directory to open them, go to a reader's queue.
//
// A reader that reads a slot it claimed (kQueued -> kReading) opens the directory through its
// parent's handle, reads it into its heap, keeps its handle for its subdirectories (when the
// descriptor budget allows), makes their block (all kQueued), then publishes (kReading ->
// kPublished) and puts the new slots at the front of its own queue: on its own, a reader reads
// in the walk's order, depth first, nearest first.
//
// The interleavings that matter, walk (W) and reader (R) on one slot S, each arrow one
// compare-exchange:
//
//   R: claim Q->Rd .. read .. publish Rd->P        W:      sees P: consumes, S ends
//   W: take Q->T, opens S itself                   R: pops S, claim fails (T): S ends (R)
//   R: claim Q->Rd .. read ..                      W: spins; late: Rd->T; reads S itself
//   R:   .. publish fails (T): drops its read, S ends (R)
//   R: claim Q->Rd .. EMFILE: give back Rd->L      W: sees L: reads S itself, S ends (W)
//
// Whoever makes the last transition of a slot frees what it holds: the walk what it consumed, a
// reader what it read and could not publish. A block is freed by whoever ends its last slot or
// drops the frame's hold, whichever comes last.
//
// Budgets (Budget.h). Memory: the records and blocks made ahead and not yet consumed take at
// most AMemory bytes; a reader reserves room before it reads and takes the rest of its record's
// size once the read is done, and a directory whose record would take more than a quarter of
// the budget, or more than it has free, is given back to the walk. Descriptors: reads in
// progress and the parents' handles kept for their subdirectories take at most AHandles; a read
// keeps its handle only while as many stay free as there are readers. A reader that finds no
// room sleeps until the walk makes some.
//
// Failures of the read-ahead are never the walk's: a reader that meets EMFILE gives its slot
// back (and lowers the descriptor budget to what is in use); one whose memory runs out does the
// same. When the walk itself meets EMFILE, or fails to allocate, it stops the read-ahead (Stop):
// the readers end, everything they hold is closed and freed, and the walk goes on alone.
//
// Threads: the readers start with the read-ahead (one that cannot start means one fewer) and
// end with Stop or the destructor, before which every handle is closed. While most reads wait
// on their file system rather than compute, the walk starts more readers, up to four times
// those planned and within the descriptor budget. Readers never use the C library's allocator
// (ReaderHeap.h): what they need is made on the walk's thread before they start. Beyond the
// records and blocks the memory budget counts, each reader takes its stack (256 KiB, mapped
// with its thread), its getdents64 buffer (64 KiB), the scratch record of its read (a quarter
// of the memory budget at most) and the unused rest of its heap's chunks (1 MiB at most).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Budget.h"
#include "platform/DirectoryRecord.h"
#include "platform/DirectorySource.h"
#include "platform/ReadSlot.h"
#include "platform/ReaderHeap.h"
#include "platform/ReaderPool.h"
#include "platform/WalkPlan.h"

class TReadAhead final : private TReaderPool::TWork {
 public:
  // What Take found.
  enum class TTaken {
    kServed,    // the directory was read ahead: ARecord holds its record
    kOpened,    // not read yet: opened for the caller, who reads it (the handle is its own)
    kFailed,    // not read yet, and opening it failed: AResult is the error
    kNotAhead,  // not read ahead: the caller reads it itself
  };

  // The bounds of a read-ahead.
  struct TLimits {
    int Readers = 0;         // reader threads to start (0: the read-ahead does nothing)
    std::size_t Memory = 0;  // bytes of records and blocks made ahead and not yet taken
    int Handles = 0;         // handles open at once
  };

  // How much the read-ahead did, for tests and measurements.
  struct TStats {
    int Served = 0;                // directories served from a read made ahead
    int Opened = 0;                // taken over before a reader claimed them, opened for the walk
    int Late = 0;                  // taken over from a reader that was late
    int Left = 0;                  // given back to the walk by a reader
    int Helped = 0;                // read by the walk for the readers while it waited
    std::int64_t MostMemory = 0;   // the most of the memory budget taken at once
    std::int64_t MostHandles = 0;  // the most of the descriptor budget taken at once
  };

  // See the top. ASource and APlan must outlive it. May throw std::bad_alloc.
  TReadAhead(TDirectorySource& ASource, const TWalkPlan& APlan, const TLimits& ALimits);
  ~TReadAhead() override;
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The walk lists the directory ADirPath (ending in the separator) next with the plan's first
  // listing. Returns kServed with ARecord holding the directory's record (started for ADirPath,
  // TKept::kDirectoriesAndMatches); kOpened with AResult its handle; kFailed with AResult the
  // error negated; or kNotAhead. Never throws but std::bad_alloc from copying the record.
  TTaken Take(std::string_view ADirPath, TDirectoryRecord& ARecord, int& AResult);

  // The walk read the directory ARecord.Path whole (ARecord keeps at least its directories),
  // and enters its subdirectories next: they are read ahead from now on, through AHandle (a
  // handle on the directory, or kNoHandle). Returns whether the read-ahead took AHandle (it
  // releases it when done); otherwise the caller keeps it. Never throws.
  bool Seed(const TDirectoryRecord& ARecord, int AHandle);

  // Ends the read-ahead: the readers end, every handle it holds is released and its memory
  // freed; Take and Seed do nothing from now on. Returns whether it held anything. Never
  // throws.
  bool Stop();

  // The readers running.
  int Readers() const { return FPool.Readers(); }

  // What it did so far.
  TStats Stats() const;

  // Waits until every reader rests, having found nothing it may read: for tests, which hold the
  // walk back to see what the readers do on their own (see TReaderPool::WaitUntilRest).
  void WaitUntilReadersRest() const { FPool.WaitUntilRest(); }

  // The time after which the walk takes over a directory that a reader is reading. Measured on
  // 15 cores and on two (2027-01-02, means of 20 runs): /usr 44 / 45 / 48 ms on 15 cores and
  // 120 / 114 / 119 ms on two with 50 us, 200 us and 1 ms; the million-file tree 162 / 172 /
  // 179 ms and 434 / 421 / 434 ms, within the noise but for the longest.
  static constexpr std::int64_t kLateReadNanoseconds = 200'000;

 private:
  // A directory whose subdirectories the walk is entering: their block, and the next one.
  struct TFrame {
    TChildBlock* Block;      // its subdirectories' slots
    std::uint32_t Next;      // the slot of the one the walk enters next
    std::size_t PathLength;  // the length of the directory's path, its separator included
  };
  // What a reader works with, made on the walk's thread.
  struct TReaderState;

  // TReaderPool::TWork.
  TReaderPool::TOutcome Read(int AReader, TReadSlot& ASlot) override;
  bool HasRoom() const override;
  // Whether a directory's handle may be kept for opening its subdirectories: only while as many
  // handles stay free as there are readers, so that each reader finds one for what is queued.
  bool MayKeepHandle() const;

  // Where the subdirectories of a directory read go: to the front of a reader's queue (those of a
  // directory its reader took from the front), or to the back (of one taken from the back).
  struct TChildrenGo {
    int Queue;    // the reader whose queue
    bool AtBack;  // at its back
  };
  // Reads ASlot, taken from a queue, as AReader: what TWork::Read does.
  TReaderPool::TOutcome ReadAs(TReaderState& AReader, TChildrenGo AChildrenGo, TReadSlot& ASlot);
  // The reader's side: reads ASlot, claimed, with AReader's state, and publishes what it read
  // (its subdirectories going as AChildrenGo says) or gives it back.
  void ReadClaimed(TReaderState& AReader, TChildrenGo AChildrenGo, TReadSlot& ASlot);
  // The walk, waiting for a directory being read, reads one from the back of a queue as a
  // reader would. Returns whether it read one.
  bool Help();
  // Gives ASlot back to the walk, or ends it when the walk took it meanwhile.
  void GiveBack(TReaderState& AReader, TReadSlot& ASlot);

  // Makes the block of the subdirectories that APlan enters among the APacked entries of a
  // directory, in AHeap, with the directory's handle AHandle. Null when there are none, or no
  // memory or room.
  TChildBlock* MakeBlock(TReaderHeap& AHeap, std::string_view APacked, int AHandle);
  // Gives back one of ABlock's tickets: one open through its handle fewer to come; releases the
  // handle after the last.
  void UseTicket(TChildBlock& ABlock);
  // Ends ASlot (one live slot fewer in its block), from the thread whose heap is AHeap.
  void EndSlot(TReadSlot& ASlot, TReaderHeap& AHeap);
  // Drops one hold of ABlock, freeing it after the last.
  void DropBlock(TChildBlock& ABlock, TReaderHeap& AHeap);
  // Frees the entries a published slot holds.
  void FreeEntries(TReadSlot& ASlot, TReaderHeap& AHeap);
  // Consumes ASlot, published, for the walk: ARecord gets its record as the directory ADirPath.
  // False when memory ran out for the copy: the read-ahead is then ended, the slot with it.
  bool Consume(TReadSlot& ASlot, std::string_view ADirPath, TDirectoryRecord& ARecord);
  // Ends every slot of ABlock from AFrom on that the walk has not visited, and what was read
  // ahead below them, then drops the walk's hold on ABlock. With the readers ended, or for a
  // block no reader has seen.
  void Abandon(TChildBlock& ABlock, std::uint32_t AFrom);
  // Stop, for a walk that also holds AVisited (a slot it took and has not ended: it ends here,
  // with what was read below it) or AOrphan (the block of subdirectories of a slot it consumed,
  // for which it had no frame: it is abandoned here); both may be null. Everything is ended
  // before the readers' memory goes back to the system.
  bool End(TReadSlot* AVisited, TChildBlock* AOrphan);
  // Makes ABlock the top frame, the subdirectories of the directory APath; false, and nothing
  // changed, when memory runs out.
  bool PushFrame(TChildBlock& ABlock, std::string_view APath) noexcept;
  // Drops the top frame.
  void PopFrame();
  // Starts another reader while reads wait on their file system (see the top).
  void GrowIfSlow();
  // Give back to the budgets, waking readers that wait for the room.
  void GiveHandles(std::int64_t AHandles);
  void GiveMemory(std::int64_t ABytes);

  TDirectorySource& FSource;  // how directories are read
  const TWalkPlan& FPlan;     // the walk's rules
  TLimits FLimits;            // the bounds asked for
  TBudget FMemory;            // bytes of records and blocks made ahead, not yet consumed
  TBudget FHandles;           // handles open: reads in progress, parents kept

  // The walk's own.
  std::vector<TFrame> FFrames;  // the directories whose subdirectories it enters, deepest last
  std::string FPath;            // the path of the top frame's directory (checked in debug builds)
  TReaderHeap FWalkHeap;        // the walk's heap, for the blocks it seeds
  bool FStopped = false;        // Stop was called
  int FPlannedReaders = 0;      // readers planned at the start
  TStats FWalkStats;            // what the walk counted

  // Shared with the readers.
  std::unique_ptr<TReaderState[]> FReaders;   // each reader's own, made before it starts
  std::unique_ptr<TReaderState> FWalkReader;  // the walk's, when it helps
  std::atomic<int> FSlowReads{0};             // recent timed reads that waited
  std::atomic<int> FTimedReads{0};            // recent timed reads
  std::atomic<bool> FGrowWanted{false};       // a reader asks for one more
  TReaderPool FPool;                          // the readers; last, so that they end first
};
