// The directory search on Windows, over FindFirstFileExW/FindNextFileW/FindClose.
//
// A listing always asks the system for every entry ("*") and matches the names itself with
// TNamePattern: the system's own matching also tries the generated 8.3 short names and follows
// rules of its own, so the same pattern would find other files here than on every other host.
// Names are converted from UTF-16 to WTF-8 (Wtf8.h), so that even a name holding an unpaired
// surrogate comes back unchanged when it is joined into a path and listed again.
//
// The attribute byte is the entry's own read-only, hidden, system, directory and archive bits,
// which have the same values as the attribute constants. A reparse point that stands for another
// name (a symbolic link, a junction, a mount point) loses the directory bit, so the walk never
// enters it: a link can lead back up the tree, and a tree walked through links is not the tree
// below the start directory. A reparse point whose tag is unknown counts as such a link too.
//
// A directory part that is too long for the system's classic path limit is made absolute and
// given the "\\?\" prefix, which lifts the limit; that form lives only in the call, never in a
// name handed back.
//
// With a search context, a listing keeps what it read (names and attribute bytes) in the
// context's record (TDirectoryRecord, DirectoryRecord.h); when the very next listing of the
// context is of the same directory, as the walk's second listing of each directory is, it is
// served from that record without reading the directory again. A record serves one listing only,
// and only one whose reading reached the end. A context made to record directories alone keeps
// only the entries with the directory bit.
//
// With more than one thread, a context reads ahead (ReadAhead.h): helper threads read each
// directory the walk will list next by its path, as a listing does, into a record that serves
// the walk's two listings of it; a directory the walk reads itself tells the read-ahead its
// subdirectories. No handle is kept between reads, so the read-ahead's bound on them only counts
// the reads in progress.
//
// A context also records the directories it could not read: a FindFirstFileExW that failed (an
// ERROR_FILE_NOT_FOUND only when the directory itself is not there: in an existing directory it
// means that "*" found nothing, as in an empty drive's root), or a FindNextFileW that failed
// otherwise than at the end.

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/AttributeMask.h"
#include "platform/DirectoryRecord.h"
#include "platform/FindFile.h"
#include "platform/ListingCore.h"
#include "platform/Path.h"
#include "platform/ReadAhead.h"
#include "platform/Wtf8.h"

namespace {

// The bits of a directory entry's attributes that the attribute byte carries.
constexpr DWORD kAttrBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_ARCHIVE;

// The longest search path (directory, "\", "*") that may be given without the "\\?\" prefix.
constexpr std::size_t kClassicPathLimit = MAX_PATH - 1;

// The reparse tags' bit for a tag that stands for another name (links, junctions, mounts).
constexpr DWORD kNameSurrogateBit = 0x20000000;

uint8_t AttrOf(const WIN32_FIND_DATAW& AData) {
  const DWORD attributes = AData.dwFileAttributes;
  auto result = static_cast<uint8_t>(attributes & kAttrBits);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // dwReserved0 holds the reparse tag (Wine gives 0 for its links to host folders).
    const DWORD tag = AData.dwReserved0;
    if (tag == 0 || (tag & kNameSurrogateBit) != 0) result &= ~faDirectory;
  }
  return result;
}

// The system's error code as a negated errno value.
int ResultOf(DWORD AError) {
  switch (AError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:  // a component no file can be named (such as a file's name + "\")
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return -ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_CANT_ACCESS_FILE:
      return -EACCES;
    case ERROR_DIRECTORY:
      return -ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return -ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return -ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME:
      return -ELOOP;
    default:
      return -EIO;
  }
}

// The path that lists the directory ADirectory (as written, with its separator; empty: the
// current directory) with "*". Returns false when no directory can have that name.
bool SearchPathOf(std::string_view ADirectory, std::wstring& APath) {
  APath.clear();
  if (!AppendUtf16(ADirectory, APath)) return false;
  APath.push_back(L'*');
  const bool prefixed = APath.rfind(LR"(\\?\)", 0) == 0 || APath.rfind(LR"(\\.\)", 0) == 0;
  if (APath.size() <= kClassicPathLimit || prefixed) return true;

  std::wstring full(APath.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(APath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return false;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.rfind(LR"(\\)", 0) == 0) {
    APath.assign(LR"(\\?\UNC\)").append(full, 2);  // \\server\share\...
  } else {
    APath.assign(LR"(\\?\)").append(full);
  }
  return true;
}

// Whether the search path APath (a directory, then "*") names an existing directory.
bool DirectoryExists(const std::wstring& APath) {
  std::wstring directory = APath.substr(0, APath.size() - 1);
  if (directory.empty()) directory = L".";
  const DWORD attributes = GetFileAttributesW(directory.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

constexpr int kReadAheadReads = 64;                  // reads in progress at most
constexpr std::size_t kReadAheadMemory = 32u << 20;  // the read-ahead's memory (ReadAhead.h)

// One listing of a directory from the system: every entry ("*"), in the system's order.
class TSystemListing {
 public:
  TSystemListing() = default;
  ~TSystemListing() { Close(); }
  TSystemListing(const TSystemListing&) = delete;
  TSystemListing& operator=(const TSystemListing&) = delete;

  // Starts listing ADirectory (as written, with its separator; empty: the current directory).
  // Returns 0; -ENOENT with AFailed false when the directory holds no entry at all; or the
  // error negated with AFailed true when it could not be listed.
  int Open(std::string_view ADirectory, bool& AFailed) {
    Close();
    AFailed = true;
    std::wstring path;
    if (!SearchPathOf(ADirectory, path)) return -ENOENT;
    FHandle = FindFirstFileExW(path.c_str(), FindExInfoBasic, &FData, FindExSearchNameMatch,
                               nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (FHandle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      AFailed = error != ERROR_FILE_NOT_FOUND || !DirectoryExists(path);
      return ResultOf(error);
    }
    AFailed = false;
    FPending = true;
    return 0;
  }

  // The next entry, its name in WTF-8 into AName: 0; -ENOENT at the end; or the error negated.
  int Next(std::string& AName, uint8_t& AAttr) {
    if (FHandle == INVALID_HANDLE_VALUE) return -ENOENT;
    if (!FPending && !FindNextFileW(FHandle, &FData)) {
      const DWORD error = GetLastError();
      Close();
      return ResultOf(error) == -ENOENT && error != ERROR_NO_MORE_FILES ? -EIO : ResultOf(error);
    }
    FPending = false;
    AAttr = AttrOf(FData);
    AName.clear();
    AppendWtf8(std::wstring_view(FData.cFileName), AName);
    return 0;
  }

  void Close() {
    if (FHandle != INVALID_HANDLE_VALUE) ::FindClose(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE FHandle = INVALID_HANDLE_VALUE;  // the system's listing
  WIN32_FIND_DATAW FData{};               // the entry the system returned last
  bool FPending = false;                  // FData holds an entry not yet handed out
};

// The read-ahead's way of reading a directory: by its path, as a listing does.
class TWin32Source final : public TDirectorySource {
 public:
  // One thread's reads.
  class TWin32Reader final : public TReader {
   public:
    int Read(int /*AParent*/, std::string_view /*AName*/, const std::string& APath,
             const TKeepRule& AKeep, std::size_t AMaxBytes, TDirectoryRecord& ARecord) override {
      TSystemListing listing;
      bool failed = false;
      const int opened = listing.Open(APath, failed);
      if (opened != 0) {
        ARecord.End = failed ? opened : 0;  // otherwise the directory holds no entry at all
        return kNoHandle;
      }
      uint8_t attr = 0;
      int found = 0;
      while ((found = listing.Next(FName, attr)) == 0) {
        const int kept = AKeep(attr, FName);
        if (kept < 0) continue;
        if (!ARecord.Append(static_cast<uint8_t>(kept), FName)) {
          ARecord.End = -ENAMETOOLONG;
          break;
        }
        if (ARecord.Bytes() > AMaxBytes) return kNotRead;
      }
      if (ARecord.End == 0 && found != -ENOENT) ARecord.End = found;
      return kNoHandle;
    }

   private:
    std::string FName;  // the entry's name in WTF-8
  };

  std::unique_ptr<TReader> NewReader() override { return std::make_unique<TWin32Reader>(); }
  int Open(int /*AParent*/, std::string_view /*AName*/) override { return -ENOENT; }
  void Release(int /*AHandle*/) override {}
  bool NeedsParentHandle() const override { return false; }
};

}  // namespace

struct TListing : TListingCore {
  TSystemListing System;  // the listing from the system, unless served from Record
  std::string Name;       // the current entry's name, when read from the system
};

struct TSearchContext::TImpl : TContextCore {
  using TContextCore::TContextCore;
};

TSearchContext::TSearchContext(TRecording ARecording, TSysCalls* ACalls)
    : TSearchContext(TSearchOptions{ARecording, ACalls, 1, {}}) {}

TSearchContext::TSearchContext(const TSearchOptions& AOptions)
    : FImpl(std::make_unique<TImpl>(AOptions)) {
  if (AOptions.Threads <= 1) return;
  FImpl->PlannedPattern.assign(AOptions.WalkPattern);
  FImpl->StartReadAhead(std::make_unique<TWin32Source>(),
                        std::min(AOptions.Threads - 1, kReadAheadReads), kReadAheadMemory,
                        kReadAheadReads);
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

int NextFromSystem(TListing& AListing, TSearchRec& ARec) {
  const bool recording = AListing.Context != nullptr && AListing.Context->Recorder == &AListing;
  for (;;) {
    uint8_t attr = 0;
    const int found = AListing.System.Next(AListing.Name, attr);
    if (found == -ENOENT) return AListing.End(-ENOENT, true);
    if (found < 0) return AListing.Fail(found);
    if (recording) AListing.Recorded(attr, AListing.Name);
    if (!AListing.Admits(attr, AListing.Name)) continue;
    ARec.Name = AListing.Name;
    ARec.Attr = attr;
    return 0;
  }
}

// Starts AListing of the directory DirPath (set) from the system.
int StartFromSystem(TListing& AListing, TSearchRec& ARec) {
  bool failed = false;
  const int opened = AListing.System.Open(AListing.DirPath, failed);
  if (opened != 0) return failed ? AListing.Fail(opened) : AListing.End(opened, true);
  return FindNext(ARec);
}

}  // namespace

int FindFirst(TSearchContext& AContext, std::string_view APattern, uint8_t AAttr,
              TSearchRec& ARec) {
  FindClose(ARec);
  ARec.Listing = std::make_unique<TListing>();
  TListing& listing = *ARec.Listing;
  listing.Start(AContext.FImpl.get(), APattern, AAttr);
  int result = 0;
  // The read-ahead needs no handle here, so it opens nothing for the listing.
  if (listing.Serve(result) == TReadAhead::TTaken::kServed) return FindNext(ARec);
  listing.StartRecording();
  return StartFromSystem(listing, ARec);
}

int FindFirst(std::string_view APattern, uint8_t AAttr, TSearchRec& ARec, TSysCalls* /*ACalls*/) {
  FindClose(ARec);
  ARec.Listing = std::make_unique<TListing>();
  TListing& listing = *ARec.Listing;
  listing.Start(nullptr, APattern, AAttr);
  return StartFromSystem(listing, ARec);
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
  listing->Close();
}
