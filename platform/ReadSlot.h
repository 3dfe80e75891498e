#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The slot of one directory read ahead, and the block that holds the slots of one directory's
// subdirectories: the only state that the walk and the readers share (see ReadAhead.h, which
// draws the protocol). A slot changes state only by compare-exchange, from the states listed
// with each transition.
//
//   kQueued ──reader claims──▶ kReading ──reader publishes──▶ kPublished ──walk consumes──▶ end
//      │                          │  └──reader gives back──▶ kLeft ──walk visits──▶ end
//      │ walk takes over          │ walk takes over (late)
//      ▼                          ▼
//   kTaken ──the reader that pops it──▶ end    kTaken ──the late reader, its publish failed──▶ end

enum class TSlotState : uint8_t {
  kQueued,     // in a reader's queue, not read yet
  kReading,    // a reader claimed it and reads it
  kPublished,  // read: the result is in the slot, for the walk
  kLeft,       // for the walk to read itself: a reader gave it back
  kTaken,      // the walk took it over before a result was published; it reads it itself
};

struct TChildBlock;

// One subdirectory, in its parent's block. Its name and place are set when the block is made,
// before the block is shared, and never change; its result is written by the reader that claimed
// it, before it publishes (a release store of kPublished), and read by the walk after it saw
// kPublished (an acquire load).
struct TReadSlot {
  std::atomic<TSlotState> State;  // see the top
  std::uint16_t NameLength;       // its name: NameLength bytes at NameOffset in the block
  std::uint32_t NameOffset;
  std::uint32_t Index;  // its place in the block

  // The result, once published.
  char* Entries;          // the packed entries kept (in the reader's heap), or null
  std::uint32_t Size;     // their bytes
  std::int32_t End;       // how the read ended: 0 when whole, or the error negated
  TChildBlock* Children;  // the block of its subdirectories (null: none, or none read ahead)

  // Its place in a reader's queue, guarded by that reader's lock while it is queued.
  TReadSlot* QueuePrev;
  TReadSlot* QueueNext;
};

// The slots of one directory's subdirectories, in the order the walk enters them, with what
// opening them takes: the parent's handle, shared by the opens of all of them. Made by the
// thread that read the parent (a reader, or the walk) in its heap, as one block: this header,
// the slots and their names.
//
// Two counts govern it. Pending is the opens through Handle still to come, one ticket for each
// slot made kQueued: the one who moves a slot out of kQueued (the reader that claims it, or the
// walk that takes it over) opens it through Handle and then gives the ticket back; whoever gives
// back the last closes Handle. Live is the slots not at their end plus one for the walk, which
// holds the block while it enters the subdirectories; whoever drops the last frees the block.
struct TChildBlock {
  std::atomic<std::int32_t> Live;     // see above
  std::atomic<std::int32_t> Pending;  // see above
  int Handle;                         // the parent's handle
  std::uint32_t Count;                // slots
  std::size_t Bytes;                  // what the block takes of the memory budget

  TReadSlot* Slots() { return reinterpret_cast<TReadSlot*>(this + 1); }
  TReadSlot& Slot(std::uint32_t AIndex) { return Slots()[AIndex]; }
  std::string_view Name(const TReadSlot& ASlot) const {
    return {reinterpret_cast<const char*>(this) + ASlot.NameOffset, ASlot.NameLength};
  }
  // The block a slot belongs to.
  static TChildBlock& Of(TReadSlot& ASlot) {
    return *(reinterpret_cast<TChildBlock*>(&ASlot - ASlot.Index) - 1);
  }
};
