#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/SearchFailure.h"
#include "platform/StringList.h"

class TSysCalls;

// A non-visual component that finds files. Set FileName (a name pattern with "*" and "?"),
// SearchDrive (the start directory; empty: the current one), SearchSubDirs and Sort, call
// Execute, then read Count and the entries of Files: the full path of every matching file, in
// the order the walk found them, or sorted ignoring case when Sort was set. Directories are
// never listed; hidden directories and symbolic links are never entered. A FileName that cannot
// be a name (it holds a separator or a NUL byte) and a SearchDrive holding a NUL byte match
// nothing. A directory that cannot be read contributes nothing to Files, and nothing is raised
// for it: Failures names it.
class TRummage : public TComponent {
 public:
  // Creates the component, owned by AOwner (may be null): Files empty, Count 0, both strings
  // empty, Sort and SearchSubDirs false.
  explicit TRummage(TComponent* AOwner);
  ~TRummage() override;

  // Runs a search: empties Files, puts it in sorted mode as Sort says, walks the tree from
  // SearchDrive and sets Count. An error raised by Files (EListError, std::bad_alloc) leaves at
  // once: Files keeps what was added and Count keeps its previous value.
  void Execute();

  // The found paths. Owned by the component for its whole life; callers read it.
  TStringList* Files() const;

  // The number of entries in Files when the last Execute ended; 0 before the first.
  int32_t Count() const;

  // The directories the last Execute could not read (missing, not a directory, unreadable, too
  // many open files, or vanished once listed), in the walk's order: each the directory's path as
  // the walk joined it (SearchDrive as given for the start directory) and the system's error.
  // A directory that merely holds nothing that matches is no failure, nor are the hidden
  // directories and links, which are never entered. Emptied when Execute starts; after an
  // exception, it holds what the walk met until then. Not published.
  const std::vector<TSearchFailure>& Failures() const;

  // How many threads read directories for a search, the caller's included; 1 reads on the
  // caller's thread alone. Values below 1 are taken as 1. By default, the cores the process may
  // run on and its CPU quota allow, up to ten; 1 with one core. Helper threads run inside
  // Execute only, and only with SearchSubDirs: they read ahead the directories the walk lists
  // next; the walk, its order and every change to Files stay on the caller's thread, and all of
  // them have ended before Execute returns or raises. Not published.
  int Threads() const;
  void SetThreads(int AValue);

  // Published properties; a change takes effect at the next Execute.
  bool Sort() const;
  void SetSort(bool AValue);
  const std::string& SearchDrive() const;
  void SetSearchDrive(std::string AValue);
  const std::string& FileName() const;
  void SetFileName(std::string AValue);
  bool SearchSubDirs() const;
  void SetSearchSubDirs(bool AValue);

  // "TRummage" with its published properties Sort, SearchDrive, FileName, SearchSubDirs.
  static const TClassInfo& ClassInfo();

 private:
  // Sets FSysCalls: for the tests, which declare it in a header of their own (not installed).
  friend void SetSysCalls(TRummage& ARummage, TSysCalls* ACalls);

  // Searches ADirectory for AFileSpec and, when SearchSubDirs is set, every directory below it.
  void SearchDir(std::string_view ADirectory, std::string_view AFileSpec);

  std::string FFileName;                  // the file specification
  std::string FSearchDrive;               // the start directory
  std::unique_ptr<TStringList> FFiles;    // the found paths
  int32_t FCount;                         // entries in FFiles when the last search ended
  bool FSort;                             // build FFiles in sorted order
  bool FSearchSubDirs;                    // search the directories below the start directory
  std::vector<TSearchFailure> FFailures;  // directories the last search could not read
  int FThreads;                           // threads that read directories for a search
  TSysCalls* FSysCalls = nullptr;         // the directory search's system calls; null: the real
};

// Returns APath ready to have a name appended: with the host's separator added unless it
// already ends in one; an empty path stays empty (names then stay relative).
std::string AddBackslash(std::string_view APath);
