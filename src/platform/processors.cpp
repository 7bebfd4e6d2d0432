#include "platform/processors.h"

#include <sched.h>

#include <exception>
#include <mutex>
#include <new>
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
  // An exception leaving a thread's function ends the program, and one leaving the caller
  // while helpers run would too: each part's is kept, and the first goes on once all joined.
  std::mutex firstLock;
  std::exception_ptr first;
  const auto guarded = [&](unsigned i) {
    try {
      part(i);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(firstLock);
      if (!first) first = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  unsigned started = 1;
  for (; started < parts; ++started) {
    try {
      helpers.emplace_back(guarded, started);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the rest is done here
    } catch (const std::bad_alloc&) {
      break;  // nor the memory to keep one
    }
  }
  guarded(0);
  for (unsigned i = started; i < parts; ++i) guarded(i);
  for (std::thread& t : helpers) t.join();
  if (first) std::rethrow_exception(first);
}
