#pragma once

#include <string>
#include <string_view>
#include <vector>

// Helpers for checking what a search found.

using TPaths = std::vector<std::string>;

class TSysCalls;

// Runs a search of ADir for ASpec and returns Files, with the system calls ACalls (nullptr: the
// real ones). Raises std::runtime_error when Count and Files disagree (so that it can serve in a
// child process too).
TPaths Search(const std::string& ADir, const std::string& ASpec, bool ASubDirs, bool ASort = false,
              TSysCalls* ACalls = nullptr);

// Paths joined with NUL bytes (which no path holds), and split again.
std::string JoinPaths(const TPaths& APaths);
TPaths SplitPaths(std::string_view AJoined);

// What a search of a whole tree gave: Files, and its failures as "path ERRNAME".
struct TWholeSearch {
  TPaths Files;
  TPaths Failures;
};

// Searches ARoot and every directory below it for "*" on AThreads threads (0: the default
// number), with the system calls ACalls (nullptr: the real ones).
TWholeSearch SearchWhole(const std::string& ARoot, int AThreads = 0, TSysCalls* ACalls = nullptr);

// AResult as one string, for a child process to send back: the paths found, an empty one, the
// failures; and split again.
std::string JoinWhole(const TWholeSearch& AResult);
TWholeSearch SplitWhole(std::string_view AJoined);

// "" when AFound equals AExpected; otherwise a short account of the first difference, with
// long paths shown by their length and ends, so that a failure on a deep tree stays readable.
std::string DescribeDifference(const TPaths& AFound, const TPaths& AExpected);

// The number of descriptors the process has open: the entries of /proc/self/fd.
int OpenDescriptorCount();

// The number of the directory search's reader threads that the process runs now: the entries
// of /proc/self/task named as they are.
int HelperThreadsNow();

// The same once a search is over: a thread that was joined may stay listed for a moment while
// the system finishes it, so while any is listed the count is taken again, for up to a few
// seconds.
int HelperThreadsLeft();
