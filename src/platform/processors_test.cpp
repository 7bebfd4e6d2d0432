#include "platform/processors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/large_buffers.h"
#include "without_threads.h"


TEST(RunInParts, EveryPartOnce) {
  for (unsigned parts : {1u, 2u, 7u}) {
    std::vector<std::atomic<int>> runs(parts);
    runInParts(parts, [&](unsigned i) { ++runs[i]; });
    for (unsigned i = 0; i < parts; ++i) EXPECT_EQ(runs[i], 1) << i << " of " << parts;
  }
}

// A part that throws, on a helper thread or on the caller's, reaches the caller once every
// part has ended, instead of ending the program.
TEST(RunInParts, AnExceptionOfAPartReachesTheCaller) {
  for (unsigned thrower : {0u, 1u, 3u}) {
    std::vector<std::atomic<int>> runs(4);
    EXPECT_THROW(runInParts(4,
                            [&](unsigned i) {
                              ++runs[i];
                              if (i == thrower) throw std::bad_alloc();
                            }),
                 std::bad_alloc)
        << "part " << thrower;
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(runs[i], 1) << i << ", part " << thrower << " threw";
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

// The pool's helpers serve round after round: each part once a round, never a round late.
TEST(PartsPool, EveryPartOnceInEveryRound) {
  struct Case {
    unsigned parts, threads;
  } cases[] = {{1, 1}, {2, 2}, {7, 7}, {7, 3}, {7, 1}};
  for (const auto [parts, threads] : cases) {
    PartsPool pool(parts, threads);
    std::vector<std::atomic<int>> runs(parts);
    for (int round = 1; round <= 200; ++round) {
      pool.run([&](unsigned i) { ++runs[i]; });
      for (unsigned i = 0; i < parts; ++i) ASSERT_EQ(runs[i], round) << i << " of " << parts;
    }
  }
}

TEST(PartsPool, AnExceptionReachesTheCallerAndTheNextRoundStillRuns) {
  PartsPool pool(4);
  for (unsigned thrower : {0u, 1u, 3u}) {
    std::vector<std::atomic<int>> runs(4);
    auto round = [&](unsigned i) {
      ++runs[i];
      if (i == thrower) throw std::runtime_error("part");
    };
    EXPECT_THROW(pool.run(round), std::runtime_error) << "part " << thrower;
    thrower = 99;
    EXPECT_NO_THROW(pool.run(round));
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(runs[i], 2) << i;
  }
}

TEST(PartsPool, WithoutThreadsTheCallerDoesEveryPart) {
  const int status = withoutMoreThreads([] {
    PartsPool pool(4);
    std::vector<int> runs(4);
    for (int round = 0; round < 3; ++round) pool.run([&](unsigned i) { ++runs[i]; });
    for (int r : runs) {
      if (r != 3) return 1;
    }
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no process limit can be set here";
  EXPECT_EQ(status, 0);
}
