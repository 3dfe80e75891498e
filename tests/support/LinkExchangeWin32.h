#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SysCallsWin32.h"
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

  // Whether APath names a file of the outside tree.
  static bool IsMarker(std::string_view APath) { return APath.find("marker") != APath.npos; }

 private:
  TTempTree FOutside;  // the tree with marker files
  TTempTree FTree;     // the start "s", and "moved", where exchanged directories go
  int FMoved = 0;      // directories moved so far
};

// The real system calls, except that the first time a directory named AName is opened (by
// whichever thread), AExchange runs first (it returns whether it exchanged); a thread that opens
// it meanwhile waits for it. An exception from AExchange reaches the opener, and the next opener
// tries again.
class TExchangeCalls final : public TSysCalls {
 public:
  TExchangeCalls(std::wstring AName, std::function<bool()> AExchange)
      : FName(std::move(AName)), FExchange(std::move(AExchange)) {}

  HANDLE OpenBelow(HANDLE AParent, std::wstring_view AName, bool AReparsePoint,
                   DWORD& AError) override;

  // Whether the directory was opened, and the exchange made then.
  bool Opened() const { return FOpened.load(); }
  bool Exchanged() const { return FExchanged.load(); }

 private:
  std::wstring FName;                   // the directory whose open sets off the exchange
  std::function<bool()> FExchange;      // the exchange
  std::mutex FMutex;                    // held while it runs, once
  std::atomic<bool> FOpened{false};     // the directory was opened
  std::atomic<bool> FExchanged{false};  // and the exchange made
};
