#include "platform/ThreadCount.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The fields of a line, split at ASeparator.
std::vector<std::string_view> Fields(std::string_view ALine, char ASeparator) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t end = ALine.find(ASeparator, at);
    fields.push_back(ALine.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return fields;
    at = end + 1;
  }
}

// The lines of AText.
std::vector<std::string_view> Lines(std::string_view AText) {
  std::vector<std::string_view> lines = Fields(AText, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

#if !defined(_WIN32)
std::string ReadText(const std::string& APath) {
  std::ifstream file(APath);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The first line of the file APath, or "".
std::string FirstLine(const std::string& APath) {
  std::ifstream file(APath);
  std::string line;
  std::getline(file, line);
  return line;
}

// The quota of the process's control groups, in the form of cpu.max's lines (see
// ThreadCountFor): cgroup v2's cpu.max as it is, cgroup v1's cpu.cfs_quota_us and
// cpu.cfs_period_us made into the same form.
std::string CpuMaxLines() {
  std::string lines;
  for (const TCpuGroupDir& dir :
       CpuGroupDirs(ReadText("/proc/self/cgroup"), ReadText("/proc/self/mountinfo"))) {
    if (dir.Unified) {
      const std::string max = FirstLine(dir.Path + "/cpu.max");
      if (!max.empty()) lines.append(max).push_back('\n');
      continue;
    }
    const std::string quota = FirstLine(dir.Path + "/cpu.cfs_quota_us");
    const std::string period = FirstLine(dir.Path + "/cpu.cfs_period_us");
    if (quota.empty() || period.empty()) continue;
    lines.append(quota.rfind('-', 0) == 0 ? "max" : quota).append(" ").append(period);
    lines.push_back('\n');
  }
  return lines;
}
#endif

}  // namespace

std::vector<TCpuGroupDir> CpuGroupDirs(std::string_view ACgroup, std::string_view AMountInfo) {
  // The group of the cpu controller: a v1 line "N:...cpu...:/path", else the unified "0::/path".
  std::string_view group;
  bool unified = false;
  for (const std::string_view line : Lines(ACgroup)) {
    const std::vector<std::string_view> fields = Fields(line, ':');
    if (fields.size() < 3) continue;
    const std::string_view path = line.substr(fields[0].size() + fields[1].size() + 2);
    bool cpu = false;
    for (const std::string_view controller : Fields(fields[1], ',')) cpu |= controller == "cpu";
    if (cpu) {
      group = path;
      unified = false;
      break;
    }
    if (fields[0] == "0" && fields[1].empty()) {
      group = path;
      unified = true;
    }
  }
  if (group.empty()) return {};
  // Where that hierarchy is mounted, and which of its groups the mount shows as its root.
  std::string_view mountPoint;
  std::string_view mountRoot;
  for (const std::string_view line : Lines(AMountInfo)) {
    const std::vector<std::string_view> fields = Fields(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const std::string_view type = dash[1];
    bool match = false;
    if (unified) {
      match = type == "cgroup2";
    } else if (type == "cgroup") {
      for (const std::string_view option : Fields(dash[3], ',')) match |= option == "cpu";
    }
    if (match) {
      mountRoot = fields[3];
      mountPoint = fields[4];
      break;
    }
  }
  if (mountPoint.empty()) return {};
  // The group's path below the mount, then each group above it up to the mount's root.
  std::string relative(group);
  // The mount's root is a whole leading part of the group's path ("/a" is not one of "/ab").
  if (mountRoot != "/" && relative.rfind(mountRoot, 0) == 0 &&
      (relative.size() == mountRoot.size() || relative[mountRoot.size()] == '/')) {
    relative.erase(0, mountRoot.size());
  }
  if (relative.empty() || relative[0] != '/') relative = std::string("/").append(relative);
  std::vector<TCpuGroupDir> dirs;
  for (;;) {
    const std::string path = std::string(mountPoint) + (relative == "/" ? "" : relative);
    dirs.push_back({path, unified});
    if (relative == "/") return dirs;
    const std::size_t slash = relative.rfind('/');
    relative = slash == 0 ? "/" : relative.substr(0, slash);
  }
}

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
