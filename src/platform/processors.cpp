#include "platform/processors.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/host_signals.h"

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

namespace {

// An exception leaving a thread's function ends the program, and one leaving the caller while
// helpers run would too: each part's is caught, and the first goes on once all have ended.
class FirstException {
 public:
  void run(const std::function<void(unsigned)>& part, unsigned index) {
    try {
      part(index);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(lock_);
      if (!first_) first_ = std::current_exception();
    }
  }
  // Once every part has ended.
  void rethrow() {
    if (first_) std::rethrow_exception(std::exchange(first_, nullptr));
  }

 private:
  std::mutex lock_;
  std::exception_ptr first_;
};

// Parts run as runInParts did before there was a crew: a thread started for each, joined at the
// end. For the rounds the crew cannot take.
void runOnFreshThreads(unsigned parts, const std::function<void(unsigned)>& part) {
  FirstException first;
  const auto guarded = [&](unsigned i) { first.run(part, i); };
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
  first.rethrow();
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Helper threads kept for the whole run. Starting and joining a thread costs tens of
// microseconds, and waking a sleeping one as much: more than a small file's whole load. So a
// helper waits a little while, awake, for the next round before it sleeps, and whoever is free
// takes the next part of a round, the caller too: a helper that wakes late finds the work done,
// and nothing waits for it.
class Crew {
 public:
  // False, nothing run, when the crew is at work already (a part that works in parts itself,
  // another thread's round) or a round has too many parts for it.
  bool tryRun(unsigned parts, const std::function<void(unsigned)>& part);
  void wake(unsigned parts);

 private:
  // The round's number, its parts and how many of them are taken, in one word, so that a part is
  // taken only in the round it belongs to.
  static constexpr unsigned partBits = 16;
  static constexpr std::uint64_t partMask = (std::uint64_t{1} << partBits) - 1;
  static std::uint64_t roundOf(std::uint64_t w) { return w >> (2 * partBits); }
  static unsigned partsOf(std::uint64_t w) { return static_cast<unsigned>((w >> partBits) & partMask); }
  static unsigned takenOf(std::uint64_t w) { return static_cast<unsigned>(w & partMask); }
  // A round of at most partBits parts keeps which are taken, one bit each, so that a thread can
  // take the part of its own number first: rounds that follow each other over the same bytes
  // (a file counted, checked, packed) then find most of them in the cache of the thread that
  // read them the round before, not in another core's. Larger rounds count their parts.
  static bool claimsByBit(std::uint64_t w) { return partsOf(w) <= partBits; }
  static bool allTaken(std::uint64_t w) {
    return claimsByBit(w) ? takenOf(w) == (std::uint64_t{1} << partsOf(w)) - 1 : takenOf(w) >= partsOf(w);
  }
  // The part a thread that prefers `own` takes of w, and the word that says it is taken.
  static unsigned partToTake(std::uint64_t w, unsigned own, std::uint64_t& taken) {
    if (!claimsByBit(w)) {
      taken = w + 1;
      return takenOf(w);
    }
    const unsigned free = ~takenOf(w) & static_cast<unsigned>(partMask);
    const unsigned part = own < partsOf(w) && (free >> own & 1u) != 0 ? own : static_cast<unsigned>(__builtin_ctz(free));
    taken = w | (std::uint64_t{1} << part);
    return part;
  }

  void grow(unsigned helpers);
  void rouse();
  void serve(unsigned own);
  bool takeAndRun(std::uint64_t& seen, unsigned own);
  void awaitRound(std::uint64_t seen);

  // Taken by the caller of a round; a flag, not a mutex, since a part on the calling thread
  // may ask again and a mutex must not be tried by its owner.
  std::atomic<bool> busy_{false};
  unsigned helpers_ = 0;
  std::atomic<std::uint64_t> work_{0};
  std::atomic<std::uint32_t> finished_{0};
  std::atomic<std::uint32_t> wake_{0};  // counts rounds: what a sleeping helper waits on
  std::atomic<std::uint32_t> sleepers_{0};
  std::atomic<const std::function<void(unsigned)>*> part_{nullptr};
  FirstException first_;
};

// How long a helper stays awake after its last part: rounds of one load or sort follow each
// other within this.
constexpr auto awake = std::chrono::microseconds(500);

// Spins until done() holds or `awake` has passed; whether it holds.
template <typename Done>
bool spinAwhile(Done done) {
  const auto until = std::chrono::steady_clock::now() + awake;
  for (unsigned spin = 1; !done(); ++spin) {
    relax();
    if (spin % 256 == 0 && std::chrono::steady_clock::now() > until) return false;
  }
  return true;
}

void Crew::grow(unsigned helpers) {
  const ProgramSignalsBlocked quiet;
  for (; helpers_ < helpers; ++helpers_) {
    try {
      std::thread(&Crew::serve, this, helpers_ + 1).detach();
    } catch (const std::system_error&) {
      break;  // the parts no helper takes are the caller's
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

// Wakes the helpers that sleep: each waits for the count of wakings to move.
void Crew::rouse() {
  wake_.fetch_add(1);
  if (sleepers_.load() > 0) wake_.notify_all();
}

// Takes and runs parts of the round in work_ until none is left; `seen` becomes that round.
bool Crew::takeAndRun(std::uint64_t& seen, unsigned own) {
  bool any = false;
  std::uint64_t w = work_.load(std::memory_order_acquire);
  for (;;) {
    seen = roundOf(w);
    if (allTaken(w)) return any;
    std::uint64_t taken = 0;
    const unsigned index = partToTake(w, own, taken);
    if (!work_.compare_exchange_weak(w, taken, std::memory_order_acquire)) continue;
    // The round cannot end before this part has: its function stays where it is till then.
    first_.run(*part_.load(std::memory_order_relaxed), index);
    any = true;
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == partsOf(w)) finished_.notify_all();
    w = work_.load(std::memory_order_acquire);
  }
}

void Crew::awaitRound(std::uint64_t seen) {
  if (spinAwhile([&] { return roundOf(work_.load(std::memory_order_acquire)) != seen; })) return;
  const std::uint32_t wakeCount = wake_.load();
  sleepers_.fetch_add(1);
  if (roundOf(work_.load()) == seen) wake_.wait(wakeCount);
  sleepers_.fetch_sub(1);
}

void Crew::serve(unsigned own) {
  std::uint64_t seen = 0;
  for (;;) {
    takeAndRun(seen, own);
    awaitRound(seen);
  }
}

bool Crew::tryRun(unsigned parts, const std::function<void(unsigned)>& part) {
  if (parts > partMask || busy_.exchange(true, std::memory_order_acquire)) return false;
  struct Release {
    std::atomic<bool>& busy;
    ~Release() { busy.store(false, std::memory_order_release); }
  } release{busy_};
  grow(std::min(parts, usableProcessors()) - 1);
  part_.store(&part, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  const std::uint64_t round = roundOf(work_.load(std::memory_order_relaxed)) + 1;
  work_.store((round << (2 * partBits)) | (std::uint64_t{parts} << partBits));
  rouse();
  std::uint64_t seen = round;
  takeAndRun(seen, 0);
  // The helpers' last parts: mostly short, as the caller was busy with others meanwhile.
  spinAwhile([&] { return finished_.load(std::memory_order_acquire) == parts; });
  for (std::uint32_t done; (done = finished_.load(std::memory_order_acquire)) != parts;) finished_.wait(done);
  first_.rethrow();
  return true;
}

void Crew::wake(unsigned parts) {
  if (parts > partMask || busy_.exchange(true, std::memory_order_acquire)) return;
  grow(std::min(parts, usableProcessors()) - 1);
  // A helper woken without a round spins for the next one, then sleeps again.
  rouse();
  busy_.store(false, std::memory_order_release);
}

// A forked child has none of the helpers (only the forking thread goes on), and one forked from
// threads may start none of its own where a sanitizer watches: it does its parts itself.
std::atomic<bool> forkedFromHelpers{false};
const bool childrenWorkAlone = [] {
  ::pthread_atfork(nullptr, nullptr, [] { forkedFromHelpers.store(true, std::memory_order_relaxed); });
  return true;
}();

void runAlone(unsigned parts, const std::function<void(unsigned)>& part) {
  FirstException first;
  for (unsigned i = 0; i < parts; ++i) first.run(part, i);
  first.rethrow();
}

// Kept for the whole run, never destroyed: a helper may still be awake when the program ends.
Crew& crew() {
  static Crew* const kept = new Crew;
  return *kept;
}

}  // namespace

void runInParts(unsigned parts, const std::function<void(unsigned)>& part) {
  if (parts <= 1 || forkedFromHelpers.load(std::memory_order_relaxed)) return runAlone(parts, part);
  if (!crew().tryRun(parts, part)) runOnFreshThreads(parts, part);
}

void wakeHelpers(unsigned parts) {
  if (parts > 1 && !forkedFromHelpers.load(std::memory_order_relaxed)) crew().wake(parts);
}
