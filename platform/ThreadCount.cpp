#include "platform/ThreadCount.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sched.h>
#endif

namespace {

#if !defined(_WIN32)
// The lines of cpu.max of the process's control group and of each group above it, or "" when the
// groups are not the unified kind or have no such file.
std::string CpuMaxLines() {
  std::ifstream self("/proc/self/cgroup");
  std::string line;
  std::string group;  // the group's path below the hierarchy's root
  while (std::getline(self, line)) {
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  }
  if (group.empty()) return "";
  std::string lines;
  for (;;) {
    std::ifstream max("/sys/fs/cgroup" + group + "/cpu.max");
    if (std::getline(max, line)) lines.append(line).push_back('\n');
    if (group == "/" || group.empty()) break;
    const std::size_t slash = group.rfind('/');
    group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
  }
  return lines;
}
#endif

}  // namespace

int ThreadCountFor(int ACores, std::string_view ACpuMax) {
  int count = std::max(ACores, 1);
  std::istringstream lines{std::string(ACpuMax)};
  std::string quota;
  std::int64_t period = 0;
  while (lines >> quota >> period) {
    if (quota == "max" || period <= 0) continue;
    std::int64_t limit = 0;
    try {
      limit = std::stoll(quota);
    } catch (...) {
      continue;
    }
    if (limit <= 0) continue;
    const std::int64_t cores = (limit + period - 1) / period;  // a part of a core counts as one
    count = static_cast<int>(std::min<std::int64_t>(count, cores));
  }
  return std::clamp(count, 1, kMaxDefaultThreads);
}

int DefaultThreadCount() {
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  int cores = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++cores;
  }
  return ThreadCountFor(cores, "");
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  try {
    return ThreadCountFor(cores, CpuMaxLines());
  } catch (...) {
    return ThreadCountFor(cores, "");
  }
#endif
}
