#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/NameMatch.h"
#include "platform/ReaderHeap.h"

class TWalkPlan;

// What a reader keeps of each entry it reads ahead (see ReadAhead.h): its attribute byte, with
// TDirectoryRecord::kMatched when the walk's first listing gives it (the plan's file
// specification and kFilesMask admit it); -1 to leave it out. Directories are kept whatever
// their names, for the walk's second listing. One per reader: matching a name is not safe on
// one pattern from two threads at once. Made on the walk's thread, and ready to match any name
// of a directory without allocating.
class TKeepRule {
 public:
  explicit TKeepRule(const TWalkPlan& APlan);
  TKeepRule(std::string_view APattern, uint8_t AMask);
  int operator()(uint8_t AAttr, std::string_view AName) const;

 private:
  TNamePattern FPattern;  // the first listing's name pattern
  bool FMatchAll;         // it matches every name
  uint8_t FMask;          // the first listing's mask
};

// The entries of one directory read ahead, packed as TDirectoryRecord packs them, in memory of
// the reading thread's heap. It grows by doubling, within the bytes allowed when it was started.
class TAheadRecord {
 public:
  TAheadRecord() = default;
  ~TAheadRecord();
  TAheadRecord(const TAheadRecord&) = delete;
  TAheadRecord& operator=(const TAheadRecord&) = delete;

  // Empties the record for a read on the thread whose heap is AHeap, which may grow it to
  // AMaxBytes. End is 0.
  void Start(TReaderHeap& AHeap, std::size_t AMaxBytes);

  // Appends an entry. Returns false, keeping nothing more, when the record would pass the bytes
  // allowed or memory runs out (End is then kTooBig: the walk is to read the directory itself).
  bool Append(uint8_t AAttr, std::string_view AName);

  // The packed entries.
  std::string_view Entries() const { return {FData, FSize}; }

  // Frees the memory, from the thread whose heap is AFreeing.
  void Release(TReaderHeap& AFreeing) noexcept;

  // End of a read given up because its record would grow past the room it has (not an errno).
  static constexpr int kTooBig = -0x10000;

  int End = 0;  // how the read ended: 0 at the end of the directory, kTooBig, or the error negated

 private:
  TReaderHeap* FHeap = nullptr;  // the heap it grows in
  char* FData = nullptr;         // the packed entries
  std::size_t FSize = 0;         // bytes used
  std::size_t FMaxBytes = 0;     // the most it may take
};

// How a host reads one directory for the read-ahead, and opens one for the walk. Reads come
// from several reader threads at once, each through its own TReader; a TReader must not use the
// C library's allocator (see ReaderHeap.h): whatever it needs is made with it, on the walk's
// thread, by NewReader.
class TDirectorySource {
 public:
  static constexpr int kNoHandle = -1;
  static constexpr int kNotRead = -2;  // Read's result for a directory left to the walk

  TDirectorySource() = default;
  virtual ~TDirectorySource() = default;
  TDirectorySource(const TDirectorySource&) = delete;
  TDirectorySource& operator=(const TDirectorySource&) = delete;

  // What one reader thread reads with.
  class TReader {
   public:
    virtual ~TReader() = default;

    // Reads the directory AName, below the directory whose handle is AParent, into ARecord
    // (started), keeping what AKeep says. Returns the handle the read holds on the directory (for
    // opening its subdirectories; kNoHandle: none) and sets ARecord.End: 0 once whole, the
    // error that ended the read or kept it from starting, or kTooBig. Returns kNotRead, keeping
    // nothing, when the walk should read the directory itself: too many open files. Never
    // throws.
    virtual int Read(int AParent, std::string_view AName, const TKeepRule& AKeep,
                     TAheadRecord& ARecord) = 0;
  };

  // A reader for one thread, made on the walk's thread. May throw std::bad_alloc.
  virtual std::unique_ptr<TReader> NewReader() = 0;

  // Opens the directory AName below the directory whose handle is AParent, for the walk to read
  // itself: its handle, or the error negated.
  virtual int Open(int AParent, std::string_view AName) = 0;

  // Releases a handle that Read or Open returned.
  virtual void Release(int AHandle) = 0;
};
