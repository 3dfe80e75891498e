#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Runs the command line AArgs (without the program name): reads the options, runs the search
// and writes the paths (or the count) to AOut, messages to AErr. Returns the exit status: 0
// after a search, whatever it found; 1 when the search raised an error or AOut could not be
// written (a message "rummage: ..." goes to AErr, and no partial list counts as success); 2 for
// a usage error (the reason and the usage line go to AErr).
int RunCommandLine(const std::vector<std::string>& AArgs, std::FILE* AOut, std::FILE* AErr);
