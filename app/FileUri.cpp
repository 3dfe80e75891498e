/*
 * Turns a path into an absolute one and writes that as a file URI. FileUri first calls Absolute,
 * then writes the prefix that the kind of path needs, and last encodes the remaining bytes one by
 * one. The functions share no state and work on the text of their arguments alone, so the file
 * need not exist.
 */
#include "app/FileUri.h"

namespace {

// Explicit ranges keep the test independent of the locale, and bytes from 0x80 up fail it.
bool IsUnreserved(unsigned char AByte) {
  return (AByte >= 'A' && AByte <= 'Z') || (AByte >= 'a' && AByte <= 'z') ||
         (AByte >= '0' && AByte <= '9') || AByte == '-' || AByte == '.' || AByte == '_' ||
         AByte == '~';
}

#if defined(_WIN32)
bool IsSeparator(char AChar) { return AChar == '\\' || AChar == '/'; }

// Whether APath begins with a drive letter and a colon.
bool HasDrive(std::string_view APath) {
  return APath.size() >= 2 && APath[1] == ':' &&
         ((APath[0] >= 'A' && APath[0] <= 'Z') || (APath[0] >= 'a' && APath[0] <= 'z'));
}

// APath made absolute against ABase.
std::string Absolute(std::string_view APath, std::string_view ABase) {
  if (HasDrive(APath) || (APath.size() >= 2 && IsSeparator(APath[0]) && IsSeparator(APath[1]))) {
    return std::string(APath);
  }
  if (!APath.empty() && IsSeparator(APath[0])) {
    return std::string(ABase.substr(0, HasDrive(ABase) ? 2 : 0)).append(APath);
  }
  std::string result(ABase);
  if (!result.empty() && !IsSeparator(result.back())) result.push_back('\\');
  return result.append(APath);
}
#else
bool IsSeparator(char AChar) { return AChar == '/'; }

std::string Absolute(std::string_view APath, std::string_view ABase) {
  if (!APath.empty() && APath[0] == '/') return std::string(APath);
  std::string result(ABase);
  if (result.empty() || result.back() != '/') result.push_back('/');
  return result.append(APath);
}
#endif

}  // namespace

std::string AbsolutePath(std::string_view APath, std::string_view ABaseDirectory) {
  return Absolute(APath, ABaseDirectory);
}

std::string FileUri(std::string_view APath, std::string_view ABaseDirectory) {
  const std::string path = Absolute(APath, ABaseDirectory);
  std::string uri = "file://";
  std::size_t start = 0;
#if defined(_WIN32)
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    start = 2;  // the host follows "file://" directly
  } else {
    uri.push_back('/');
    if (HasDrive(path)) {
      // Copied outside the loop, which would write the colon as %3A.
      uri.append(path, 0, 2);
      start = 2;
    }
  }
#endif
  constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = start; i < path.size(); ++i) {
    // Unsigned, so that the shift below yields a table index from 0 to 15: 0xE9 gives 14 and 9,
    // written %E9.
    const auto byte = static_cast<unsigned char>(path[i]);
    if (IsSeparator(path[i])) {
      uri.push_back('/');
    } else if (IsUnreserved(byte)) {
      uri.push_back(path[i]);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0x0F]);
    }
  }
  return uri;
}
