#include "cli/Run.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "search/Rummage.h"

#ifndef RUMMAGE_VERSION
#define RUMMAGE_VERSION "unknown"
#endif

namespace {

// Flushes AOut. Returns 0 when everything written to it since errno was cleared went out, or
// the errno of the failure (EIO when the stream gives none).
int Finish(std::FILE* AOut) {
  if (std::fflush(AOut) != 0 || std::ferror(AOut) != 0) return errno != 0 ? errno : EIO;
  return 0;
}

// The text of the error AError: the C library's, or ours for the codes some C libraries give
// none (the Windows runtime has no text for ELOOP, which the directory search gives for a link
// met in place of a directory).
const char* ErrorText(int AError) {
  switch (AError) {
#if defined(_WIN32)
    case ELOOP:
      return "Too many levels of symbolic links";
#endif
    default:
      return std::strerror(AError);
  }
}

// Reports a failed write to AErr; returns kExitFailure.
int WriteError(std::FILE* AErr, int AError) {
  std::fprintf(AErr, "rummage: write error: %s\n", ErrorText(AError));
  return kExitFailure;
}

// Writes a line "rummage: PATH: REASON" to AErr for each directory that ARummage could not
// read, PATH byte for byte as the paths found are written. Returns whether there was any.
bool ReportUnread(const TRummage& ARummage, std::FILE* AErr) {
  for (const TSearchFailure& failure : ARummage.Failures()) {
    std::fputs("rummage: ", AErr);
    std::fwrite(failure.Path.data(), 1, failure.Path.size(), AErr);
    std::fprintf(AErr, ": %s\n", ErrorText(failure.Error));
  }
  return !ARummage.Failures().empty();
}

// Writes the result of ARummage to AOut as AOptions ask. Returns 0, or the errno of the first
// failed write. The paths are gathered in blocks, so that the stream is written a block at a
// time rather than a path at a time.
int WriteResult(const TRummage& ARummage, const TOptions& AOptions, std::FILE* AOut) {
  errno = 0;
  if (AOptions.CountOnly) {
    std::fprintf(AOut, "%d\n", static_cast<int>(ARummage.Count()));
  } else {
    constexpr std::size_t kBlockSize = 64 * 1024;
    const char terminator = AOptions.Null ? '\0' : '\n';
    const TStringList& files = *ARummage.Files();
    std::vector<char> block(kBlockSize);
    std::size_t used = 0;
    auto write = [&](const char* AData, std::size_t ASize) {
      return std::fwrite(AData, 1, ASize, AOut) == ASize;
    };
    bool ok = true;
    std::string_view paths[256];
    for (int32_t i = 0; ok && i < ARummage.Count();) {
      const int32_t got = files.GetStrings(i, paths);
      i += got;
      for (int32_t k = 0; ok && k < got; ++k) {
        const std::string_view path = paths[k];
        if (used + path.size() + 1 > kBlockSize) {
          ok = write(block.data(), used);
          used = 0;
          if (ok && path.size() + 1 > kBlockSize) {
            ok = write(path.data(), path.size()) && write(&terminator, 1);
            continue;
          }
        }
        std::memcpy(block.data() + used, path.data(), path.size());
        used += path.size();
        block[used++] = terminator;
      }
    }
    if (ok) write(block.data(), used);
  }
  return Finish(AOut);
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& AArgs, std::FILE* AOut, std::FILE* AErr) {
  const TParseResult parsed = ParseCommandLine(AArgs);
  if (!parsed.Options) {
    std::fprintf(AErr, "rummage: %s\n%.*s\n", parsed.Error.c_str(), static_cast<int>(kUsage.size()),
                 kUsage.data());
    return kExitUsage;
  }
  const TOptions& options = *parsed.Options;
  if (options.Help || options.Version) {
    errno = 0;
    std::fputs(options.Help ? HelpText().c_str() : "rummage " RUMMAGE_VERSION "\n", AOut);
    const int error = Finish(AOut);
    return error == 0 ? kExitSuccess : WriteError(AErr, error);
  }

  try {
    TRummage rummage(nullptr);
    rummage.SetFileName(options.FileSpec);
    rummage.SetSearchDrive(options.StartDir);
    rummage.SetSearchSubDirs(options.Recursive);
    rummage.SetSort(options.Sort);
    if (options.Threads > 0) rummage.SetThreads(options.Threads);
    try {
      rummage.Execute();
    } catch (...) {
      ReportUnread(rummage, AErr);  // what the walk met before it had to stop
      throw;
    }
    const bool unread = ReportUnread(rummage, AErr);
    if (const int error = WriteResult(rummage, options, AOut); error != 0) {
      return WriteError(AErr, error);
    }
    return unread ? kExitFailure : kExitSuccess;
  } catch (const std::bad_alloc&) {
    std::fputs("rummage: out of memory\n", AErr);
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(AErr, "rummage: %s\n", e.what());
    return kExitFailure;
  }
}
