#include "platform/DirectoryReader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/SysCalls.h"

namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;  // one getdents64 read

}  // namespace

TDirectoryReader::TDirectoryReader() = default;
TDirectoryReader::~TDirectoryReader() = default;

// Equal FUsed and FPos make the first Next call Fill; a buffer from an earlier directory is
// reused.
void TDirectoryReader::Start(TSysCalls& ACalls, int AFd) {
  FCalls = &ACalls;
  FFd = AFd;
  FUsed = FPos = 0;
  FName = {};
  FType = 0;
}

void TDirectoryReader::Prepare() {
  if (!FBuffer) FBuffer.reset(new char[kReadBufferSize]);
}

int TDirectoryReader::Fill() {
  Prepare();
  ssize_t got;
  do {
    got = FCalls->GetDents64(FFd, FBuffer.get(), kReadBufferSize);
  } while (got == -EINTR);
  if (got <= 0) return got == 0 ? kEnd : static_cast<int>(got);
  FUsed = static_cast<std::size_t>(got);
  FPos = 0;
  return 0;
}

int TDirectoryReader::LookUp(uint8_t& AAttr) const {
  struct stat status;
  int result;
  do {
    // The name ends in the buffer with its NUL, as getdents64 wrote it.
    result = FCalls->FStatAt(FFd, FName.data(), &status, AT_SYMLINK_NOFOLLOW);
  } while (result == -EINTR);
  if (result < 0) return result;
  if (S_ISDIR(status.st_mode)) AAttr |= faDirectory;
  return 0;
}
