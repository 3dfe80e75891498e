// The command-line front end: rummage [-r] [-s] [-0] [-c] [--] FILESPEC [STARTDIR].

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Run.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Paths are written byte for byte.
  _setmode(_fileno(stdout), _O_BINARY);
#else
  // A closed pipe is reported as a write error rather than ending the program silently.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunCommandLine(args, stdout, stderr);
}
