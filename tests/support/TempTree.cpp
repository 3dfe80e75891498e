#include "tests/support/TempTree.h"

#include <stdexcept>

#if defined(_WIN32)

// On Windows every path is given to the system in its "\\?\" form, so that trees longer than
// the classic path limit can be built and removed.

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <vector>

#include "platform/Wtf8.h"

namespace {

// Unprivileged symbolic links, where the system allows them (developer mode).
constexpr DWORD kSymbolicLinkAllowUnprivileged = 0x2;

[[noreturn]] void Fail(const std::string& AWhat) {
  throw std::runtime_error(AWhat + ": system error " + std::to_string(GetLastError()));
}

std::string Narrow(std::wstring_view AText) {
  std::string result;
  AppendWtf8(AText, result);
  return result;
}

// Under Wine, which maps the host's folders as drives, the host's name of the Windows path APath
// (empty when it has none); empty when the program does not run under Wine.
std::string HostName(const std::wstring& APath) {
  using TUnixName = char*(CDECL*)(LPCWSTR);
  static const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return {};
  char* name = unixName(APath.c_str());
  if (name == nullptr) return {};
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Under Wine, runs the host's program AProgram (its host path) with AArgs, then waits until
// ADone holds: Wine hands out no handle on a host process to wait for. Fails when it cannot be
// started or ADone does not hold within a minute.
template <class TDone>
void RunOnHost(const std::string& AProgram, const std::vector<std::string>& AArgs, TDone ADone) {
  using TDosName = WCHAR*(CDECL*)(LPCSTR);
  static const auto dosName = reinterpret_cast<TDosName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  WCHAR* program = dosName != nullptr ? dosName(AProgram.c_str()) : nullptr;
  if (program == nullptr) Fail("no Windows name for " + AProgram);
  const std::wstring application = program;
  HeapFree(GetProcessHeap(), 0, program);
  std::wstring commandLine = L"\"" + std::wstring(AProgram.begin(), AProgram.end()) + L"\"";
  for (const std::string& arg : AArgs) {
    std::wstring wide;
    if (!AppendUtf16(arg, wide)) Fail("not a host name: " + arg);
    commandLine += L" \"" + wide + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    Fail("run " + AProgram);
  }
  for (HANDLE handle : {process.hProcess, process.hThread}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  for (int waited = 0; !ADone(); ++waited) {
    if (waited == 60000) Fail(AProgram + " did not do its work");
    Sleep(1);
  }
}

// Makes the directories of ARelative (relative to ARoot, "/"-separated) up to its last part.
void MakeParents(const std::string& ARoot, std::string_view ARelative) {
  for (std::size_t slash = ARelative.find('/'); slash != std::string_view::npos;
       slash = ARelative.find('/', slash + 1)) {
    const std::wstring path = WidePath(ARoot + "\\" + std::string(ARelative.substr(0, slash)));
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      Fail("mkdir " + std::string(ARelative.substr(0, slash)));
    }
  }
}

// Removes the entry APath with attributes AAttributes, or, for a directory that is no link,
// notes it in APending so that its entries are removed first.
bool RemoveEntry(const std::wstring& APath, DWORD AAttributes,
                 std::vector<std::wstring>& APending) {
  constexpr DWORD kProtected =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if ((AAttributes & kProtected) != 0) SetFileAttributesW(APath.c_str(), FILE_ATTRIBUTE_NORMAL);
  const bool directory = (AAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((AAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Wine would remove what a host's link leads to, not the link: the host removes it.
    const std::string host = HostName(APath);
    if (!host.empty()) {
      RunOnHost("/bin/rm", {"-f", "--", host},
                [&] { return GetFileAttributesW(APath.c_str()) == INVALID_FILE_ATTRIBUTES; });
      return true;
    }
    return (directory ? RemoveDirectoryW(APath.c_str()) : DeleteFileW(APath.c_str())) != 0;
  }
  if (!directory) return DeleteFileW(APath.c_str()) != 0;
  APending.push_back(APath);
  return true;
}

}  // namespace

std::wstring WidePath(std::string_view APath) {
  std::wstring result;
  if (!AppendUtf16(APath, result))
    throw std::runtime_error("not a Windows path: " + std::string(APath));
  for (wchar_t& unit : result) {
    if (unit == L'/') unit = L'\\';
  }
  if (result.rfind(L"\\\\?\\", 0) == 0) return result;
  if (result.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + result.substr(2);
  if (result.size() >= 3 && result[1] == L':' && result[2] == L'\\') return L"\\\\?\\" + result;
  return result;
}

bool IsDirectory(std::string_view APath) {
  const DWORD attributes = GetFileAttributesW(WidePath(APath).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveTree(const std::string& APath) {
  const std::wstring root = WidePath(APath);
  const DWORD attributes = GetFileAttributesW(root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  }
  // Directories whose entries are being removed, each above those found in it; a directory is
  // removed when it comes to the top a second time, empty by then.
  std::vector<std::wstring> pending;
  std::vector<bool> listed;
  bool ok = RemoveEntry(root, attributes, pending);
  while (ok && !pending.empty()) {
    listed.resize(pending.size(), false);
    if (listed.back()) {
      ok = RemoveDirectoryW(pending.back().c_str()) != 0;
      pending.pop_back();
      listed.pop_back();
      continue;
    }
    listed.back() = true;
    const std::wstring dir = pending.back();
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
      const std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      ok = RemoveEntry(dir + L"\\" + data.cFileName, data.dwFileAttributes, pending) && ok;
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  return ok;
}

TTempTree::TTempTree() {
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) Fail("GetTempPathW");
  // The temporary folder may be given by its short (8.3) name; the tests expect the long one.
  std::wstring base(32768, L'\0');
  const DWORD longLength = GetLongPathNameW(temp, base.data(), static_cast<DWORD>(base.size()));
  base.resize(longLength != 0 && longLength < base.size() ? longLength : 0);
  if (base.empty()) base = temp;
  while (!base.empty() && base.back() == L'\\') base.pop_back();
  for (int attempt = 0;; ++attempt) {
    const unsigned unique = GetCurrentProcessId() * 7919u + counter++ * 104729u +
                            static_cast<unsigned>(GetTickCount64());
    FRoot = Narrow(base) + "\\rummage-test-" + std::to_string(unique);
    if (CreateDirectoryW(WidePath(FRoot).c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) Fail("mkdir " + FRoot);
  }
}

TTempTree::~TTempTree() { RemoveTree(FRoot); }

std::string TTempTree::Path(std::string_view ARelative) const {
  std::string result = FRoot + "\\" + std::string(ARelative);
  for (std::size_t i = FRoot.size(); i < result.size(); ++i) {
    if (result[i] == '/') result[i] = '\\';
  }
  return result;
}

void TTempTree::Dir(std::string_view ARelative) {
  MakeParents(FRoot, ARelative);
  const std::wstring path = WidePath(Path(ARelative));
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    Fail("mkdir " + std::string(ARelative));
  }
}

void TTempTree::File(std::string_view ARelative, std::string_view AContent) {
  MakeParents(FRoot, ARelative);
  const HANDLE file = CreateFileW(WidePath(Path(ARelative)).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("create " + std::string(ARelative));
  DWORD written = 0;
  const bool ok =
      AContent.empty() ||
      WriteFile(file, AContent.data(), static_cast<DWORD>(AContent.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok) Fail("write " + std::string(ARelative));
}

void TTempTree::Link(std::string_view ARelative, std::string_view ATarget) {
  MakeParents(FRoot, ARelative);
  const std::wstring link = WidePath(Path(ARelative));
  std::wstring target = WidePath(ATarget);
  // A relative target is resolved from the link's directory, to tell a directory from a file.
  std::wstring resolved = target;
  if (target.rfind(L"\\\\?\\", 0) != 0) resolved = link.substr(0, link.rfind(L'\\') + 1) + target;
  const DWORD targetAttributes = GetFileAttributesW(resolved.c_str());
  DWORD flags = kSymbolicLinkAllowUnprivileged;
  if (targetAttributes != INVALID_FILE_ATTRIBUTES &&
      (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  const auto isLink = [&] {
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && isLink()) return;
  // Wine makes no symbolic link of its own, but shows the host's as reparse points.
  const std::string host = HostName(link);
  if (host.empty()) {
    Fail("symlink " + std::string(ARelative) + " (symbolic links cannot be made here)");
  }
  std::string hostTarget;
  if (target.rfind(L"\\\\?\\", 0) == 0) {
    hostTarget = HostName(target);
  } else {
    hostTarget = std::string(ATarget);
    for (char& each : hostTarget) {
      if (each == '\\') each = '/';
    }
  }
  RunOnHost("/bin/ln", {"-s", "--", hostTarget, host}, isLink);
}

void TTempTree::SetAttributes(std::string_view ARelative, unsigned long AAttributes) {
  if (!SetFileAttributesW(WidePath(Path(ARelative)).c_str(), AAttributes)) {
    Fail("set the attributes of " + std::string(ARelative));
  }
}

#else

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void Fail(const std::string& AWhat) {
  throw std::runtime_error(AWhat + ": " + std::strerror(errno));
}

// Opens the directory of ARelative's parent below ARoot, making the missing ones; returns the
// descriptor and leaves the last component in ALeaf.
int OpenParent(const std::string& ARoot, std::string_view ARelative, std::string& ALeaf) {
  int fd = open(ARoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("open " + ARoot);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = ARelative.find('/', start);
    if (slash == std::string_view::npos) break;
    const std::string part(ARelative.substr(start, slash - start));
    start = slash + 1;
    if (part.empty()) continue;
    if (mkdirat(fd, part.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + part);
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (next < 0) Fail("open " + part);
    fd = next;
  }
  ALeaf = std::string(ARelative.substr(start));
  return fd;
}

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the directory AName of AParent for removing its entries, making it readable, writable
// and searchable first when it is not. Returns -1 when it cannot be opened.
int OpenForRemoval(int AParent, const char* AName) {
  int fd = openat(AParent, AName, kDirFlags);
  if (fd < 0 && errno == EACCES && fchmodat(AParent, AName, 0700, 0) == 0) {
    fd = openat(AParent, AName, kDirFlags);
  }
  if (fd >= 0) fchmod(fd, 0700);
  return fd;
}

// A directory on the way down from the one being removed.
struct TRemovalLevel {
  std::string Name;                  // its name in its parent
  dev_t Dev;                         // its identity, to check the way back up
  ino_t Ino;                         //
  std::vector<std::string> Pending;  // its subdirectories still to remove
};

// Reads the directory ADirFd once, removing every entry that is not a directory (removing an
// entry does not disturb the reading of the others) and noting its subdirectories in
// ASubdirs. Returns false when something could not be read or removed.
bool RemoveFilesOf(int ADirFd, std::vector<std::string>& ASubdirs) {
  const int fd = openat(ADirFd, ".", kDirFlags);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  bool ok = true;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (entry->d_type != DT_DIR && unlinkat(ADirFd, name, 0) == 0) continue;
    if (entry->d_type == DT_DIR || errno == EISDIR || errno == EPERM) {
      ASubdirs.emplace_back(name);
    } else if (errno != ENOENT) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

// Removes the directory ALeaf of AParent with everything below it. The walk keeps its place
// in a list of levels rather than on the machine stack, holds one directory open at a time and
// climbs back through "..", checking each parent's identity, so any depth can be removed.
bool RemoveDirectoryAt(int AParent, const std::string& ALeaf) {
  std::vector<TRemovalLevel> levels;
  int current = OpenForRemoval(AParent, ALeaf.c_str());
  if (current < 0) return false;
  auto enter = [&](std::string AName) {
    struct stat info {};
    fstat(current, &info);
    levels.push_back({std::move(AName), info.st_dev, info.st_ino, {}});
    return RemoveFilesOf(current, levels.back().Pending);
  };
  bool ok = enter(ALeaf);
  while (ok) {
    TRemovalLevel& level = levels.back();
    // Look again once the noted subdirectories are gone, for anything that came meanwhile.
    if (level.Pending.empty() && !RemoveFilesOf(current, level.Pending)) ok = false;
    if (!ok) break;
    if (!level.Pending.empty()) {
      std::string name = std::move(level.Pending.back());
      level.Pending.pop_back();
      const int next = OpenForRemoval(current, name.c_str());
      if (next < 0) {
        ok = errno == ENOENT;
        continue;
      }
      close(current);
      current = next;
      ok = enter(std::move(name));
      continue;
    }
    if (levels.size() == 1) break;
    const int up = openat(current, "..", kDirFlags);
    close(current);
    current = up;
    if (up < 0) return false;
    struct stat info {};
    const TRemovalLevel& parent = levels[levels.size() - 2];
    if (fstat(up, &info) != 0 || info.st_dev != parent.Dev || info.st_ino != parent.Ino ||
        unlinkat(up, levels.back().Name.c_str(), AT_REMOVEDIR) != 0) {
      ok = false;
      break;
    }
    levels.pop_back();
  }
  close(current);
  return unlinkat(AParent, ALeaf.c_str(), AT_REMOVEDIR) == 0 && ok;
}

}  // namespace

bool RemoveTree(const std::string& APath) {
  const std::size_t slash = APath.rfind('/');
  const std::string parent = slash == 0 ? "/" : APath.substr(0, slash);
  const std::string leaf = APath.substr(slash + 1);
  const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = unlinkat(fd, leaf.c_str(), 0) == 0 || errno == ENOENT;
  if (!ok && (errno == EISDIR || errno == EPERM)) ok = RemoveDirectoryAt(fd, leaf);
  close(fd);
  return ok;
}

TTempTree::TTempTree() {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rummage-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) Fail("mkdtemp");
  char* real = realpath(templ.c_str(), nullptr);
  FRoot = real != nullptr ? real : templ;
  std::free(real);
}

TTempTree::~TTempTree() { RemoveTree(FRoot); }

std::string TTempTree::Path(std::string_view ARelative) const {
  return FRoot + "/" + std::string(ARelative);
}

void TTempTree::Dir(std::string_view ARelative) {
  std::string leaf;
  const int fd = OpenParent(FRoot, ARelative, leaf);
  if (!leaf.empty() && mkdirat(fd, leaf.c_str(), 0755) != 0 && errno != EEXIST) {
    close(fd);
    Fail("mkdir " + leaf);
  }
  close(fd);
}

void TTempTree::File(std::string_view ARelative, std::string_view AContent) {
  std::string leaf;
  const int fd = OpenParent(FRoot, ARelative, leaf);
  const int file = openat(fd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  close(fd);
  if (file < 0) Fail("create " + leaf);
  if (!AContent.empty() && write(file, AContent.data(), AContent.size()) < 0) Fail("write");
  close(file);
}

void TTempTree::Link(std::string_view ARelative, std::string_view ATarget) {
  std::string leaf;
  const int fd = OpenParent(FRoot, ARelative, leaf);
  const int rc = symlinkat(std::string(ATarget).c_str(), fd, leaf.c_str());
  close(fd);
  if (rc != 0) Fail("symlink " + leaf);
}

#endif
