// The directory search on POSIX hosts (Linux): FindFirst, FindNext and FindClose over the types
// that do the work.
//
// A listing opens its directory (through the context's ancestor chain, AncestorChain.h) and
// reads it (TDirectoryReader, DirectoryReader.h), or is served from a record of a read made
// before (TDirectoryRecord, DirectoryRecord.h). Every system call goes through the TSysCalls
// object of the context (or of the listing without one), so that tests can count them and make
// any of them fail.
//
// A search context, owned by one walk, adds:
// - the ancestor chain;
// - the record of the directory read last: the attribute bits and name of every entry (or of
//   every directory, as the context was made), as the listing that read the directory from the
//   system found them. When that listing reaches the end without error, the very next FindFirst
//   of the same directory path is served from the record without a system call. Any FindFirst
//   drops the record, so it serves one listing at most;
// - once StartReadAhead (WalkContext.h) started it, the read-ahead (ReadAhead.h): the walk's
//   first listing of each directory is served from a record a helper made, which then serves
//   its second listing too as the record of the directory read last; a directory the walk reads
//   itself tells the read-ahead its subdirectories, and hands it its descriptor for opening them;
// - the record of failures: each directory that a listing could not open or read, with the
//   system's error, in the order met (a directory listed twice in a row and failing twice counts
//   once). A listing that merely found nothing is no failure;
// - the compiled name patterns of the last two patterns, and one spare listing whose buffers are
//   reused, so that once warmed up a walk allocates nothing per directory, nor per entry.
//
// Descriptors: a context counts the descriptors the process has free when it is made (its limit
// of open files less those open). The chain of ancestors keeps up to 16 of them, a quarter of
// those free at most; a read-ahead started for the walk takes what is free beyond the walk's
// own (the chain and two more), up to 1024, with at most half as many readers as it has
// descriptors.

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/AncestorChain.h"
#include "platform/AttributeMask.h"
#include "platform/DirectoryReader.h"
#include "platform/DirectoryRecord.h"
#include "platform/FindFile.h"
#include "platform/ListingCore.h"
#include "platform/NameMatch.h"
#include "platform/ReadAhead.h"
#include "platform/SysCalls.h"
#include "platform/WalkContext.h"

namespace {

constexpr std::size_t kMaxChain = 16;  // open ancestors of a context at most
// Descriptors of the read-ahead at most. A directory read ahead keeps its descriptor until its
// subdirectories are opened, and those of a directory without one are left to the walk: with
// 64, the walk read 13 % of the million-file tree's directories itself, with 256 2 %; on /usr
// 15 % with 256, none with 1024.
constexpr int kMaxReadAheadHandles = 1024;
constexpr std::size_t kReadAheadMemory = 32u << 20;  // its memory (see ReadAhead.h)
constexpr std::size_t kWalkSpare = 2;  // the walk's descriptors beyond its chain: a listing's,
                                       // and one to open the next with

// Not retried: on Linux a descriptor is released even when close reports EINTR.
void CloseFd(TSysCalls& ACalls, int AFd) { ACalls.Close(AFd); }

// The read-ahead's way of reading a directory: opened relative to its parent's descriptor, never
// through a link, read whole into the record.
class TPosixSource final : public TDirectorySource {
 public:
  explicit TPosixSource(TSysCalls& ACalls) : FCalls(ACalls) {}

  // One thread's reads: its own buffer for getdents64, made with it.
  class TPosixReader final : public TReader {
   public:
    explicit TPosixReader(TSysCalls& ACalls) : FCalls(ACalls) { FReader.Prepare(); }

    int Read(int AParent, std::string_view AName, const TKeepRule& AKeep,
             TAheadRecord& ARecord) override {
      const int fd = OpenBelow(FCalls, AParent, AName);
      if (fd == -EMFILE || fd == -ENFILE) return kNotRead;
      if (fd < 0) {
        ARecord.End = fd;
        return kNoHandle;
      }
      FReader.Start(FCalls, fd);
      ReadInto(FReader, ARecord, AKeep);
      if (ARecord.End == TAheadRecord::kTooBig) {
        CloseFd(FCalls, fd);
        return kNoHandle;
      }
      return fd;
    }

   private:
    TSysCalls& FCalls;         // the system calls
    TDirectoryReader FReader;  // reading one directory after another
  };

  std::unique_ptr<TReader> NewReader() override { return std::make_unique<TPosixReader>(FCalls); }

  int Open(int AParent, std::string_view AName) override {
    return OpenBelow(FCalls, AParent, AName);
  }

  void Release(int AHandle) override { CloseFd(FCalls, AHandle); }

 private:
  TSysCalls& FCalls;  // the system calls
};

// The descriptors the process has free: its limit of open files less those open.
std::size_t FreeDescriptors(TSysCalls& ACalls) {
  const int free = ACalls.FreeDescriptors();
  return free < 0 ? std::size_t{256} : static_cast<std::size_t>(free);
}

}  // namespace

struct TListing : TListingCore {
  TSysCalls* Calls = nullptr;  // the system calls it makes
  int Fd = -1;                 // the directory, while reading from the system
  TDirectoryReader Reader;     // reading it
};

struct TSearchContext::TImpl : TContextCore {
  TImpl(const TSearchOptions& AOptions, TSysCalls& ACalls, std::size_t AMaxChain)
      : TContextCore(AOptions), Calls(ACalls), Chain(ACalls, AMaxChain) {
    // Descriptors short: what the read-ahead holds is let go before the chain closes its own.
    Chain.SetReleaser(
        [](void* AContext) noexcept { return static_cast<TImpl*>(AContext)->StopReadAhead(); },
        this);
  }

  TSysCalls& Calls;                       // the system calls of the context and its listings
  TAncestorChain Chain;                   // the open ancestors
  const TListing* ChainPathOf = nullptr;  // the open listing whose directory Chain opened last
  std::unique_ptr<TListing> Spare;        // a closed listing kept for reuse
  std::size_t FreeAtStart = 0;            // the descriptors free when the context was made
};

namespace {

int NextFromSystem(TListing& AListing, TSearchRec& ARec) {
  const bool recording = AListing.Context != nullptr && AListing.Context->Recorder == &AListing;
  for (;;) {
    const int found = AListing.Reader.Next();
    if (found == TDirectoryReader::kEnd) return AListing.End(-ENOENT, true, AListing.Fd);
    if (found < 0) return AListing.Fail(found);
    const std::string_view name = AListing.Reader.Name();
    // Without a record to keep, a name that does not match needs no lookup of its type.
    bool matched = false;
    if (!recording && !AListing.MatchAll) {
      if (!AListing.Pattern->Matches(name)) continue;
      matched = true;
    }
    uint8_t attr = 0;
    const int known = AListing.Reader.Attributes(attr);
    if (known == -ENOENT) continue;  // removed since the directory was read
    if (known < 0) return AListing.Fail(known);
    if (recording) AListing.Recorded(attr, name);
    if (!MaskAdmits(AListing.Mask, attr)) continue;
    if (!matched && !AListing.MatchAll && !AListing.Pattern->Matches(name)) continue;
    ARec.Name = name;
    ARec.Attr = attr;
    return 0;
  }
}

}  // namespace

TSearchContext::TSearchContext(TRecording ARecording, TSysCalls* ACalls)
    : TSearchContext(TSearchOptions{ARecording, ACalls}) {}

TSearchContext::TSearchContext(const TSearchOptions& AOptions) {
  TSysCalls& calls = AOptions.Calls != nullptr ? *AOptions.Calls : RealSysCalls();
  const std::size_t free = FreeDescriptors(calls);
  FImpl = std::make_unique<TImpl>(AOptions, calls, std::clamp<std::size_t>(free / 4, 1, kMaxChain));
  FImpl->FreeAtStart = free;
}

TSearchContext::TImpl& ContextImpl(TSearchContext& AContext) noexcept { return *AContext.FImpl; }

void StartReadAhead(TSearchContext& AContext, const TWalkPlan& APlan, int AThreads) noexcept {
  if (AThreads <= 1 || !APlan.SubDirs()) return;
  TSearchContext::TImpl& context = ContextImpl(AContext);
  const std::size_t free = context.FreeAtStart;
  const std::size_t walk = context.Chain.MaxEntries() + kWalkSpare;
  TReadAhead::TLimits limits;
  limits.Handles =
      static_cast<int>(std::min<std::size_t>(free > walk ? free - walk : 0, kMaxReadAheadHandles));
  limits.Readers = std::min(AThreads - 1, limits.Handles / 2);
  limits.Memory = kReadAheadMemory;
  if (limits.Readers < 1) return;
  std::unique_ptr<TPosixSource> source;
  try {
    source = std::make_unique<TPosixSource>(context.Calls);
  } catch (const std::bad_alloc&) {
    return;  // the walk goes alone
  }
  context.StartReadAhead(std::move(source), APlan, limits);
}

bool StopReadAhead(TSearchContext& AContext) noexcept {
  return ContextImpl(AContext).StopReadAhead();
}

TSearchContext::~TSearchContext() = default;

const std::vector<TSearchFailure>& TSearchContext::Failures() const { return FImpl->Failures; }

std::vector<TSearchFailure> TSearchContext::TakeFailures() noexcept {
  std::vector<TSearchFailure> failures = std::move(FImpl->Failures);
  FImpl->Failures.clear();
  return failures;
}

TSearchRec::TSearchRec() = default;
TSearchRec::~TSearchRec() { FindClose(*this); }

int FindFirst(TSearchContext& AContext, std::string_view APattern, uint8_t AAttr,
              TSearchRec& ARec) {
  FindClose(ARec);
  TSearchContext::TImpl& context = *AContext.FImpl;
  ARec.Listing = context.Spare ? std::move(context.Spare) : std::make_unique<TListing>();
  TListing& listing = *ARec.Listing;
  listing.Calls = &context.Calls;
  listing.Fd = -1;
  listing.Start(&context, APattern, AAttr);
  int fd = 0;
  switch (listing.Serve(fd)) {
    case TReadAhead::TTaken::kServed:
      return FindNext(ARec);
    case TReadAhead::TTaken::kFailed:
      return listing.Fail(fd);
    case TReadAhead::TTaken::kOpened:
      break;  // opened for it by the read-ahead
    case TReadAhead::TTaken::kNotAhead:
      fd = context.Chain.Open(listing.DirPath);
      if (fd < 0) return listing.Fail(fd);
      context.ChainPathOf = &listing;
      break;
  }
  listing.Fd = fd;
  listing.Reader.Start(context.Calls, fd);
  listing.StartRecording();
  return FindNext(ARec);
}

int FindFirst(std::string_view APattern, uint8_t AAttr, TSearchRec& ARec, TSysCalls* ACalls) {
  FindClose(ARec);
  ARec.Listing = std::make_unique<TListing>();
  TListing& listing = *ARec.Listing;
  listing.Calls = ACalls != nullptr ? ACalls : &RealSysCalls();
  listing.Start(nullptr, APattern, AAttr);
  // A chain of its own, for opening a long path in pieces; its ancestors close with it.
  const int fd = TAncestorChain(*listing.Calls, kMaxChain, true).Open(listing.DirPath);
  if (fd < 0) return listing.End(fd, false);
  listing.Fd = fd;
  listing.Reader.Start(*listing.Calls, fd);
  return FindNext(ARec);
}

int FindNext(TSearchRec& ARec) {
  if (!ARec.Listing) return -ENOENT;
  TListing& listing = *ARec.Listing;
  if (listing.Ended) return listing.EndResult;
  return listing.FromRecord ? listing.NextFromRecord(ARec) : NextFromSystem(listing, ARec);
}

void FindClose(TSearchRec& ARec) {
  ARec.Name = {};
  ARec.Attr = 0;
  if (!ARec.Listing) return;
  std::unique_ptr<TListing> listing = std::move(ARec.Listing);
  auto* context = static_cast<TSearchContext::TImpl*>(listing->Context);
  if (listing->Fd >= 0) {
    const bool healthy = !listing->Ended || listing->Whole;
    if (context != nullptr && healthy) {
      context->Chain.Adopt(listing->DirPath, listing->Fd, context->ChainPathOf == listing.get());
    } else {
      CloseFd(*listing->Calls, listing->Fd);
    }
    listing->Fd = -1;
  }
  if (context == nullptr) return;
  if (context->ChainPathOf == listing.get()) context->ChainPathOf = nullptr;
  listing->Close();
  if (!context->Spare) context->Spare = std::move(listing);
}
