#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The exit statuses of the program.
inline constexpr int kExitSuccess = 0;  // a search was made and read every directory, or the
                                        // help or version printed
inline constexpr int kExitFailure = 1;  // a directory could not be read, the search failed, or
                                        // the output could not be written
inline constexpr int kExitUsage = 2;    // the command line is unusable

// Runs the command line AArgs (without the program name): reads the options, runs the search
// and writes the paths (or the count) to AOut, messages to AErr. Each directory the search could
// not read (a start directory that is missing, not a directory or unreadable; one below it that
// cannot be opened or read) gives a line "rummage: PATH: REASON" on AErr, and the paths found
// are written all the same. Returns the exit status: kExitSuccess after a search that read every
// directory, whatever it found; kExitFailure when some directory could not be read, the search
// raised an error or AOut could not be written (a message "rummage: ..." goes to AErr, and no
// partial list counts as success); kExitUsage for a usage error (the reason and the usage line
// go to AErr).
int RunCommandLine(const std::vector<std::string>& AArgs, std::FILE* AOut, std::FILE* AErr);
