// The directory search on Windows: FindFirst, FindNext and FindClose over the types that do the
// work.
//
// A listing opens its directory (the first of a context as its path says, every one below it
// through the context's ancestor chain, relative to its parent's handle and never through a
// reparse point: AncestorChainWin32.h, DirectoryOpenWin32.h) and reads it through the handle
// (TDirectoryReaderWin32), or is served from a record of a read made before (TDirectoryRecord,
// DirectoryRecord.h). It always reads every entry and matches the names itself with
// TNamePattern: the system's own matching also tries the generated 8.3 short names and follows
// rules of its own, so the same pattern would find other files here than on every other host.
// Names are converted from UTF-16 to WTF-8 (Wtf8.h), so that even a name holding an unpaired
// surrogate comes back unchanged when it is joined into a path and listed again. The attribute
// byte is the entry's own (AttributesWin32.h): a reparse point that leads elsewhere never
// carries the directory bit, "." and ".." always do.
//
// A search context, owned by one walk, adds:
// - the ancestor chain;
// - the record of the directory read last: when the very next listing of the context is of the
//   same directory, as the walk's second listing of each directory is, it is served from that
//   record without reading the directory again. A record serves one listing only, and only one
//   whose reading reached the end. A context made to record directories alone keeps only the
//   entries with the directory bit;
// - once StartReadAhead (WalkContext.h) started it, the read-ahead (ReadAhead.h): helper threads
//   read the directories the walk will list next, each opened relative to its parent's handle as
//   the chain opens them, into a record that serves the walk's two listings of it; a directory
//   the walk reads itself tells the read-ahead its subdirectories and hands it its handle for
//   opening them;
// - the record of failures: a directory that could not be opened, or whose reading failed
//   otherwise than at its end (a directory without a single entry, as an empty drive's root, is
//   no failure);
// - one spare listing whose buffer is reused.

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/AncestorChainWin32.h"
#include "platform/DirectoryOpenWin32.h"
#include "platform/DirectoryReaderWin32.h"
#include "platform/DirectoryRecord.h"
#include "platform/FindFile.h"
#include "platform/ListingCore.h"
#include "platform/ReadAhead.h"
#include "platform/SysCallsWin32.h"
#include "platform/WalkContext.h"

namespace {

// Handles of the read-ahead at most. A directory read ahead keeps its handle until its
// subdirectories are opened, and those of a directory without one are left to the walk.
constexpr int kReadAheadHandles = 1024;
constexpr std::size_t kReadAheadMemory = 32u << 20;  // its memory (see ReadAhead.h)

// The longest name a reader takes, in UTF-16 units (up to three WTF-8 bytes each), room for
// which it makes once: a reader allocates nothing (ReaderHeap.h), and the keep rule's matcher
// is grown for names of that length (DirectorySource.cpp). Names on Windows' file systems have
// 255 units at most; a directory holding a longer one is left to the walk.
constexpr std::size_t kReaderName = 255;

// The read-ahead's way of reading a directory: opened relative to its parent's handle as the
// chain opens one (OpenBelow), read whole into the record.
class TWin32Source final : public TDirectorySource {
 public:
  explicit TWin32Source(TSysCalls& ACalls) : FCalls(ACalls) {}

  // One thread's reads: its own buffers, made with it.
  class TWin32Reader final : public TReader {
   public:
    explicit TWin32Reader(TSysCalls& ACalls) : FCalls(ACalls) {
      FReader.Prepare();
      FName.reserve(3 * kReaderName);
      FWideName.reserve(kReaderName);
    }

    int Read(int AParent, std::string_view AName, const TKeepRule& AKeep,
             TAheadRecord& ARecord) override {
      // A name longer than the room made, or memory running out (in a test's system calls):
      // the walk reads the directory itself.
      ARecord.End = TAheadRecord::kTooBig;
      if (AName.size() > 3 * kReaderName) return kNoHandle;
      TUniqueHandle handle;
      LONGLONG parent = TDirectoryReaderWin32::kAnyParent;
      int result = 0;
      try {
        result = OpenBelow(FCalls, HandleOf(AParent), AName, handle, FWideName, &parent);
      } catch (const std::bad_alloc&) {
        return kNoHandle;
      }
      if (result < 0) {
        ARecord.End = result;
        return kNoHandle;
      }
      ARecord.End = 0;
      FReader.Start(handle.get(), parent);
      uint8_t attr = 0;
      while ((result = FReader.Next(FName, attr, kReaderName)) == 0) {
        const int kept = AKeep(attr, FName);
        if (kept >= 0 && !ARecord.Append(static_cast<uint8_t>(kept), FName)) return kNoHandle;
      }
      ARecord.End = result == TDirectoryReaderWin32::kEnd ? 0 : result;
      if (result == -ENAMETOOLONG) ARecord.End = TAheadRecord::kTooBig;  // longer than kReaderName
      return ARecord.End == 0 ? HandleNumber(handle.release()) : kNoHandle;
    }

   private:
    TSysCalls& FCalls;              // the relative opens
    TDirectoryReaderWin32 FReader;  // reading one directory after another
    std::string FName;              // the entry's name in WTF-8
    std::wstring FWideName;         // the name of the directory to open, in UTF-16
  };

  std::unique_ptr<TReader> NewReader() override { return std::make_unique<TWin32Reader>(FCalls); }

  // Never throws, as the read-ahead's Take, its caller, must not.
  int Open(int AParent, std::string_view AName) override {
    TUniqueHandle handle;
    int opened = -ENOMEM;
    try {
      std::wstring name;
      opened = OpenBelow(FCalls, HandleOf(AParent), AName, handle, name, nullptr);
    } catch (const std::bad_alloc&) {
      return -ENOMEM;
    }
    return opened < 0 ? opened : HandleNumber(handle.release());
  }

  void Release(int AHandle) override { CloseHandle(HandleOf(AHandle)); }

 private:
  TSysCalls& FCalls;  // the relative opens
};

}  // namespace

struct TListing : TListingCore {
  TUniqueHandle Handle;          // the directory, while read from the system
  LONGLONG Parent = 0;           // the file index its ".." must have (see OpenBelow)
  TDirectoryReaderWin32 Reader;  // reading it
  std::string Name;              // the current entry's name, when read from the system
};

struct TSearchContext::TImpl : TContextCore {
  TImpl(const TSearchOptions& AOptions, TSysCalls& ACalls)
      : TContextCore(AOptions), Calls(ACalls), Chain(ACalls) {}

  TSysCalls& Calls;                 // the relative opens of the context and its listings
  TAncestorChainWin32 Chain;        // the start and the open ancestors
  std::unique_ptr<TListing> Spare;  // a closed listing kept for reuse
};

TSearchContext::TSearchContext(TRecording ARecording, TSysCalls* ACalls)
    : TSearchContext(TSearchOptions{ARecording, ACalls}) {}

TSearchContext::TSearchContext(const TSearchOptions& AOptions)
    : FImpl(std::make_unique<TImpl>(
          AOptions, AOptions.Calls != nullptr ? *AOptions.Calls : RealSysCalls())) {}

TSearchContext::TImpl& ContextImpl(TSearchContext& AContext) noexcept { return *AContext.FImpl; }

void StartReadAhead(TSearchContext& AContext, const TWalkPlan& APlan, int AThreads) noexcept {
  if (AThreads <= 1 || !APlan.SubDirs()) return;
  TSearchContext::TImpl& context = ContextImpl(AContext);
  TReadAhead::TLimits limits;
  limits.Handles = kReadAheadHandles;
  limits.Readers = std::min(AThreads - 1, limits.Handles / 2);
  limits.Memory = kReadAheadMemory;
  std::unique_ptr<TWin32Source> source;
  try {
    source = std::make_unique<TWin32Source>(context.Calls);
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

namespace {

// The end of AListing's read from the system: a whole read hands the read-ahead, if any, the
// handle, for opening the subdirectories.
int EndFromSystem(TListing& AListing) {
  int handle = HandleNumber(AListing.Handle.get());
  const int result = AListing.End(-ENOENT, true, handle);
  if (handle == TDirectorySource::kNoHandle) (void)AListing.Handle.release();  // the read-ahead's
  return result;
}

int NextFromSystem(TListing& AListing, TSearchRec& ARec) {
  for (;;) {
    uint8_t attr = 0;
    const int found = AListing.Reader.Next(AListing.Name, attr);
    if (found == TDirectoryReaderWin32::kEnd) return EndFromSystem(AListing);
    if (found < 0) return AListing.Fail(found);
    AListing.Recorded(attr, AListing.Name);
    if (!AListing.Admits(attr, AListing.Name)) continue;
    ARec.Name = AListing.Name;
    ARec.Attr = attr;
    return 0;
  }
}

}  // namespace

int FindFirst(TSearchContext& AContext, std::string_view APattern, uint8_t AAttr,
              TSearchRec& ARec) {
  FindClose(ARec);
  TSearchContext::TImpl& context = *AContext.FImpl;
  ARec.Listing = context.Spare ? std::move(context.Spare) : std::make_unique<TListing>();
  TListing& listing = *ARec.Listing;
  listing.Start(&context, APattern, AAttr);
  int result = 0;
  switch (listing.Serve(result)) {
    case TReadAhead::TTaken::kServed:
      return FindNext(ARec);
    case TReadAhead::TTaken::kFailed:
      return listing.Fail(result);
    case TReadAhead::TTaken::kOpened:
      listing.Handle.reset(HandleOf(result));  // opened (and checked) for it by the read-ahead
      listing.Parent = TDirectoryReaderWin32::kAnyParent;
      break;
    case TReadAhead::TTaken::kNotAhead:
      result = context.Chain.Open(listing.DirPath, listing.Handle, listing.Parent);
      if (result < 0) return listing.Fail(result);
      break;
  }
  listing.Reader.Start(listing.Handle.get(), listing.Parent);
  listing.StartRecording();
  return FindNext(ARec);
}

int FindFirst(std::string_view APattern, uint8_t AAttr, TSearchRec& ARec, TSysCalls* /*ACalls*/) {
  FindClose(ARec);
  ARec.Listing = std::make_unique<TListing>();
  TListing& listing = *ARec.Listing;
  listing.Start(nullptr, APattern, AAttr);
  const int opened = OpenDirectory(listing.DirPath, listing.Handle);
  if (opened < 0) return listing.End(opened, false);
  listing.Reader.Start(listing.Handle.get());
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
  if (listing->Handle) {
    const bool healthy = !listing->Ended || listing->Whole;
    if (context != nullptr && healthy) {
      context->Chain.Adopt(listing->DirPath, std::move(listing->Handle));
    } else {
      listing->Handle.reset();
    }
  }
  if (context == nullptr) return;
  listing->Close();
  if (!context->Spare) context->Spare = std::move(listing);
}
