#include "platform/processors.h"

#include <sched.h>

#include <system_error>
#include <thread>
#include <vector>

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

void runInParts(unsigned parts, const std::function<void(unsigned)>& part) {
  std::vector<std::thread> helpers;
  unsigned started = 1;
  for (; started < parts; ++started) {
    try {
      helpers.emplace_back(part, started);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the rest is done here
    }
  }
  part(0);
  for (unsigned i = started; i < parts; ++i) part(i);
  for (std::thread& t : helpers) t.join();
}
