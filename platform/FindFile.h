#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/SearchFailure.h"

// Attribute bits of a directory entry.
inline constexpr uint8_t faReadOnly = 0x01;
inline constexpr uint8_t faHidden = 0x02;    // here: a name beginning with "." ("." and ".." aside)
inline constexpr uint8_t faSysFile = 0x04;   // never set on POSIX hosts
inline constexpr uint8_t faVolumeID = 0x08;  // never set on POSIX hosts
inline constexpr uint8_t faDirectory = 0x10;  // the entry itself is a directory, not a link to one
inline constexpr uint8_t faArchive = 0x20;
inline constexpr uint8_t faAnyFile = 0x3F;

class TSearchContext;
class TSysCalls;  // the system calls of the host's backend (SysCalls.h, on Windows its own)
struct TListing;

// One listing in progress: the entry found last, and the listing's own state.
struct TSearchRec {
  std::string_view Name;  // the entry's name; valid until the next FindNext or FindClose
  uint8_t Attr = 0;       // the entry's attribute bits

  TSearchRec();
  ~TSearchRec();  // releases a listing that was not closed
  TSearchRec(const TSearchRec&) = delete;
  TSearchRec& operator=(const TSearchRec&) = delete;

  std::unique_ptr<TListing> Listing;  // the listing's state; empty once closed
};

// What a search context keeps of the directory it read last, for the listing that follows.
enum class TRecording : uint8_t {
  kAllEntries,   // every entry: that listing is served as a read of the system would give it
  kDirectories,  // the entries with faDirectory alone; see TSearchContext
};

// How a search context reads (see TSearchContext).
struct TSearchOptions {
  TRecording Recording = TRecording::kAllEntries;  // what it keeps of the directory read last
  TSysCalls* Calls = nullptr;                      // its system calls (nullptr: the real ones)
};

// State that the listings of one walk share: the ancestor directories it keeps open, so that
// deeper ones are opened relative to them and no system call is given an over-long path; the
// directory read last, which serves the listing that follows at once of the same directory
// without reading it again; the compiled name pattern; the record of the directories that could
// not be read; the read-ahead. Owned by the walk: its caller uses it from one thread at a time,
// and takes no lock for it. Closing or destroying it releases all of that.
//
// With TRecording::kDirectories the record keeps only the entries that carry faDirectory, for a
// walk whose following listing of a directory acts on its subdirectories alone: that listing,
// when its mask admits directories, is served with the directories among the entries it admits,
// in the directory's order, and leaves the other entries out; a listing whose mask does not
// admit directories reads the system. Keeping only the directories saves copying every file's
// name: on one directory of a million files, peak memory 55 MiB instead of 82 MiB, and 1.23
// times the bare walk's time instead of 1.41.
//
// The component's walk makes its context read ahead: reader threads then read directories
// before the walk comes to them. Every listing gives what it would give without them, entry for
// entry, on a tree that does not change meanwhile.
//
// On POSIX hosts every system call of the context's listings goes through ACalls (nullptr: the
// real calls), on Windows every open of a directory below another; ACalls must outlive the
// context and its listings.
class TSearchContext {
 public:
  explicit TSearchContext(TRecording ARecording = TRecording::kAllEntries,
                          TSysCalls* ACalls = nullptr);
  explicit TSearchContext(const TSearchOptions& AOptions);
  ~TSearchContext();
  TSearchContext(const TSearchContext&) = delete;
  TSearchContext& operator=(const TSearchContext&) = delete;

  // The directories that this context's listings could not read, in the order met: each the
  // directory part of its pattern as given (up to and with its last separator) and the system's
  // error. A FindFirst counts when its directory could not be opened (missing, no directory,
  // no permission, too many open files after every retry...), a FindNext when reading failed;
  // one that merely found nothing does not. A directory that fails twice in a row counts once.
  const std::vector<TSearchFailure>& Failures() const;
  // Hands over that record, leaving it empty. Never throws.
  std::vector<TSearchFailure> TakeFailures() noexcept;

  struct TImpl;  // the backend's state, known to the backend alone

 private:
  friend int FindFirst(TSearchContext& AContext, std::string_view APattern, uint8_t AAttr,
                       TSearchRec& ARec);
  // The backend's state, for the layer's own code that knows it (defined by each backend).
  friend TImpl& ContextImpl(TSearchContext& AContext) noexcept;

  std::unique_ptr<TImpl> FImpl;  // the ancestors, the record and the patterns of the walk
};

// Starts a listing of the directory named by APattern up to its last separator ("/"; on Windows
// "\", "/" or ":"; none: the current directory), of the entries whose names match the rest (see
// NameMatch.h) and whose hidden, system and directory bits are all among AAttr's. Entries come in
// the directory's own order, "." and ".." included. Returns 0 and fills ARec with the first entry;
// -ENOENT when nothing matches or the directory does not exist; otherwise the system's error code
// negated (-EACCES, -ENOTDIR, -EIO...). EINTR is retried, never returned. FindClose must follow,
// whatever the result; a record still in a listing is closed first. The first form shares
// AContext with the walk's other listings; the second uses none, and makes its system calls
// through ACalls as a context would (nullptr: the real calls). Paths may be longer than the
// system's limit.
// The first directory listed in a context is reached as its path says, symbolic links followed,
// and is that same directory whenever the context opens it again (-ESTALE otherwise); a
// directory below it is never reached through a symbolic link in any component of the path
// below the start (such a listing fails with -ENOTDIR or -ELOOP; one opened by its whole path
// whose ".." is not the parent listed, with -ESTALE), so that a link met inside a walk is never
// entered, even when it was swapped in for a directory after that directory was listed.
int FindFirst(TSearchContext& AContext, std::string_view APattern, uint8_t AAttr, TSearchRec& ARec);
int FindFirst(std::string_view APattern, uint8_t AAttr, TSearchRec& ARec,
              TSysCalls* ACalls = nullptr);

// Moves ARec to the next entry of its listing. Returns 0, -ENOENT at the end of the listing, or
// the system's error code negated when reading failed (the listing then ends).
int FindNext(TSearchRec& ARec);

// Ends ARec's listing. Safe to call once after any FindFirst, and again on a closed record.
void FindClose(TSearchRec& ARec);
