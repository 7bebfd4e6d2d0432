#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The processors this run may use: those of its affinity (taskset, a container's share), at least 1.
unsigned usableProcessors();

// Runs part(0) .. part(parts - 1), each once, side by side on helper threads and the calling
// one, and returns when all have ended. Where no more threads can be had (a process limit, a
// container's pids.max) the calling thread runs the remaining parts itself: the work is done
// either way. Should parts throw, every part still ends before the first exception thrown is
// rethrown here.
void runInParts(unsigned parts, const std::function<void(unsigned)>& part);

// Helper threads kept for many rounds of work in parts, so that a round does not start threads
// anew (a save encodes hundreds of rounds). Each round runs as runInParts does: every part
// once, part(0) on the calling thread, the parts no helper could be had for on the calling
// thread too, and the first exception thrown rethrown once all have ended. At most `threads`
// run at once, the calling one included: 1 runs every part on the calling thread.
class PartsPool {
 public:
  explicit PartsPool(unsigned parts, unsigned threads = ~0u);
  PartsPool(const PartsPool&) = delete;
  PartsPool& operator=(const PartsPool&) = delete;
  ~PartsPool();
  void run(const std::function<void(unsigned)>& part);

 private:
  void serve(unsigned index);
  void runGuarded(unsigned index);

  unsigned parts_;
  std::vector<std::thread> helpers_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(unsigned)>* part_ = nullptr;
  std::uint64_t round_ = 0;
  unsigned running_ = 0;  // helpers still in the round
  bool ending_ = false;
  std::exception_ptr first_;
};
