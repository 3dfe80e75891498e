#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the command line asks for.
struct TOptions {
  bool Recursive = false;  // -r: search the directories below the start directory too
  bool Sort = false;       // -s: list the paths in sorted order
  bool Null = false;       // -0: end each path with a NUL byte instead of a newline
  bool CountOnly = false;  // -c: print only the number of files found
  bool Help = false;       // --help
  bool Version = false;    // --version
  int Threads = 0;         // -j N: threads that read directories; 0: the component's choice
  std::string FileSpec;    // the file specification
  std::string StartDir;    // the start directory; empty: the current directory
};

// The outcome of reading the command line: the options, or the reason it is unusable.
struct TParseResult {
  std::optional<TOptions> Options;  // set when the command line is usable
  std::string Error;                // otherwise, what is wrong with it
};

// Reads AArgs (without the program name). Options and operands may come in any order, before,
// between and after each other; short options may be combined ("-rs"); "--" ends the options,
// so that every argument after it is an operand; a lone "-" is an operand. The thread count is
// given as "-j N", "-jN", "--threads N" or "--threads=N" (also last among combined short
// options, "-rj4"). --help and --version need no operands.
TParseResult ParseCommandLine(const std::vector<std::string>& AArgs);

// The one-line usage.
extern const std::string_view kUsage;

// The text of --help: the usage line, then what the program does, its options and its exit
// statuses.
std::string HelpText();
