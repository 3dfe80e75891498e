#pragma once

// The component's hook for tests: the system calls its directory search makes. Not installed
// with the component's headers.

#include "search/Rummage.h"

class TSysCalls;

// Sets the system calls that ARummage's directory search makes (nullptr, the default: the real
// ones; on Windows those are the opens below a directory), so that tests put in place calls
// that count or fail. ACalls must outlive every later Execute of ARummage.
void SetSysCalls(TRummage& ARummage, TSysCalls* ACalls);
