#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TSysCalls;

// The open ancestors of a walk on POSIX hosts, so that a directory is opened relative to a near
// ancestor with a short path, and no system call is given a path longer than the system takes.
//
// The chain holds open descriptors of directories along one path, from the shallowest; each
// entry's path is a prefix of the next one's, and all are prefixes of the chain's path, the
// directory opened or adopted last. A directory is opened relative to the deepest entry whose
// path is a prefix of its own, with openat of the rest, cut at component boundaries into pieces
// shorter than the path limit; entries that are no prefix of it are closed first, since a
// depth-first walk never comes back into them. A listing hands its descriptor to the chain when
// it is closed (Adopt), so that the directory's subdirectories are then opened with one openat
// of one name each. The chain holds at most AMaxChain entries; when it is full, the entry
// dropped is the one whose removal leaves the smallest gap measured against its distance from
// the deepest entry, so that the entries thin out geometrically towards the shallowest (always
// kept) and coming back up a deep tree costs a few openat calls, not one per level.
//
// The first directory opened is the start: reached as its path says, symbolic links followed,
// and its identity (device and inode) recorded. Whenever it is opened again (after the chain was
// closed for want of descriptors, or by its whole path), it must be that same directory;
// otherwise the open fails with -ESTALE. Below the start no symbolic link is ever followed, in
// any component: a directory is opened relative to an open ancestor with openat2 and
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS where the system has it, and one
// component at a time with O_NOFOLLOW otherwise (a link swapped in for a component: -ELOOP or
// -ENOTDIR).
//
// On EMFILE or ENFILE the chain is closed and the open tried once more; when that fails too, as
// it does with a single descriptor free (the retry opens the start directory, then the rest
// below it), the directory is opened by its whole path with that one descriptor, if the path
// fits the system's limit. A whole path may pass through an ancestor that was swapped for a
// symbolic link since it was listed, so what it opened is checked: its ".." must be the very
// directory (device and inode) that was listed as its parent (-ESTALE otherwise). For that check
// the chain keeps the identity of every ancestor whose descriptor it closes while the walk is
// still below it (one fstat each; a deep walk closes one a level below the chain's depth). A
// subdirectory of an ancestor whose identity could not be kept is a failure, EMFILE, rather than
// a directory read unchecked.
class TAncestorChain {
 public:
  // A chain of at most AMaxChain entries (at least 1) whose calls go through ACalls. AOneOpen:
  // the chain opens one directory and is dropped, so the start is never opened again and its
  // identity is not asked for.
  TAncestorChain(TSysCalls& ACalls, std::size_t AMaxChain, bool AOneOpen = false);
  ~TAncestorChain();  // closes every entry
  TAncestorChain(const TAncestorChain&) = delete;
  TAncestorChain& operator=(const TAncestorChain&) = delete;

  // Opens the directory APath (empty, or ending in "/"), as the class comment says. Returns the
  // descriptor, which the caller owns, or the system's error negated (-ENOENT, -ENOTDIR,
  // -EACCES, -EMFILE once every way failed...). The chain's path is APath afterwards. May throw
  // std::bad_alloc.
  int Open(const std::string& APath);

  // Takes AFd, the open directory APath, as the deepest entry when the chain leads to it, and
  // closes it otherwise. AOpenedLast: APath is the directory that Open opened last, and the
  // chain has not changed since, which spares comparing the paths. Never throws.
  void Adopt(const std::string& APath, int AFd, bool AOpenedLast);

  // Whoever else in the process holds descriptors that it can give back: ARelease(AArgument)
  // is called first when an open meets EMFILE or ENFILE, before the chain closes its own
  // ancestors, and returns whether it gave any back (the open is then tried again).
  void SetReleaser(bool (*ARelease)(void*) noexcept, void* AArgument) {
    FRelease = ARelease;
    FReleaseArgument = AArgument;
  }

  // The system calls of the chain.
  TSysCalls& Calls() const { return FCalls; }

  // The most entries it keeps open.
  std::size_t MaxEntries() const { return FMaxChain; }

 private:
  // An open ancestor: the descriptor of the directory FPath.substr(0, Length).
  struct TEntry {
    std::size_t Length;
    int Fd;
  };
  // A closed ancestor that the walk is still below: the directory FPath.substr(0, Length), as
  // it was when its descriptor was closed.
  struct TIdentity {
    std::size_t Length;
    dev_t Device;
    ino_t Inode;
  };

  // Opens APath through the chain, once; see the definition.
  int OpenOnce(const std::string& APath);
  // Opens the start directory FStartPath, checked against its identity once known.
  int OpenStart();
  // Opens APath from AFrom on relative to ABase, in pieces, links followed; see the definition.
  int OpenPieces(int ABase, const std::string& APath, std::size_t AFrom);
  // Opens APath from AFrom on below ABase, never through a link; see the definition.
  int OpenBeneath(int ABase, const std::string& APath, std::size_t AFrom);
  // The same with openat2, in pieces; kNoOpenAt2 where the system has no openat2.
  int OpenBeneathAtOnce(int ABase, const std::string& APath, std::size_t AFrom, std::size_t AEnd);
  // The same one component at a time.
  int OpenEachComponent(int ABase, const std::string& APath, std::size_t AFrom, std::size_t AEnd);
  // Opens APath (the chain's path already) by its whole path, checked; see the definition.
  int OpenWhole(const std::string& APath, int AError);
  // Drops the identities that are no prefix of APath, whose first AKnown bytes are FPath's.
  void ForgetIdentities(const std::string& APath, std::size_t AKnown);
  // Keeps the identity of the open directory FPath.substr(0, ALength), about to be closed.
  void Remember(std::size_t ALength, int AFd);
  // Adds the open directory FPath.substr(0, ALength) as the deepest entry.
  void Push(std::size_t ALength, int AFd);
  // Closes every entry; with ARemember, keeping their identities.
  void CloseAll(bool ARemember);

  TSysCalls& FCalls;                           // the system calls
  std::size_t FMaxChain;                       // most entries of FEntries
  bool FOneOpen;                               // one directory is opened, never the start again
  bool (*FRelease)(void*) noexcept = nullptr;  // gives back others' descriptors (SetReleaser)
  void* FReleaseArgument = nullptr;            // its argument
  bool FOpenAt2 = true;                        // openat2 may be used: it has not failed as unknown
  std::string FPath;                           // a path that every entry is a prefix of
  std::vector<TEntry> FEntries;        // the open ancestors, shallowest first, Length increasing
  std::vector<TIdentity> FIdentities;  // closed ancestors, shallowest first, Length increasing
  std::string FStartPath;              // the first directory opened, reached following links
  bool FHasStart = false;              // whether FStartPath is set
  bool FStartKnown = false;            // whether its identity is known
  dev_t FStartDevice = 0;              // its identity, as it was first opened
  ino_t FStartInode = 0;
  std::string FPiece;  // scratch: the path of one openat
};

// Opens the subdirectory AName of the open directory AParentFd, never through a symbolic link
// (-ENOTDIR then). Returns the descriptor, which the caller owns, or the system's error negated.
// EINTR is retried.
int OpenBelow(TSysCalls& ACalls, int AParentFd, std::string_view AName);
