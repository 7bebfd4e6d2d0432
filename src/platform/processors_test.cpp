#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/large_buffers.h"

namespace {

// Runs body in a child with no thread to be had beyond its own (as under a tight process limit
// or a container's pids.max) and gives its exit status; 128 + the signal that ended it.
template <typename F>
int withoutMoreThreads(F body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The limit does not bind root: the child runs as nobody.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(77);
    try {
      ::_exit(body());
    } catch (...) {
      ::_exit(3);  // what escapes would end the program
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(RunInParts, EveryPartOnce) {
  for (unsigned parts : {1u, 2u, 7u}) {
    std::vector<std::atomic<int>> runs(parts);
    runInParts(parts, [&](unsigned i) { ++runs[i]; });
    for (unsigned i = 0; i < parts; ++i) EXPECT_EQ(runs[i], 1) << i << " of " << parts;
  }
}

// Where no thread can be made, the parts still all run, on the calling thread: a load or a save
// must not end the program for want of a helper.
TEST(RunInParts, WithoutThreadsTheCallerDoesEveryPart) {
  const int status = withoutMoreThreads([] {
    std::vector<int> runs(4);
    runInParts(4, [&](unsigned i) { ++runs[i]; });
    for (int r : runs) {
      if (r != 1) return 1;
    }
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no process limit can be set here";
  EXPECT_EQ(status, 0);
}

TEST(LargeBuffers, PopulatedWithoutThreadsToo) {
  if (usableProcessors() < 2) GTEST_SKIP() << "one processor: no helper thread is started";
  const int status = withoutMoreThreads([] {
    std::vector<char> buffer(std::size_t{16} << 20);
    populateLargeBuffer(buffer.data(), buffer.size());
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no process limit can be set here";
  EXPECT_EQ(status, 0);
}
