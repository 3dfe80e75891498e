// The command-line front end on Windows, run as its own process: output byte for byte (no
// carriage returns), arguments and names outside the ANSI code page, drive roots, exit codes,
// and never "." or ".." among the files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/Wtf8.h"
#include "tests/support/TempTree.h"

namespace {

// What a run of the program gave.
struct TRun {
  DWORD Status = ~DWORD{0};  // exit code; all ones when the program could not be run
  std::string Out;           // standard output, byte for byte
  std::string Err;           // standard error
};

// AArg quoted for a command line, so that the C runtime's parsing gives it back unchanged.
std::wstring Quoted(const std::wstring& AArg) {
  if (!AArg.empty() && AArg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return AArg;
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t unit : AArg) {
    if (unit == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stand.
    result.append(unit == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    result.push_back(unit);
  }
  result.append(2 * backslashes, L'\\');  // before the closing quote
  result.push_back(L'"');
  return result;
}

// The program: rummage.exe in the build tree, found from this test's own place in it.
std::wstring ProgramPath() {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring program = self.substr(0, self.find_last_of(L"\\/") + 1);
  if (!AppendUtf16(RUMMAGE_CLI_FROM_TEST, program)) return {};
  for (wchar_t& unit : program) {
    if (unit == L'/') unit = L'\\';
  }
  return program;
}

std::string ReadAll(const std::wstring& APath) {
  std::string result;
  const HANDLE file = CreateFileW(APath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return result;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    result.append(buffer, got);
  CloseHandle(file);
  return result;
}

// Runs the program with AArgs (WTF-8), its standard output and error going to files.
TRun RunCli(const std::vector<std::string>& AArgs) {
  TTempTree scratch;
  const std::wstring outPath = WidePath(scratch.Path("out"));
  const std::wstring errPath = WidePath(scratch.Path("err"));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto create = [&](const std::wstring& APath) {
    return CreateFileW(APath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE out = create(outPath);
  const HANDLE err = create(errPath);

  const std::wstring program = ProgramPath();
  std::wstring commandLine = Quoted(program);
  for (const std::string& arg : AArgs) {
    std::wstring wide;
    EXPECT_TRUE(AppendUtf16(arg, wide)) << arg;
    commandLine += L" " + Quoted(wide);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  TRun run;
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.Status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    ADD_FAILURE() << "cannot run the program: error " << GetLastError();
  }
  CloseHandle(out);
  CloseHandle(err);
  run.Out = ReadAll(outPath);
  run.Err = ReadAll(errPath);
  return run;
}

class CliWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& file : {std::string("a.txt"), std::string("c.dat"), "sub/" + kOmega,
                                    "sub/" + kCjk, kDir + "/x.txt"}) {
      tree.File(file);
    }
  }
  const std::string kOmega = "\xce\xa9mega.txt";                        // Ωmega.txt
  const std::string kCjk = "\xe6\x96\x87\xe4\xbb\xb6.txt";              // 文件.txt
  const std::string kDir = "\xd0\x9a\xd0\xb0\xd1\x82\xd0\xb0\xd0\xbb";  // Катал
  TTempTree tree;
};

TEST_F(CliWin32, PrintsTheStoredBytesEachEndedByABareNewlineOrNul) {
  const TRun run = RunCli({"-s", "*.txt", tree.Path("sub")});
  EXPECT_EQ(run.Status, 0u);
  EXPECT_EQ(run.Out, tree.Path("sub/" + kOmega) + "\n" + tree.Path("sub/" + kCjk) + "\n");
  EXPECT_EQ(run.Err, "");

  const TRun nul = RunCli({"-s", "-0", "-r", "*.txt", tree.Root() + "\\"});
  EXPECT_EQ(nul.Status, 0u);
  EXPECT_EQ(nul.Out, tree.Path("a.txt") + '\0' + tree.Path("sub/" + kOmega) + '\0' +
                         tree.Path("sub/" + kCjk) + '\0' + tree.Path(kDir + "/x.txt") + '\0');
}

TEST_F(CliWin32, ArgumentsOutsideTheAnsiCodePageReachTheSearch) {
  EXPECT_EQ(RunCli({"-c", "-r", "\xcf\x89*", tree.Root()}).Out, "1\n");  // ω* finds Ωmega.txt
  EXPECT_EQ(RunCli({"*.txt", tree.Path(kDir)}).Out, tree.Path(kDir + "/x.txt") + "\n");
}

TEST_F(CliWin32, DriveRootAndExitCodes) {
  const std::string drive = tree.Root().substr(0, 2);
  for (const std::string& root : {drive, drive + "\\"}) {
    const TRun run = RunCli({"-c", "*.none-such", root});
    EXPECT_EQ(run.Status, 0u) << root;
    EXPECT_EQ(run.Out, "0\n") << root;
  }
  const TRun usage = RunCli({"a", "b", "c"});
  EXPECT_EQ(usage.Status, 2u);
  EXPECT_EQ(usage.Out, "");
  EXPECT_NE(usage.Err.find("usage: rummage "), std::string::npos) << usage.Err;
  const TRun help = RunCli({"--help"});
  EXPECT_EQ(help.Status, 0u);
  EXPECT_EQ(help.Out.rfind("usage: rummage ", 0), 0u);
  EXPECT_EQ(help.Out.find('\r'), std::string::npos);
}

TEST(CliWin32Folders, NoDotOrDotDotIsListedInAFolderJustBelowADriveRoot) {
  // Under Wine, drive Z: maps the host's root, and reports the ".." of its folders oddly.
  int listed = 0;
  for (const std::string folder : {"Z:\\tmp", "Z:\\usr"}) {
    if (!IsDirectory(folder)) continue;
    ++listed;
    const TRun run = RunCli({"*", folder});
    EXPECT_EQ(run.Status, 0u) << folder << ": " << run.Err;
    for (std::size_t begin = 0; begin < run.Out.size();) {
      const std::size_t end = run.Out.find('\n', begin);
      const std::string line = run.Out.substr(begin, end - begin);
      for (const std::string tail : {"\\.", "\\.."}) {
        EXPECT_FALSE(line.size() >= tail.size() &&
                     line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            << line;
      }
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  if (listed == 0) GTEST_SKIP() << "no folder Z:\\tmp or Z:\\usr here";
}

}  // namespace
