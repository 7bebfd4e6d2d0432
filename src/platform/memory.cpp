// largestFreeBlock: how much memory the record store can still get.
#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/settings.h"
#include "platform/name_rules.h"

namespace {

constexpr std::int64_t unknown = -1;

// The value of a "Key:   123 kB" line of a /proc file, in bytes.
std::int64_t procValue(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() ||
        line[key.size()] != ':') {
      continue;
    }
    std::istringstream fields(line.substr(key.size() + 1));
    std::int64_t value = 0;
    std::string unit;
    if (!(fields >> value)) return unknown;
    fields >> unit;
    return unit == "kB" ? value * 1024 : value;
  }
  return unknown;
}

// A cgroup v2 control file holding one number ("max" = no limit).
std::int64_t cgroupNumber(const std::string& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word) || word == "max") return unknown;
  try {
    return std::stoll(word);
  } catch (...) {
    return unknown;
  }
}

}  // namespace

// KARVENTO_MEMORY when set. Otherwise the memory the system still has available (MemAvailable),
// lowered by the address-space limit less what the process already maps, and by every cgroup v2
// memory.max (of the process's group and its parents) less that group's memory.current.
std::int64_t largestFreeBlock(const DiskSettings& s) {
  if (s.memory) return std::max<std::int64_t>(0, *s.memory);

  std::int64_t page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) page = 4096;
  std::int64_t avail = procValue("/proc/meminfo", "MemAvailable");
  if (avail < 0) avail = procValue("/proc/meminfo", "MemFree");
  if (avail < 0) {
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    avail = pages > 0 ? static_cast<std::int64_t>(pages) * page : 0;
  }

  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    std::int64_t used = procValue("/proc/self/status", "VmSize");
    if (used < 0) used = 0;
    avail = std::min(avail, static_cast<std::int64_t>(limit.rlim_cur) - used);
  }

  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    if (line.compare(0, 3, "0::") != 0) continue;
    std::string path = line.substr(3);
    while (!path.empty() && path != "/") {
      std::string dir = "/sys/fs/cgroup" + path;
      std::int64_t max = cgroupNumber(dir + "/memory.max");
      if (max >= 0) {
        std::int64_t current = cgroupNumber(dir + "/memory.current");
        avail = std::min(avail, max - std::max<std::int64_t>(current, 0));
      }
      path = path.find('/') == std::string::npos ? std::string("/") : parentDirectory(path);
    }
    break;
  }
  return std::max<std::int64_t>(avail, 0);
}
