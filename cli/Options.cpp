#include "cli/Options.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The extern declaration in the header gives this constant external linkage; without that include,
// a namespace-scope const would be local to this file. It has no final newline, so its users add
// one.
const std::string_view kUsage =
    "usage: rummage [-r|--recursive] [-s|--sort] [-0|--null] [-c|--count] [-j N|--threads N] "
    "[--] FILESPEC [STARTDIR]";

namespace {

// What --help says after the usage line.
constexpr std::string_view kHelpBody =
    "\n"
    "Lists the full path of every file in STARTDIR whose name matches FILESPEC.\n"
    "STARTDIR defaults to the current directory; the paths are then relative to it.\n"
    "Options may come before or after the operands; after --, every argument is an operand.\n"
    "\n"
    "FILESPEC is a file name that may hold the wildcards * (any run of characters) and ?\n"
    "(one character, or none in a run of wildcards at the end of the name or before a\n"
    "dot). Letters match regardless of case. *.* matches every name; NAME.* also matches\n"
    "NAME; NAME. and NAME.? (the last dot followed by wildcards only, one ? at least)\n"
    "also match the names without a dot that NAME matches: *. and *.??? match every\n"
    "name without a dot, readme.? matches readme. Quote FILESPEC so that the shell does\n"
    "not expand it.\n"
    "\n"
    "Directories are never listed. Hidden files (names beginning with .) are listed;\n"
    "hidden directories are not entered. Symbolic links are listed like files and never\n"
    "entered.\n"
    "\n"
    "Options:\n"
    "  -r, --recursive  search the directories below STARTDIR too, to any depth\n"
    "  -s, --sort       list the paths in ascending order, ignoring case\n"
    "  -0, --null       end each path with a NUL byte instead of a newline\n"
    "  -c, --count      print only the number of files found\n"
    "  -j, --threads N  read directories on N threads (N at least 1; 1: on one thread\n"
    "                   only; default: chosen from the cores the program may run on)\n"
    "      --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "      --           end the options; what follows are operands\n"
    "\n"
    "Each directory that cannot be read (a STARTDIR that is missing, not a directory or\n"
    "unreadable, or one below it) is named on standard error as \"rummage: PATH: REASON\";\n"
    "what was found is printed all the same.\n"
    "\n"
    "Exit status: 0 after a search that read every directory, whatever it found; 1 when a\n"
    "directory could not be read, the search failed or the output could not be written;\n"
    "2 for a usage error. A reader of the output that goes away ends the program quietly,\n"
    "by SIGPIPE.\n";

}  // namespace

std::string HelpText() {
  std::string text(kUsage);
  // The usage line gets its newline here, and kHelpBody starts with another, which leaves a blank
  // line between the two.
  text.append("\n").append(kHelpBody);
  return text;
}

namespace {

// Sets the flag of a short option letter; false for an unknown one.
bool SetShortOption(TOptions& AOptions, char ALetter) {
  switch (ALetter) {
    case 'r':
      AOptions.Recursive = true;
      return true;
    case 's':
      AOptions.Sort = true;
      return true;
    case '0':
      AOptions.Null = true;
      return true;
    case 'c':
      AOptions.CountOnly = true;
      return true;
    default:
      return false;
  }
}

// Sets the flag of a long option; false for an unknown one.
bool SetLongOption(TOptions& AOptions, std::string_view AName) {
  if (AName == "recursive") return SetShortOption(AOptions, 'r');
  if (AName == "sort") return SetShortOption(AOptions, 's');
  if (AName == "null") return SetShortOption(AOptions, '0');
  if (AName == "count") return SetShortOption(AOptions, 'c');
  // The assignment is also the result: it stores true and returns it, which reports the name as
  // known.
  if (AName == "help") return AOptions.Help = true;
  if (AName == "version") return AOptions.Version = true;
  return false;
}

// Sets the thread count from AValue, the value given to the option AOption. Returns the reason
// it is unusable (missing, not a whole number, below 1, too large), or "" once it is set.
std::string SetThreads(TOptions& AOptions, std::string_view AOption,
                       const std::optional<std::string>& AValue) {
  const std::string option = "option '" + std::string(AOption) + "' wants a";
  if (!AValue) return option + " number of threads";
  int count = 0;
  // The end of the text is kept so that a number followed by anything else can be told from a
  // whole one.
  const char* end = AValue->data() + AValue->size();
  const auto [stop, error] = std::from_chars(AValue->data(), end, count);
  // "abc" and an empty value fail with an error, as does a number too large for int; "4x" parses
  // as 4 but stops before the end; "0" and "-3" parse fully and fail the lower bound.
  if (error != std::errc() || stop != end || count < 1) {
    return option + " whole number of threads, at least 1, not '" + *AValue + "'";
  }
  // Stored only after the checks, so 0 keeps meaning that no count was given. When the option is
  // repeated, the last count wins.
  AOptions.Threads = count;
  return {};
}

}  // namespace

TParseResult ParseCommandLine(const std::vector<std::string>& AArgs) {
  TOptions options;
  // Points into AArgs, which stays unchanged and outlives this vector.
  std::vector<const std::string*> operands;
  bool optionsEnded = false;
  for (std::size_t next = 0; next < AArgs.size(); ++next) {
    const std::string& arg = AArgs[next];
    // The value of an option that takes one: AInline when given in the same argument, else the
    // next argument. Null when there is none.
    auto valueOf = [&](std::optional<std::string_view> AInline) -> std::optional<std::string> {
      if (AInline) return std::string(*AInline);
      if (next + 1 == AArgs.size()) return std::nullopt;
      // Advancing next uses up the argument, so the loop won't read it again as an option or
      // operand. It is taken whatever it looks like: in "-j -r" the value is "-r", which
      // SetThreads then refuses.
      return AArgs[++next];
    };
    // The size test comes before arg[0] and arg[1] are looked at, and makes an empty argument and
    // a lone "-" operands.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(&arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg[1] == '-') {
      // For "--threads=4" the "=" is at 9, so 7 characters are taken: "threads". Without "=", npos
      // - 2 is still far beyond the end and substr stops at the end of the argument.
      const std::string_view name = std::string_view(arg).substr(2, arg.find('=') - 2);
      if (name == "threads") {
        const std::size_t equals = arg.find('=');
        // "--threads=" gives an empty inline value, not a missing one, so it is refused rather
        // than taking the next argument.
        const auto value = valueOf(equals == std::string::npos
                                       ? std::nullopt
                                       : std::optional(std::string_view(arg).substr(equals + 1)));
        if (std::string error = SetThreads(options, "--threads", value); !error.empty()) {
          return {std::nullopt, error};
        }
      } else if (arg.find('=') != std::string::npos || !SetLongOption(options, name)) {
        // A flag given a value, such as "--sort=1", ends here too: the test for "=" comes first,
        // so SetLongOption isn't called for it.
        return {std::nullopt, "unknown option '" + arg + "'"};
      }
    } else {
      for (std::size_t i = 1; i < arg.size(); ++i) {
        if (arg[i] == 'j') {
          // The rest of the argument is the count, or else the next argument is.
          const auto value =
              valueOf(i + 1 < arg.size() ? std::optional(std::string_view(arg).substr(i + 1))
                                         : std::nullopt);
          if (std::string error = SetThreads(options, "-j", value); !error.empty()) {
            return {std::nullopt, error};
          }
          // Leaves only the loop over letters, since the rest of the argument was the count:
          // "-rj4" sets Recursive, then reads "4" at i = 2.
          break;
        }
        if (SetShortOption(options, arg[i])) continue;
        // "-" among short options would read as "--": it is named as the character it is.
        if (arg[i] == '-') {
          return {std::nullopt, "unknown option character '-' in '" + arg + "'"};
        }
        return {std::nullopt, std::string("unknown option '-") + arg[i] + "'"};
      }
    }
  }
  // Comes before the operand checks, so "--help" alone is accepted; an unknown option anywhere
  // before "--" has already been refused by then.
  if (options.Help || options.Version) return {options, {}};

  if (operands.empty()) return {std::nullopt, "missing FILESPEC"};
  // Names the first operand in excess, the third one given.
  if (operands.size() > 2) return {std::nullopt, "too many operands: '" + *operands[2] + "'"};
  options.FileSpec = *operands[0];
  if (operands.size() == 2) options.StartDir = *operands[1];
  return {options, {}};
}
