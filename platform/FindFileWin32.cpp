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
// context; when the very next listing of the context is of the same directory, as the walk's
// second listing of each directory is, it is served from that copy without reading the
// directory again. A copy serves one listing only, and only one whose reading reached the end.
// A context made to record directories alone copies only the entries with the directory bit.
//
// A context also records the directories it could not read: a FindFirstFileExW that failed (an
// ERROR_FILE_NOT_FOUND only when the directory itself is not there: in an existing directory it
// means that "*" found nothing, as in an empty drive's root), or a FindNextFileW that failed
// otherwise than at the end.

#include <cerrno>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/AttributeMask.h"
#include "platform/FindFile.h"
#include "platform/NameMatch.h"
#include "platform/NamePatternCache.h"
#include "platform/Path.h"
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

// Directory entries as one listing read them, kept for the next listing of the same directory.
struct TDirectoryCopy {
  std::string Directory;          // the directory part of the pattern that read them
  std::string Names;              // the names, one after the other
  std::vector<std::size_t> Ends;  // where each name ends in Names
  std::vector<uint8_t> Attrs;     // each entry's attribute byte

  void Reset(std::string_view ADirectory) {
    Directory.assign(ADirectory);
    Names.clear();
    Ends.clear();
    Attrs.clear();
  }
};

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

// The context's state: the entries read last, the patterns compiled last, the failures.
struct TContextState {
  std::shared_ptr<TDirectoryCopy> Copy;  // what the listing started last read, or is reading
  bool CopyServes = false;       // Copy is whole and no listing has started since its reading ended
  bool DirectoriesOnly = false;  // Copy keeps only the entries with faDirectory
  TNamePatternCache Patterns;    // the walk alternates between its specification and "*.*"
  std::vector<TSearchFailure> Failures;  // the directories that could not be read

  // Records that ADirectory could not be read, with AResult (negated errno); once for a
  // directory that fails twice in a row.
  void NoteFailure(std::string_view ADirectory, int AResult) {
    if (!Failures.empty() && Failures.back().Path == ADirectory) return;
    Failures.push_back({std::string(ADirectory), -AResult});
  }
};

// Whether the search path APath (a directory, then "*") names an existing directory.
bool DirectoryExists(const std::wstring& APath) {
  std::wstring directory = APath.substr(0, APath.size() - 1);
  if (directory.empty()) directory = L".";
  const DWORD attributes = GetFileAttributesW(directory.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

struct TSearchContext::TImpl {
  std::shared_ptr<TContextState> State = std::make_shared<TContextState>();
};

struct TListing {
  HANDLE Handle = INVALID_HANDLE_VALUE;          // the system's listing; none when replaying
  WIN32_FIND_DATAW Data{};                       // the entry the system returned last
  bool Pending = false;                          // Data holds an entry not yet handed out
  std::shared_ptr<const TNamePattern> Pattern;   // the name pattern
  bool MatchAll = false;                         // the pattern matches every name
  uint8_t Mask = 0;                              // the attribute mask
  std::string Name;                              // the current entry's name, when not recording
  std::weak_ptr<TContextState> Context;          // whose copy this reading fills, with a context
  std::shared_ptr<TDirectoryCopy> Record;        // that copy, until the reading ends
  bool RecordsDirectoriesOnly = false;           // only directories go into Record
  std::shared_ptr<const TDirectoryCopy> Replay;  // the copy this listing is served from
  std::size_t Next = 0;                          // the next entry of Replay

  ~TListing() {
    if (Handle != INVALID_HANDLE_VALUE) ::FindClose(Handle);
  }
};

TSearchContext::TSearchContext(TRecording ARecording, TSysCalls* /*ACalls*/)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->State->DirectoriesOnly = ARecording == TRecording::kDirectories;
}
TSearchContext::~TSearchContext() = default;

const std::vector<TSearchFailure>& TSearchContext::Failures() const {
  return FImpl->State->Failures;
}

std::vector<TSearchFailure> TSearchContext::TakeFailures() noexcept {
  std::vector<TSearchFailure> failures = std::move(FImpl->State->Failures);
  FImpl->State->Failures.clear();
  return failures;
}

TSearchRec::TSearchRec() = default;
TSearchRec::~TSearchRec() { FindClose(*this); }

namespace {

int Start(const std::shared_ptr<TContextState>& AState, std::string_view APattern, uint8_t AAttr,
          TSearchRec& ARec) {
  FindClose(ARec);
  const std::size_t dirLength = NamePatternStart(APattern);
  const std::string_view directory = APattern.substr(0, dirLength);
  auto listing = std::make_unique<TListing>();
  const std::string_view namePattern = APattern.substr(dirLength);
  listing->Pattern = AState ? AState->Patterns.Get(namePattern)
                            : std::make_shared<const TNamePattern>(namePattern);
  listing->MatchAll = listing->Pattern->MatchesEverything();
  listing->Mask = AAttr;

  if (AState != nullptr) {
    const bool serves = AState->CopyServes &&
                        ((AAttr & faDirectory) != 0 || !AState->DirectoriesOnly) &&
                        AState->Copy->Directory == directory;
    AState->CopyServes = false;
    if (serves) {
      listing->Replay = AState->Copy;
      ARec.Listing = std::move(listing);
      return FindNext(ARec);
    }
    // The copy's storage is reused unless an open listing still holds it.
    if (!AState->Copy || AState->Copy.use_count() > 1) {
      AState->Copy = std::make_shared<TDirectoryCopy>();
    }
    AState->Copy->Reset(directory);
    listing->Record = AState->Copy;
    listing->RecordsDirectoriesOnly = AState->DirectoriesOnly;
    listing->Context = AState;
  }

  std::wstring path;
  if (!SearchPathOf(directory, path)) {
    if (AState != nullptr) AState->NoteFailure(directory, -ENOENT);
    return -ENOENT;
  }
  listing->Handle = FindFirstFileExW(path.c_str(), FindExInfoBasic, &listing->Data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing->Handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (AState != nullptr && (error != ERROR_FILE_NOT_FOUND || !DirectoryExists(path))) {
      AState->NoteFailure(directory, ResultOf(error));
    }
    return ResultOf(error);
  }
  listing->Pending = true;
  ARec.Listing = std::move(listing);
  return FindNext(ARec);
}

// Hands AName and AAttr out in ARec when the listing admits them.
bool Offer(const TListing& AListing, std::string_view AName, uint8_t AAttr, TSearchRec& ARec) {
  if (!MaskAdmits(AListing.Mask, AAttr)) return false;
  if (!AListing.MatchAll && !AListing.Pattern->Matches(AName)) return false;
  ARec.Name = AName;
  ARec.Attr = AAttr;
  return true;
}

int NextReplayed(TListing& AListing, TSearchRec& ARec) {
  const TDirectoryCopy& copy = *AListing.Replay;
  while (AListing.Next < copy.Attrs.size()) {
    const std::size_t i = AListing.Next++;
    const std::size_t begin = i == 0 ? 0 : copy.Ends[i - 1];
    const std::string_view name = std::string_view(copy.Names).substr(begin, copy.Ends[i] - begin);
    if (Offer(AListing, name, copy.Attrs[i], ARec)) return 0;
  }
  return -ENOENT;
}

int NextRead(TListing& AListing, TSearchRec& ARec) {
  for (;;) {
    if (!AListing.Pending && !FindNextFileW(AListing.Handle, &AListing.Data)) {
      const DWORD error = GetLastError();
      if (AListing.Record) {
        const auto state = AListing.Context.lock();
        if (state && error == ERROR_NO_MORE_FILES && state->Copy == AListing.Record) {
          state->CopyServes = true;
        }
        if (state && error != ERROR_NO_MORE_FILES) {
          state->NoteFailure(AListing.Record->Directory, ResultOf(error));
        }
      }
      AListing.Record.reset();
      return ResultOf(error);
    }
    AListing.Pending = false;
    const uint8_t attr = AttrOf(AListing.Data);
    const std::wstring_view wideName(AListing.Data.cFileName);
    std::string_view name;
    TDirectoryCopy* record = AListing.Record.get();
    if (AListing.RecordsDirectoriesOnly && (attr & faDirectory) == 0) record = nullptr;
    if (record != nullptr) {
      const std::size_t begin = record->Names.size();
      AppendWtf8(wideName, record->Names);
      record->Ends.push_back(record->Names.size());
      record->Attrs.push_back(attr);
      name = std::string_view(record->Names).substr(begin);
    } else {
      AListing.Name.clear();
      AppendWtf8(wideName, AListing.Name);
      name = AListing.Name;
    }
    if (Offer(AListing, name, attr, ARec)) return 0;
  }
}

}  // namespace

int FindFirst(TSearchContext& AContext, std::string_view APattern, uint8_t AAttr,
              TSearchRec& ARec) {
  return Start(AContext.FImpl->State, APattern, AAttr, ARec);
}

int FindFirst(std::string_view APattern, uint8_t AAttr, TSearchRec& ARec, TSysCalls* /*ACalls*/) {
  return Start({}, APattern, AAttr, ARec);
}

int FindNext(TSearchRec& ARec) {
  if (!ARec.Listing) return -ENOENT;
  TListing& listing = *ARec.Listing;
  if (listing.Replay) return NextReplayed(listing, ARec);
  if (listing.Handle == INVALID_HANDLE_VALUE) return -ENOENT;
  return NextRead(listing, ARec);
}

void FindClose(TSearchRec& ARec) {
  ARec.Listing.reset();
  ARec.Name = {};
}
