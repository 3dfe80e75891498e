#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DirectoryRecord.h"
#include "platform/FindFile.h"
#include "platform/NameMatch.h"
#include "platform/NamePatternCache.h"
#include "platform/ReadAhead.h"
#include "platform/SearchFailure.h"
#include "platform/WalkPlan.h"

// What the two backends of the directory search share: the part of a search context's state
// that is no host's own (TContextCore), and of a listing's (TListingCore), with what they do
// together. A listing of a context is served from the record of the directory read last when
// that record holds its directory whole (the walk's second listing of each directory), or from
// the read-ahead (the walk's first listing, when the context reads ahead); otherwise the
// backend reads the system, and the listing records what it reads for the listing that follows.
// When that read is whole, the read-ahead is told the directory's subdirectories. A directory
// that cannot be read goes into the record of failures.

struct TListingCore;

// The state of a search context that both backends share; each backend's TSearchContext::TImpl
// derives from it.
struct TContextCore {
  explicit TContextCore(const TSearchOptions& AOptions);
  ~TContextCore();  // stops the read-ahead; the listings still open go on without a context
  TContextCore(const TContextCore&) = delete;
  TContextCore& operator=(const TContextCore&) = delete;

  // Starts the read-ahead for the walk APlan, reading through ASource within ALimits; none when
  // memory runs out for it.
  void StartReadAhead(std::unique_ptr<TDirectorySource> ASource, const TWalkPlan& APlan,
                      const TReadAhead::TLimits& ALimits);

  // Stops the read-ahead, if any; whether it held anything.
  bool StopReadAhead() noexcept;

  // Records that the directory ADirectory could not be read, with AError (negated errno); once
  // for a directory that fails twice in a row.
  void NoteFailure(std::string_view ADirectory, int AError);

  // Enters AListing among the listings in progress, and takes it out.
  void Link(TListingCore& AListing);
  void Unlink(TListingCore& AListing);

  TDirectoryRecord Record;                   // the directory read last
  bool RecordValid = false;                  // Record holds the whole of its directory
  TListingCore* Recorder = nullptr;          // the listing recording into Record now
  TDirectoryRecord::TKept Kept;              // what a read from the system records
  TNamePatternCache Patterns;                // the compiled name patterns
  TListingCore* Active = nullptr;            // the first of the listings in progress
  std::vector<TSearchFailure> Failures;      // the directories that could not be read
  const TWalkPlan* Plan = nullptr;           // the walk read ahead for, with a read-ahead
  std::unique_ptr<TDirectorySource> Source;  // how the read-ahead reads
  std::unique_ptr<TReadAhead> ReadAhead;     // the read-ahead, if any; after Source, so that
                                             // its helpers end before the source goes
};

// The state of a listing that both backends share; each backend's TListing derives from it.
struct TListingCore {
  // Readies a new or reused listing for FindFirst's APattern (split at its last separator) and
  // mask AAttr, in AContext (nullptr: none). May throw std::bad_alloc.
  void Start(TContextCore* AContext, std::string_view APattern, uint8_t AAttr);

  // Serves the listing, where it can, from the context's record or the read-ahead. Returns
  // kServed, the listing then served from Record; or what the read-ahead said otherwise
  // (kOpened with the descriptor in AResult, kFailed with the error, kNotAhead), and then the
  // backend reads the system. Needs a context.
  TReadAhead::TTaken Serve(int& AResult);

  // Makes this listing, about to read the system, record what it reads, unless another does.
  void StartRecording();

  // Appends an entry read from the system to the context's record when this listing records
  // (of a record of directories, a directory alone). A name too long stops the recording.
  // Inline: it comes for every entry a walk reads from the system.
  void Recorded(uint8_t AAttr, std::string_view AName) {
    if (Context == nullptr || Context->Recorder != this) return;
    if ((AAttr & faDirectory) == 0 && Context->Kept == TDirectoryRecord::TKept::kDirectories) {
      return;
    }
    if (!Context->Record.Append(AAttr, AName)) Context->Recorder = nullptr;  // none is kept
  }

  // Ends the listing with AResult; AWhole: it reached the end of the directory. A whole
  // recording becomes the context's record and tells the read-ahead, if any, the directory's
  // subdirectories, with AHandle (a handle on the directory, or kNoHandle), which becomes
  // kNoHandle when the read-ahead took it. A served listing that was planned hands its record
  // back to the context, to serve the listing that follows. Returns AResult.
  int End(int AResult, bool AWhole, int& AHandle);
  int End(int AResult, bool AWhole);

  // Ends the listing, which could not read its directory, with AError, recorded as a failure.
  int Fail(int AError);

  // The next entry of a listing served from Record into ARec: 0, or what End or Fail return.
  int NextFromRecord(TSearchRec& ARec);

  // Whether an entry named AName with the bits AAttr is one the listing gives.
  bool Admits(uint8_t AAttr, std::string_view AName) const;

  // Takes the listing, being closed, out of its context.
  void Close();

  TContextCore* Context = nullptr;     // the context it belongs to; null: none, or gone
  TListingCore* PrevActive = nullptr;  // neighbours among the context's open listings
  TListingCore* NextActive = nullptr;
  std::string DirPath;                          // the directory's path as the pattern gave it
  std::shared_ptr<const TNamePattern> Pattern;  // the names wanted
  bool MatchAll = false;                        // every name is wanted
  uint8_t Mask = 0;                             // the attribute mask
  bool Planned = false;                // it is the read-ahead's planned listing (pattern and mask)
  bool Ended = false;                  // no entry is left
  bool Whole = false;                  // it ended at the end of the directory
  int EndResult = -ENOENT;             // what FindNext returns once ended
  bool FromRecord = false;             // served from Record
  TServe ServeAs = TServe::kAdmitted;  // which of its entries
  TDirectoryRecord Record;             // the record served
  std::size_t RecordPos = 0;           // where the next entry starts in Record
};
