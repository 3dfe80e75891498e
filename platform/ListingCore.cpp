#include "platform/ListingCore.h"

#include <cerrno>
#include <new>
#include <utility>

#include "platform/AttributeMask.h"
#include "platform/Path.h"

TContextCore::TContextCore(const TSearchOptions& AOptions)
    : Kept(AOptions.Recording == TRecording::kDirectories ? TDirectoryRecord::TKept::kDirectories
                                                          : TDirectoryRecord::TKept::kAll) {}

TContextCore::~TContextCore() {
  // The read-ahead holds a reference to Source, so it goes before the members are destroyed.
  ReadAhead.reset();
  // Listings still open keep what they hold and release it themselves.
  for (TListingCore* listing = Active; listing != nullptr;) {
    TListingCore* next = listing->NextActive;
    listing->Context = nullptr;
    listing->PrevActive = listing->NextActive = nullptr;
    listing = next;
  }
}

void TContextCore::StartReadAhead(std::unique_ptr<TDirectorySource> ASource, const TWalkPlan& APlan,
                                  const TReadAhead::TLimits& ALimits) {
  Source = std::move(ASource);
  Plan = &APlan;
  try {
    ReadAhead = std::make_unique<TReadAhead>(*Source, APlan, ALimits);
  } catch (const std::bad_alloc&) {
    // Without memory for it, the walk goes alone.
  }
}

bool TContextCore::StopReadAhead() noexcept { return ReadAhead && ReadAhead->Stop(); }

void TContextCore::NoteFailure(std::string_view ADirectory, int AError) {
  // Only the last entry is compared, so repeated failures of one directory in a row keep the first
  // error. Errors arrive negative and are stored positive: -ENOENT becomes ENOENT.
  if (!Failures.empty() && Failures.back().Path == ADirectory) return;
  Failures.push_back({std::string(ADirectory), -AError});
}

void TContextCore::Link(TListingCore& AListing) {
  AListing.Context = this;
  AListing.PrevActive = nullptr;
  AListing.NextActive = Active;
  if (Active != nullptr) Active->PrevActive = &AListing;
  Active = &AListing;
}

// Clears Context too, so anything needing the context must come before this call.
void TContextCore::Unlink(TListingCore& AListing) {
  (AListing.PrevActive != nullptr ? AListing.PrevActive->NextActive : Active) = AListing.NextActive;
  if (AListing.NextActive != nullptr) AListing.NextActive->PrevActive = AListing.PrevActive;
  AListing.PrevActive = AListing.NextActive = nullptr;
  AListing.Context = nullptr;
}

void TListingCore::Start(TContextCore* AContext, std::string_view APattern, uint8_t AAttr) {
  const std::size_t nameStart = NamePatternStart(APattern);
  const std::string_view namePattern = APattern.substr(nameStart);
  // A listing reused for the second listing of a directory holds its path already: comparing
  // it costs a read where a copy costs a write too, which on a very deep tree is a directory's
  // largest cost.
  const std::string_view dirPath = APattern.substr(0, nameStart);
  if (DirPath != dirPath) DirPath.assign(dirPath);
  Pattern = AContext != nullptr ? AContext->Patterns.Get(namePattern)
                                : std::make_shared<const TNamePattern>(namePattern);
  MatchAll = Pattern->MatchesEverything();
  Mask = AAttr;
  Planned = false;
  Ended = false;
  Whole = false;
  EndResult = -ENOENT;
  FromRecord = false;
  ServeAs = TServe::kAdmitted;
  RecordPos = 0;
  if (AContext == nullptr) return;
  AContext->Link(*this);
  Planned = AContext->ReadAhead && AAttr == TWalkPlan::kFilesMask &&
            namePattern == AContext->Plan->FileSpec();
}

// Needs a context. AResult is left alone when the shared record serves.
TReadAhead::TTaken TListingCore::Serve(int& AResult) {
  TContextCore& context = *Context;
  TServe serve = TServe::kAdmitted;
  const bool recorded = context.RecordValid && context.Recorder == nullptr &&
                        RecordServes(context.Record, DirPath, Planned, Mask, serve);
  // The record gets one chance: a listing it does not suit discards it as well.
  context.RecordValid = false;
  if (recorded) {
    Record.Swap(context.Record);
    FromRecord = true;
    ServeAs = serve;
    return TReadAhead::TTaken::kServed;
  }
  if (!Planned) return TReadAhead::TTaken::kNotAhead;
  const TReadAhead::TTaken taken = context.ReadAhead->Take(DirPath, Record, AResult);
  if (taken == TReadAhead::TTaken::kServed) {
    FromRecord = true;
    ServeAs = TServe::kMatched;
  }
  return taken;
}

// The context has one record, so a second listing cannot record while the first still does.
void TListingCore::StartRecording() {
  if (Context == nullptr || Context->Recorder != nullptr) return;
  Context->Record.Start(DirPath, Context->Kept);
  Context->Recorder = this;
}

int TListingCore::End(int AResult, bool AWhole, int& AHandle) {
  Ended = true;
  Whole = AWhole;
  EndResult = AResult;
  if (Context == nullptr) return AResult;
  if (Context->Recorder == this) {
    Context->Recorder = nullptr;
    // A listing cut short or failed leaves a partial record, which must not serve another.
    Context->RecordValid = AWhole;
    if (AWhole && Context->ReadAhead && Context->ReadAhead->Seed(Context->Record, AHandle)) {
      AHandle = TDirectorySource::kNoHandle;  // the read-ahead opens the subdirectories with it
    }
  } else if (FromRecord && Planned && AWhole && Context->Recorder == nullptr) {
    // Hands the entries back for the next listing, unless another listing is now filling the
    // shared record.
    Context->Record.Swap(Record);
    Context->RecordValid = true;
  }
  return AResult;
}

int TListingCore::End(int AResult, bool AWhole) {
  int none = TDirectorySource::kNoHandle;
  return End(AResult, AWhole, none);
}

int TListingCore::Fail(int AError) {
  if (Context != nullptr) Context->NoteFailure(DirPath, AError);
  return End(AError, false);
}

int TListingCore::NextFromRecord(TSearchRec& ARec) {
  uint8_t attr = 0;
  std::string_view name;
  if (NextServed(Record, RecordPos, ServeAs, Mask, MatchAll ? nullptr : Pattern.get(), attr,
                 name)) {
    ARec.Name = name;
    ARec.Attr = attr;
    return 0;
  }
  // Entries recorded before an error are delivered first, then the error itself.
  if (Record.End != 0) return Fail(Record.End);
  return End(-ENOENT, true);
}

bool TListingCore::Admits(uint8_t AAttr, std::string_view AName) const {
  return MaskAdmits(Mask, AAttr) && (MatchAll || Pattern->Matches(AName));
}

void TListingCore::Close() {
  if (Context != nullptr) {
    // Must precede Unlink, which clears Context; otherwise Recorder would keep pointing here and
    // block later recordings.
    if (Context->Recorder == this) Context->Recorder = nullptr;
    Context->Unlink(*this);
  }
  Pattern.reset();
}
