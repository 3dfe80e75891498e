#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/SearchFailure.h"
#include "platform/SysCallsWin32.h"
#include "platform/ThreadSafety.h"
#include "tests/support/TempTree.h"

// For showing that a walk on Windows never follows a link swapped in for one of its directories:
// a tree to walk, a tree outside it with the same directories that holds marker files, and the
// exchange of a directory of the first for a link to the same directory of the second, made at
// the very moment the walk opens a given directory (TExchangeCalls). A walk that followed the
// link would list a marker file.
//
// The tree, below Start(): a/b/c/f1.txt, a/b/c/d/f2.txt, a/b/g.txt, a/x/f3.txt, h.txt. The
// outside tree has a "marker" file beside each of them. Links are made as the system allows:
// a symbolic link, or under Wine (which makes none of its own) the host's own symbolic link,
// which Wine shows as a reparse point.
class TLinkExchange {
 public:
  TLinkExchange();

  // Whether directory links can be made here; tried once.
  static bool LinksCanBeMade();

  // The start directory's path, without a trailing separator.
  std::string Start() const { return FTree.Path("s"); }
  // The path of the start's file or directory ARelative ("/" between names).
  std::string Path(std::string_view ARelative) const {
    return FTree.Path("s/" + std::string(ARelative));
  }

  // The tree's files, as a walk from Start() finds them.
  std::vector<std::string> Files() const;

  // Moves the directory ARelative of the start (empty: the start itself) out of the tree, and
  // puts in its place a link to the same directory of the outside tree. Returns false, changing
  // nothing, when the system refuses to move it (Windows does while a handle is open below it).
  bool Exchange(std::string_view ARelative);

  // An exchange of the tests, made as the walk opens a directory.
  struct TCase {
    const char* Exchanged;  // the directory exchanged for a link ("": the start)
    const wchar_t* When;    // as the walk opens the directory of this name
    const char* Failed;     // the directory that can then not be searched (nullptr: none)
  };
  // The exchanges: the start, held since it was opened; the parent of the directory being
  // opened; one further up; the directory being opened itself; the same where the walk comes
  // back up.
  static const std::vector<TCase>& Cases();

  // The checks of a walk on AThreads threads during the exchange ACase, which found the files
  // AFound and could not search the directories of AFailures (paths without a trailing
  // separator): nothing from outside the tree, the files outside the exchanged directory all
  // there, failures only there, ACase.Failed among them. Alone (no read-ahead), the walk holds
  // every ancestor open: it loses nothing but ACase.Failed, "Too many levels of symbolic links".
  // With read-ahead, the walk may open again through its ancestors' names a directory a reader
  // was late with, and an exchanged ancestor then leads nowhere: that directory is a failure.
  void ExpectWithin(const TCase& ACase, int AThreads, std::vector<std::string> AFound,
                    const std::vector<TSearchFailure>& AFailures) const;

 private:
  TTempTree FOutside;  // the tree with marker files
  TTempTree FTree;     // the start "s", and "moved", where exchanged directories go
  int FMoved = 0;      // directories moved so far
};

// The real system calls, except that the first time a directory named AName is opened (by
// whichever thread), AExchange runs first (it returns whether it exchanged); a thread that opens
// it meanwhile waits for it. The exchange runs on a thread of its own, started with the object,
// while the opener waits: readers of the read-ahead have small stacks, and making a host's link
// under Wine starts a process. An exception from AExchange reaches the opener.
class TExchangeCalls final : public TSysCalls {
 public:
  TExchangeCalls(std::wstring AName, std::function<bool()> AExchange);
  ~TExchangeCalls() override;

  HANDLE OpenBelow(HANDLE AParent, std::wstring_view AName, bool AReparsePoint,
                   DWORD& AError) override;

  // Whether the directory was opened, and the exchange made then.
  bool Opened() const;
  bool Exchanged() const;

 private:
  // The exchanging thread's loop: runs the exchange when asked, once.
  void Run();

  std::wstring FName;                            // the directory whose open sets off the exchange
  std::function<bool()> FExchange;               // the exchange
  mutable std::mutex FMutex;                     // guards what follows
  std::condition_variable FChanged;              // signals a change of what follows
  bool FAsked GUARDED_BY(FMutex) = false;        // an opener asked for the exchange
  bool FOpened GUARDED_BY(FMutex) = false;       // the exchange ran: the directory was opened
  bool FExchanged GUARDED_BY(FMutex) = false;    // and it exchanged
  bool FEnding GUARDED_BY(FMutex) = false;       // the object goes: the thread is to end
  std::exception_ptr FError GUARDED_BY(FMutex);  // what the exchange raised
  std::thread FThread;                           // the exchanging thread
};
