// The directory search on POSIX hosts (Linux).
//
// A listing opens its directory and reads it with getdents64 into a 64 KiB buffer, handing out
// each entry's name straight from that buffer. The entry type that the system gives decides the
// directory bit; only an entry of unknown type costs an fstatat, of that entry alone. Every
// system call goes through the TSysCalls object of the context (or of the listing without one),
// so that tests can count them and make any of them fail.
//
// A search context, owned by one walk, adds three things:
// - The ancestor chain: open descriptors of directories along one path, from the shallowest;
//   each entry's path is a prefix of the next one's, and all are prefixes of ChainPath. A
//   directory is opened relative to the deepest entry whose path is a prefix of its own, with
//   openat of the rest, cut at component boundaries into pieces shorter than the path limit;
//   entries that are no prefix of it are closed first, since a depth-first walk never comes back
//   into them. A listing hands its descriptor to the chain when it is closed, so that the
//   directory's subdirectories are then opened with one openat of one name each. The chain holds
//   at most MaxChain entries (16, fewer when few files may be open); when it is full, the entry
//   dropped is the one whose removal leaves the smallest gap measured against its distance from
//   the deepest entry, so that the entries thin out geometrically towards the shallowest (always
//   kept) and coming back up a deep tree costs a few openat calls, not one per level. On EMFILE
//   or ENFILE the chain is closed and the open tried once more; when that fails too, as it does
//   with a single descriptor free (the retry opens the start directory, then the rest below it),
//   the directory is opened by its whole path with that one descriptor, if the path fits the
//   system's limit. A whole path may pass through an ancestor that was swapped for a symbolic
//   link since it was listed, so what it opened is checked: its ".." must be the very directory
//   (device and inode) that was listed as its parent. For that check the context keeps the
//   identity of the ancestors whose descriptors it closes while the walk is still below them:
//   the whole chain closed on EMFILE, and, once descriptors are known to be short (a low limit,
//   or an EMFILE met), each ancestor dropped from a full chain; one fstat each. (Before that, a
//   deep walk drops ancestors without an fstat, which would cost 20,000 more calls on the
//   20,000-deep chain, one a level. A subdirectory of such an ancestor that must later be opened
//   by its whole path is a failure, EMFILE, rather than a directory read unchecked.)
// - The record of failures: each directory that a listing could not open or read, with the
//   system's error, in the order met (a directory listed twice in a row and failing twice counts
//   once). A listing that merely found nothing is no failure.
// - The record of the directory read last: the attribute bits and name of every entry (or of
//   every directory, as the context was made), packed in one buffer as a listing reads them from
//   the system. When that listing reaches the end without error, the very next FindFirst of the
//   same directory path is served from the record without a system call. Any FindFirst drops
//   the record, so it serves one listing at most.
// - The compiled name patterns of the last two patterns, and one spare listing whose buffers are
//   reused, so that once warmed up a walk allocates nothing per directory, nor per entry.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <climits>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/AttributeMask.h"
#include "platform/FindFile.h"
#include "platform/NameMatch.h"
#include "platform/NamePatternCache.h"
#include "platform/Path.h"
#include "platform/SysCalls.h"

namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;  // one getdents64 read
constexpr std::size_t kMaxChain = 16;               // open ancestors of a context at most
constexpr std::size_t kMaxPiece = PATH_MAX - 1;     // longest path given to one openat
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr std::size_t kRecordHeader = 3;  // a recorded entry: attribute byte, 16-bit length, name
constexpr std::size_t kMaxRecordedName = 0xFFFF;

int OpenAt(TSysCalls& ACalls, int ADirFd, const char* APath, int AFlags) {
  int result;
  do {
    result = ACalls.OpenAt(ADirFd, APath, AFlags);
  } while (result == -EINTR);
  return result;
}

ssize_t GetDents(TSysCalls& ACalls, int AFd, char* ABuffer) {
  ssize_t result;
  do {
    result = ACalls.GetDents64(AFd, ABuffer, kReadBufferSize);
  } while (result == -EINTR);
  return result;
}

int FStatAt(TSysCalls& ACalls, int ADirFd, const char* APath, struct stat* AStat,
            int AFlags = AT_SYMLINK_NOFOLLOW) {
  int result;
  do {
    result = ACalls.FStatAt(ADirFd, APath, AStat, AFlags);
  } while (result == -EINTR);
  return result;
}

// Not retried: on Linux a descriptor is released even when close reports EINTR.
void CloseFd(TSysCalls& ACalls, int AFd) { ACalls.Close(AFd); }

bool IsHiddenName(const char* AName, std::size_t ALength) {
  return AName[0] == '.' && !(ALength == 1 || (ALength == 2 && AName[1] == '.'));
}

bool IsRelative(const std::string& APath) { return APath.empty() || APath[0] != '/'; }

// Whether the directory path AAncestor (empty, or ending in "/") leads to APath.
bool IsBelow(const std::string& AAncestor, const std::string& APath) {
  if (AAncestor.empty()) return IsRelative(APath);
  return APath.size() >= AAncestor.size() && APath.compare(0, AAncestor.size(), AAncestor) == 0;
}

}  // namespace

struct TListing {
  TSysCalls* Calls = nullptr;                // the system calls it makes
  TSearchContext::TImpl* Context = nullptr;  // the context it belongs to; null: none, or gone
  TListing* PrevActive = nullptr;            // neighbours among the context's open listings
  TListing* NextActive = nullptr;
  std::string DirPath;        // the directory's path as the pattern gave it, unless DirPathGiven
  bool DirPathGiven = false;  // DirPath went to the context's record (see End)
  std::size_t DirLength = 0;  // the length of that path
  std::shared_ptr<const TNamePattern> Pattern;  // the names wanted
  bool MatchAll = false;                        // every name is wanted
  uint8_t Mask = 0;                             // the attribute mask
  bool Ended = false;                           // no entry is left
  int EndResult = -ENOENT;                      // what FindNext returns once ended
  int Fd = -1;                                  // the directory, while reading from the system
  std::unique_ptr<char[]> Buffer;               // the getdents64 buffer (kReadBufferSize bytes)
  std::size_t Used = 0;                         // bytes in Buffer
  std::size_t Pos = 0;                          // where the next entry starts in Buffer
  bool FromRecord = false;                      // served from a context's record
  std::string Entries;                          // that record
  std::size_t EntryPos = 0;                     // where the next entry starts in Entries

  // Makes a new or reused listing ready for a listing of DirPath, set already.
  void Start(uint8_t AAttr, std::shared_ptr<const TNamePattern> ACompiled);
};

// An open ancestor: the descriptor of the directory ChainPath.substr(0, Length).
struct TChainEntry {
  std::size_t Length;
  int Fd;
};

// A closed ancestor that the walk is still below: the directory ChainPath.substr(0, Length), as
// it was when its descriptor was closed.
struct TIdentity {
  std::size_t Length;
  dev_t Device;
  ino_t Inode;
};

struct TSearchContext::TImpl {
  explicit TImpl(TSysCalls& ACalls);
  ~TImpl();

  TSysCalls& Calls;                       // the system calls of the context and its listings
  std::string ChainPath;                  // a path that every entry of Chain is a prefix of
  const TListing* ChainPathOf = nullptr;  // the open listing whose directory ChainPath is, if any
  std::vector<TChainEntry> Chain;         // the open ancestors, shallowest first, Length increasing
  std::vector<TIdentity> Identities;      // closed ancestors, shallowest first, Length increasing
  std::size_t MaxChain;                  // most entries of Chain (see TSearchContext's constructor)
  bool Scarce = false;                   // descriptors are short: keep identities (see the top)
  std::string StartPath;                 // the first directory opened, reached following links
  bool HasStart = false;                 // whether StartPath is set
  std::string Piece;                     // scratch: the path of one openat
  std::string Record;                    // entries of the directory read last (see the top)
  std::string RecordPath;                // that directory's path, when RecordValid
  bool RecordValid = false;              // Record holds the whole of RecordPath
  TListing* Recorder = nullptr;          // the listing recording into Record now
  bool RecordsDirectoriesOnly = false;   // Record keeps only entries with faDirectory
  TNamePatternCache Patterns;            // the compiled name patterns
  std::unique_ptr<TListing> Spare;       // a closed listing kept for reuse
  TListing* Active = nullptr;            // the first of the listings in progress
  std::vector<TSearchFailure> Failures;  // the directories that could not be read (see the top)

  // Opens the directory APath (empty, or ending in "/"); returns the descriptor or -errno.
  int OpenDirectory(const std::string& APath);
  // Opens APath from AFrom on relative to ABase, in pieces; see the definition.
  int OpenPieces(int ABase, const std::string& APath, std::size_t AFrom, bool ANoFollow);
  // Opens the directory APath (ChainPath already) by its whole path, checked; see the definition.
  int OpenWhole(const std::string& APath, int AError);
  // Drops the identities that are no prefix of APath, whose first AKnown bytes are ChainPath's.
  void ForgetIdentities(const std::string& APath, std::size_t AKnown);
  // Keeps the identity of the open directory ChainPath.substr(0, ALength), about to be closed.
  void Remember(std::size_t ALength, int AFd);
  // Records that the directory APath could not be read, with AError (negated errno).
  void NoteFailure(const std::string& APath, int AError);
  // Adds the open directory ChainPath.substr(0, ALength) as the deepest ancestor.
  void Push(std::size_t ALength, int AFd);
  // Takes the descriptor of AListing, being closed, as the deepest ancestor if it fits.
  void Adopt(TListing& AListing);
  // Closes every ancestor; with ARemember, keeping their identities.
  void CloseChain(bool ARemember);
  void Link(TListing* AListing);
  void Unlink(TListing* AListing);
};

void TListing::Start(uint8_t AAttr, std::shared_ptr<const TNamePattern> ACompiled) {
  DirPathGiven = false;
  DirLength = DirPath.size();
  Pattern = std::move(ACompiled);
  MatchAll = Pattern->MatchesEverything();
  Mask = AAttr;
  Ended = false;
  EndResult = -ENOENT;
  Fd = -1;
  Used = Pos = 0;
  FromRecord = false;
  Entries.clear();
  EntryPos = 0;
}

TSearchContext::TImpl::TImpl(TSysCalls& ACalls) : Calls(ACalls), MaxChain(kMaxChain) {
  // Room for the deepest entry beyond the limit, so that Push never allocates: it runs inside
  // FindClose, which must not throw.
  Chain.reserve(kMaxChain + 1);
}

TSearchContext::TImpl::~TImpl() {
  // Listings still open keep their own descriptor and close it themselves.
  for (TListing* listing = Active; listing != nullptr;) {
    TListing* next = listing->NextActive;
    listing->Context = nullptr;
    listing->PrevActive = listing->NextActive = nullptr;
    listing = next;
  }
  CloseChain(false);
}

int TSearchContext::TImpl::OpenDirectory(const std::string& APath) {
  // Usually the deepest ancestor leads to APath (the walk goes down into a subdirectory);
  // otherwise those that do not are closed.
  const bool deepestLeads = !Chain.empty() && Chain.back().Length <= APath.size() &&
                            std::memcmp(ChainPath.data(), APath.data(), Chain.back().Length) == 0 &&
                            (Chain.back().Length > 0 || IsRelative(APath));
  if (!deepestLeads) {
    const std::size_t common = static_cast<std::size_t>(
        std::mismatch(ChainPath.begin(),
                      ChainPath.begin() +
                          static_cast<std::ptrdiff_t>(std::min(ChainPath.size(), APath.size())),
                      APath.begin())
            .first -
        ChainPath.begin());
    while (!Chain.empty() &&
           (Chain.back().Length > common || (Chain.back().Length == 0 && !IsRelative(APath)))) {
      CloseFd(Calls, Chain.back().Fd);
      Chain.pop_back();
    }
    ForgetIdentities(APath, common);
  } else if (!Identities.empty()) {
    ForgetIdentities(APath, Chain.back().Length);
  }
  ChainPath.assign(APath);
  ChainPathOf = nullptr;
  if (!Chain.empty()) return OpenPieces(Chain.back().Fd, APath, Chain.back().Length, true);
  if (HasStart && IsBelow(StartPath, APath)) {
    const int start = OpenPieces(AT_FDCWD, StartPath, 0, false);
    if (start < 0 || APath.size() == StartPath.size()) return start;
    Push(StartPath.size(), start);
    return OpenPieces(start, APath, StartPath.size(), true);
  }
  StartPath.assign(APath);
  HasStart = true;
  return OpenPieces(AT_FDCWD, APath, 0, false);
}

// Opens the directory APath[AFrom, end) relative to the open directory ABase; with AT_FDCWD,
// APath[AFrom] may begin an absolute path. The rest is cut at separators into pieces of at most
// kMaxPiece bytes, each opened relative to the one before and pushed onto the chain; ANoFollow:
// the last component of each piece must not be a symbolic link. An empty rest opens ABase anew.
int TSearchContext::TImpl::OpenPieces(int ABase, const std::string& APath, std::size_t AFrom,
                                      bool ANoFollow) {
  const int flags = kDirFlags | (ANoFollow ? O_NOFOLLOW : 0);
  const std::size_t size = APath.size();
  std::size_t pos = AFrom;
  if (ABase != AT_FDCWD || pos == size || APath[pos] != '/') {
    while (pos < size && APath[pos] == '/') ++pos;
  }
  if (pos == size) return OpenAt(Calls, ABase, ".", kDirFlags);
  int base = ABase;
  for (;;) {
    // A trailing separator would make the system follow a link in the last component.
    auto trimmedEnd = [&](std::size_t AEnd) {
      while (AEnd > pos + 1 && APath[AEnd - 1] == '/') --AEnd;
      return AEnd;
    };
    std::size_t end = trimmedEnd(size);
    std::size_t next = std::string::npos;  // where the next piece starts
    if (end - pos > kMaxPiece) {
      const std::size_t cut = APath.rfind('/', pos + kMaxPiece);
      if (cut == std::string::npos || cut <= pos) return -ENAMETOOLONG;
      next = cut + 1;
      end = trimmedEnd(cut);
    }
    Piece.assign(APath, pos, end - pos);
    const int fd = OpenAt(Calls, base, Piece.c_str(), flags);
    if (fd < 0 || next == std::string::npos) return fd;
    Push(next, fd);
    base = fd;
    pos = next;
    while (pos < size && APath[pos] == '/') ++pos;
  }
}

// Opens the directory APath (empty, or ending in "/") from the current directory with one openat
// of its whole path, for when the chain cannot be used for want of descriptors; AError is that
// want, returned when this cannot be done either: the path is longer than kMaxPiece, or it lies
// below the start directory and the identity of its parent is not known. Below the start
// directory the last component must not be a symbolic link, and the directory opened must have
// as ".." the parent whose identity was kept; otherwise the result is -ENOTDIR.
int TSearchContext::TImpl::OpenWhole(const std::string& APath, int AError) {
  std::size_t end = APath.size();
  while (end > 1 && APath[end - 1] == '/') --end;
  if (end > kMaxPiece) return AError;
  Piece.assign(APath, 0, end);
  const char* whole = end == 0 ? "." : Piece.c_str();
  if (APath == StartPath) return OpenAt(Calls, AT_FDCWD, whole, kDirFlags);
  const std::size_t separator = end == 0 ? std::string::npos : APath.rfind('/', end - 1);
  const std::size_t parentLength = separator == std::string::npos ? 0 : separator + 1;
  const auto parent = std::lower_bound(
      Identities.begin(), Identities.end(), parentLength,
      [](const TIdentity& AIdentity, std::size_t AWanted) { return AIdentity.Length < AWanted; });
  if (parent == Identities.end() || parent->Length != parentLength) return AError;
  const int fd = OpenAt(Calls, AT_FDCWD, whole, kDirFlags | O_NOFOLLOW);
  if (fd < 0) return fd;
  struct stat up;
  const int result = FStatAt(Calls, fd, "..", &up);
  if (result < 0 || up.st_dev != parent->Device || up.st_ino != parent->Inode) {
    CloseFd(Calls, fd);
    return result < 0 ? result : -ENOTDIR;
  }
  return fd;
}

void TSearchContext::TImpl::ForgetIdentities(const std::string& APath, std::size_t AKnown) {
  while (!Identities.empty()) {
    const std::size_t length = Identities.back().Length;
    const bool leads = length == 0 ? IsRelative(APath)
                                   : length <= APath.size() &&
                                         (length <= AKnown ||
                                          std::memcmp(ChainPath.data(), APath.data(), length) == 0);
    if (leads) return;
    Identities.pop_back();
  }
}

void TSearchContext::TImpl::Remember(std::size_t ALength, int AFd) {
  struct stat status;
  if (FStatAt(Calls, AFd, "", &status, AT_EMPTY_PATH) < 0) return;
  const auto at = std::lower_bound(
      Identities.begin(), Identities.end(), ALength,
      [](const TIdentity& AIdentity, std::size_t AWanted) { return AIdentity.Length < AWanted; });
  const TIdentity identity{ALength, status.st_dev, status.st_ino};
  if (at != Identities.end() && at->Length == ALength) {
    *at = identity;
    return;
  }
  try {
    Identities.insert(at, identity);
  } catch (const std::bad_alloc&) {
    // Without it, a subdirectory of this one that must be opened by its whole path is not.
  }
}

void TSearchContext::TImpl::NoteFailure(const std::string& APath, int AError) {
  if (!Failures.empty() && Failures.back().Path == APath) return;
  Failures.push_back({APath, -AError});
}

void TSearchContext::TImpl::Push(std::size_t ALength, int AFd) {
  Chain.push_back({ALength, AFd});
  if (Chain.size() <= MaxChain) return;
  std::size_t victim = 0;
  if (Chain.size() >= 3) {
    // The interior entry whose removal leaves the smallest gap for its distance from the deepest.
    const double deepest = static_cast<double>(Chain.back().Length);
    double best = 0;
    for (std::size_t i = 1; i + 1 < Chain.size(); ++i) {
      const double before = static_cast<double>(Chain[i - 1].Length);
      const double gap = (static_cast<double>(Chain[i + 1].Length) - before) / (deepest - before);
      if (victim == 0 || gap < best) {
        victim = i;
        best = gap;
      }
    }
  }
  if (Scarce) Remember(Chain[victim].Length, Chain[victim].Fd);
  CloseFd(Calls, Chain[victim].Fd);
  Chain.erase(Chain.begin() + static_cast<std::ptrdiff_t>(victim));
}

void TSearchContext::TImpl::Adopt(TListing& AListing) {
  const int fd = AListing.Fd;
  if (ChainPathOf == &AListing) {
    // ChainPath is still the listing's directory: the chain leads to it.
    ChainPathOf = nullptr;
    if (!Chain.empty() && Chain.back().Length >= AListing.DirLength) {
      CloseFd(Calls, fd);
    } else {
      Push(AListing.DirLength, fd);
    }
    return;
  }
  const std::string& path = AListing.DirPath;
  if (AListing.DirPathGiven) {
    CloseFd(Calls, fd);
    return;
  }
  if (!Chain.empty()) {
    const std::size_t length = Chain.back().Length;
    const bool leads = length < path.size() && ChainPath.compare(0, length, path, 0, length) == 0 &&
                       (length > 0 || IsRelative(path));
    if (!leads) {
      CloseFd(Calls, fd);
      return;
    }
  }
  try {
    ForgetIdentities(path, Chain.empty() ? 0 : Chain.back().Length);
    ChainPath.assign(path);
  } catch (const std::bad_alloc&) {
    CloseFd(Calls, fd);  // the chain stays as it was: ChainPath is unchanged
    return;
  }
  ChainPathOf = nullptr;
  Push(path.size(), fd);
}

void TSearchContext::TImpl::CloseChain(bool ARemember) {
  for (const TChainEntry& entry : Chain) {
    if (ARemember) Remember(entry.Length, entry.Fd);
    CloseFd(Calls, entry.Fd);
  }
  Chain.clear();
}

void TSearchContext::TImpl::Link(TListing* AListing) {
  AListing->Context = this;
  AListing->PrevActive = nullptr;
  AListing->NextActive = Active;
  if (Active != nullptr) Active->PrevActive = AListing;
  Active = AListing;
}

void TSearchContext::TImpl::Unlink(TListing* AListing) {
  if (AListing->PrevActive != nullptr) {
    AListing->PrevActive->NextActive = AListing->NextActive;
  } else {
    Active = AListing->NextActive;
  }
  if (AListing->NextActive != nullptr) AListing->NextActive->PrevActive = AListing->PrevActive;
  AListing->PrevActive = AListing->NextActive = nullptr;
  AListing->Context = nullptr;
}

namespace {

// Ends AListing with AResult; a complete recording becomes the context's record.
int End(TListing& AListing, int AResult) {
  AListing.Ended = true;
  AListing.EndResult = AResult;
  TSearchContext::TImpl* context = AListing.Context;
  if (context != nullptr && context->Recorder == &AListing) {
    context->Recorder = nullptr;
    if (AResult == -ENOENT) {
      // The path goes with the record, not copied; Adopt then knows it by DirLength alone.
      // What that buys: End allocates nothing, so a listing cannot fail here for want of memory.
      // The copy it saves is cheap: copying instead measured the same on the 20,000-deep chain
      // (paths of 20 KB on average; user time 0.177 s both ways, 15 cores, 2026-12-24).
      context->RecordValid = true;
      context->RecordPath.swap(AListing.DirPath);
      AListing.DirPathGiven = true;
    } else {
      context->Record.clear();
    }
  }
  return AResult;
}

void AppendToRecord(TSearchContext::TImpl& AContext, uint8_t AAttr, std::string_view AName) {
  if (AName.size() > kMaxRecordedName) {
    AContext.Recorder = nullptr;
    AContext.Record.clear();
    return;
  }
  const auto length = static_cast<uint16_t>(AName.size());
  const std::size_t at = AContext.Record.size();
  AContext.Record.resize(at + kRecordHeader + AName.size());
  char* out = AContext.Record.data() + at;
  out[0] = static_cast<char>(AAttr);
  std::memcpy(out + 1, &length, sizeof length);
  std::memcpy(out + kRecordHeader, AName.data(), AName.size());
}

int NextFromRecord(TListing& AListing, TSearchRec& ARec) {
  while (AListing.EntryPos < AListing.Entries.size()) {
    const char* entry = AListing.Entries.data() + AListing.EntryPos;
    const auto attr = static_cast<uint8_t>(entry[0]);
    uint16_t length;
    std::memcpy(&length, entry + 1, sizeof length);
    const std::string_view name(entry + kRecordHeader, length);
    AListing.EntryPos += kRecordHeader + length;
    if (!MaskAdmits(AListing.Mask, attr)) continue;
    if (!AListing.MatchAll && !AListing.Pattern->Matches(name)) continue;
    ARec.Name = name;
    ARec.Attr = attr;
    return 0;
  }
  return End(AListing, -ENOENT);
}

// Ends AListing, which could not read its directory, with AError, recorded as a failure.
int Fail(TListing& AListing, int AError) {
  if (AListing.Context != nullptr) AListing.Context->NoteFailure(AListing.DirPath, AError);
  return End(AListing, AError);
}

int NextFromSystem(TListing& AListing, TSearchRec& ARec) {
  for (;;) {
    if (AListing.Pos >= AListing.Used) {
      if (!AListing.Buffer) AListing.Buffer.reset(new char[kReadBufferSize]);
      const ssize_t got = GetDents(*AListing.Calls, AListing.Fd, AListing.Buffer.get());
      if (got == 0) return End(AListing, -ENOENT);
      if (got < 0) return Fail(AListing, static_cast<int>(got));
      AListing.Used = static_cast<std::size_t>(got);
      AListing.Pos = 0;
    }
    const char* entry = AListing.Buffer.get() + AListing.Pos;
    unsigned short recordLength;
    std::memcpy(&recordLength, entry + offsetof(dirent64, d_reclen), sizeof recordLength);
    if (recordLength == 0) return Fail(AListing, -EIO);
    const auto type = static_cast<unsigned char>(entry[offsetof(dirent64, d_type)]);
    const char* name = entry + offsetof(dirent64, d_name);
    AListing.Pos += recordLength;
    const std::size_t length = std::strlen(name);
    const std::string_view nameView(name, length);

    TSearchContext::TImpl* context = AListing.Context;
    const bool recording = context != nullptr && context->Recorder == &AListing;
    bool matched = false;  // whether the name is already known to match
    uint8_t attr = IsHiddenName(name, length) ? faHidden : 0;
    if (type == DT_DIR) {
      attr |= faDirectory;
    } else if (type == DT_UNKNOWN) {
      if (!recording) {
        if (!AListing.MatchAll && !AListing.Pattern->Matches(nameView)) continue;
        matched = true;
      }
      struct stat status;
      const int result = FStatAt(*AListing.Calls, AListing.Fd, name, &status);
      if (result == -ENOENT) continue;  // removed since the directory was read
      if (result < 0) return Fail(AListing, result);
      if (S_ISDIR(status.st_mode)) attr |= faDirectory;
    }
    if (recording && ((attr & faDirectory) != 0 || !context->RecordsDirectoriesOnly)) {
      AppendToRecord(*context, attr, nameView);
    }
    if (!MaskAdmits(AListing.Mask, attr)) continue;
    if (!matched && !AListing.MatchAll && !AListing.Pattern->Matches(nameView)) continue;
    ARec.Name = nameView;
    ARec.Attr = attr;
    return 0;
  }
}

}  // namespace

TSearchContext::TSearchContext(TRecording ARecording, TSysCalls* ACalls)
    : FImpl(std::make_unique<TImpl>(ACalls != nullptr ? *ACalls : RealSysCalls())) {
  FImpl->RecordsDirectoriesOnly = ARecording == TRecording::kDirectories;
  // A quarter of the files the process may open, so that a walk leaves room for the rest.
  rlimit limit{};
  if (FImpl->Calls.GetOpenFileLimit(&limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    FImpl->MaxChain = std::clamp<std::size_t>(limit.rlim_cur / 4, 1, kMaxChain);
    FImpl->Scarce = FImpl->MaxChain < kMaxChain;
  }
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
  const std::size_t nameStart = NamePatternStart(APattern);
  const std::string_view dirPath = APattern.substr(0, nameStart);
  const bool recorded = context.RecordValid &&
                        ((AAttr & faDirectory) != 0 || !context.RecordsDirectoriesOnly) &&
                        context.RecordPath == dirPath;
  context.RecordValid = false;
  if (recorded) {
    listing.DirPath.swap(context.RecordPath);
  } else {
    listing.DirPath.assign(dirPath);
  }
  listing.Start(AAttr, context.Patterns.Get(APattern.substr(nameStart)));
  context.Link(&listing);
  if (recorded) {
    listing.FromRecord = true;
    listing.Entries.swap(context.Record);
    context.Record.clear();
    return FindNext(ARec);
  }
  int fd = context.OpenDirectory(listing.DirPath);
  if (fd == -EMFILE || fd == -ENFILE) {
    context.Scarce = true;
    context.CloseChain(true);
    fd = context.OpenDirectory(listing.DirPath);
    if (fd == -EMFILE || fd == -ENFILE) {
      context.CloseChain(true);
      fd = context.OpenWhole(listing.DirPath, fd);
    }
  }
  if (fd < 0) return Fail(listing, fd);
  listing.Fd = fd;
  context.ChainPathOf = &listing;
  context.Recorder = &listing;
  context.Record.clear();
  return FindNext(ARec);
}

int FindFirst(std::string_view APattern, uint8_t AAttr, TSearchRec& ARec, TSysCalls* ACalls) {
  FindClose(ARec);
  ARec.Listing = std::make_unique<TListing>();
  TListing& listing = *ARec.Listing;
  listing.Calls = ACalls != nullptr ? ACalls : &RealSysCalls();
  const std::size_t nameStart = NamePatternStart(APattern);
  listing.DirPath.assign(APattern.substr(0, nameStart));
  listing.Start(AAttr, std::make_shared<const TNamePattern>(APattern.substr(nameStart)));
  // A chain of its own, for opening a long path in pieces; its ancestors close with it.
  const int fd =
      TSearchContext::TImpl(*listing.Calls).OpenPieces(AT_FDCWD, listing.DirPath, 0, false);
  if (fd < 0) return End(listing, fd);
  listing.Fd = fd;
  return FindNext(ARec);
}

int FindNext(TSearchRec& ARec) {
  if (!ARec.Listing) return -ENOENT;
  TListing& listing = *ARec.Listing;
  if (listing.Ended) return listing.EndResult;
  return listing.FromRecord ? NextFromRecord(listing, ARec) : NextFromSystem(listing, ARec);
}

void FindClose(TSearchRec& ARec) {
  ARec.Name = {};
  ARec.Attr = 0;
  if (!ARec.Listing) return;
  std::unique_ptr<TListing> listing = std::move(ARec.Listing);
  TSearchContext::TImpl* context = listing->Context;
  if (listing->Fd >= 0) {
    const bool healthy = !listing->Ended || listing->EndResult == -ENOENT;
    if (context != nullptr && healthy) {
      context->Adopt(*listing);
    } else {
      CloseFd(*listing->Calls, listing->Fd);
    }
    listing->Fd = -1;
  }
  if (context == nullptr) return;
  if (context->Recorder == listing.get()) {
    context->Recorder = nullptr;
    context->Record.clear();
  }
  if (context->ChainPathOf == listing.get()) context->ChainPathOf = nullptr;
  context->Unlink(listing.get());
  listing->Pattern.reset();
  if (!context->Spare) context->Spare = std::move(listing);
}
