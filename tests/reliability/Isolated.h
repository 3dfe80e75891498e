#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Running test code apart from the test process or from its machine stack.

// What a child process gave back.
struct TChildResult {
  int Status = -1;     // its exit status, or 128 + the number of the signal that ended it
  std::string Output;  // what its body returned, or the text of the exception that left it
};

// Runs ABody in a child process made with fork and waits for it. The child sends ABody's
// result back through a pipe and exits with 0; an exception leaving ABody is sent as its text,
// with exit status 3. The child ends with _exit, so that the parent's objects (temporary trees
// among them) are not destroyed a second time. Use it for what must not touch the test process:
// lowered limits, another user, a crash.
TChildResult RunInChild(const std::function<std::string()>& ABody);

// Sets the soft and hard limit AResource (RLIMIT_...) to AValue; raises when the system refuses.
void SetLimit(int AResource, rlim_t AValue);

// The open-file limit that leaves exactly AFree descriptors free in this process.
rlim_t LimitLeavingFree(int AFree);

// Opens descriptors (of /dev/null) until only AFree remain below the open-file limit, which stays
// as it is: a process that holds all but a few of the files it may open. Raises when it cannot.
void LeaveFree(int AFree);

// Reads the descriptor AFd to its end.
std::string ReadAll(int AFd);

// Runs ABody on a new thread whose stack holds AStackBytes, and waits for it; an exception
// leaving ABody is raised again here. A small stack shows that code does not recurse deeply.
void RunOnSmallStack(std::size_t AStackBytes, const std::function<void()>& ABody);

// What a run of a program gave.
struct TProgramRun {
  int Status = -1;  // its exit status, or 128 + the number of the signal that ended it
  std::string Out;  // its standard output, byte for byte
  std::string Err;  // its standard error
};

// Runs the program AArgv[0] with the arguments AArgv (AArgv[0] included), its standard input
// closed, after ABeforeExec (when given) has run in the child: a change of directory, a lowered
// limit.
TProgramRun RunProgram(const std::vector<std::string>& AArgv,
                       const std::function<void()>& ABeforeExec = {});

// Runs the program AArgv as RunProgram does, under an address-space limit (RLIMIT_AS) of ALimit
// bytes; 0: none.
TProgramRun RunWithAddressSpace(const std::vector<std::string>& AArgv, rlim_t ALimit);
