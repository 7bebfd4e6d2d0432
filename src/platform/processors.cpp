#include "platform/processors.h"

#include <sched.h>

#include <exception>
#include <mutex>
#include <new>
#include <utility>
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

PartsPool::PartsPool(unsigned parts, unsigned threads) : parts_(parts) {
  for (unsigned i = 1; i < parts && i < threads; ++i) {
    try {
      helpers_.emplace_back(&PartsPool::serve, this, i);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the calling thread runs the rest of every round
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

PartsPool::~PartsPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void PartsPool::runGuarded(unsigned index) {
  try {
    (*part_)(index);
  } catch (...) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!first_) first_ = std::current_exception();
  }
}

void PartsPool::serve(unsigned index) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [&] { return ending_ || round_ != seen; });
      if (ending_) return;
      seen = round_;
    }
    runGuarded(index);
    const std::lock_guard<std::mutex> hold(lock_);
    if (--running_ == 0) finished_.notify_one();
  }
}

void PartsPool::run(const std::function<void(unsigned)>& part) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    part_ = &part;
    first_ = nullptr;
    running_ = static_cast<unsigned>(helpers_.size());
    ++round_;
  }
  wake_.notify_all();
  runGuarded(0);
  for (auto i = static_cast<unsigned>(helpers_.size()) + 1; i < parts_; ++i) runGuarded(i);
  std::unique_lock<std::mutex> hold(lock_);
  finished_.wait(hold, [&] { return running_ == 0; });
  part_ = nullptr;
  if (first_) std::rethrow_exception(std::exchange(first_, nullptr));
}
