#include "cli/Run.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "cli/Options.h"
#include "search/Rummage.h"

#ifndef RUMMAGE_VERSION
#define RUMMAGE_VERSION "unknown"
#endif

namespace {

// Writes the result of ARummage to AOut as AOptions ask. Returns 0, or the errno of the first
// failed write.
int WriteResult(const TRummage& ARummage, const TOptions& AOptions, std::FILE* AOut) {
  errno = 0;
  if (AOptions.CountOnly) {
    std::fprintf(AOut, "%d\n", static_cast<int>(ARummage.Count()));
  } else {
    const char terminator = AOptions.Null ? '\0' : '\n';
    const TStringList& files = *ARummage.Files();
    for (int32_t i = 0; i < ARummage.Count(); ++i) {
      const std::string_view path = files.Strings(i);
      if (std::fwrite(path.data(), 1, path.size(), AOut) != path.size() ||
          std::fputc(terminator, AOut) == EOF) {
        break;
      }
    }
  }
  if (std::fflush(AOut) != 0 || std::ferror(AOut) != 0) return errno != 0 ? errno : EIO;
  return 0;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& AArgs, std::FILE* AOut, std::FILE* AErr) {
  const TParseResult parsed = ParseCommandLine(AArgs);
  if (!parsed.Options) {
    std::fprintf(AErr, "rummage: %s\n%s\n", parsed.Error.c_str(), kUsage);
    return 2;
  }
  const TOptions& options = *parsed.Options;
  if (options.Help || options.Version) {
    std::fputs(options.Help ? kHelp : "rummage " RUMMAGE_VERSION "\n", AOut);
    return std::fflush(AOut) == 0 ? 0 : 1;
  }

  try {
    TRummage rummage(nullptr);
    rummage.SetFileName(options.FileSpec);
    rummage.SetSearchDrive(options.StartDir);
    rummage.SetSearchSubDirs(options.Recursive);
    rummage.SetSort(options.Sort);
    rummage.Execute();
    if (const int error = WriteResult(rummage, options, AOut); error != 0) {
      std::fprintf(AErr, "rummage: write error: %s\n", std::strerror(error));
      return 1;
    }
  } catch (const std::bad_alloc&) {
    std::fputs("rummage: out of memory\n", AErr);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(AErr, "rummage: %s\n", e.what());
    return 1;
  }
  return 0;
}
