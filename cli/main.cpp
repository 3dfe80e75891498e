// The command-line front end: rummage [-r] [-s] [-0] [-c] [--] FILESPEC [STARTDIR].

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Run.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include "platform/Wtf8.h"
#endif

namespace {

int Run(const std::vector<std::string>& AArgs) {
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  return RunCommandLine(AArgs, stdout, stderr);
}

}  // namespace

#if defined(_WIN32)
// The arguments come as UTF-16, so that no character outside the ANSI code page is lost, and go
// on as WTF-8, the form every path takes in the component.
int wmain(int argc, wchar_t** argv) {
  // Paths are written byte for byte.
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) AppendWtf8(std::wstring_view(argv[i]), args.emplace_back());
  return Run(args);
}
#else
int main(int argc, char** argv) {
  // A reader that goes away (rummage ... | head) ends the program quietly, as it ends every
  // program in a pipeline: the default action of SIGPIPE, whatever the parent left set.
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
