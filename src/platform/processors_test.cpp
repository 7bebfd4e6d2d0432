#include "platform/processors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "without_threads.h"

// Up to 16 parts are taken by their bits, more by a count: both sides of that bound.
TEST(RunInParts, EveryPartOnce) {
  for (unsigned parts : {1u, 2u, 7u, 16u, 17u, 40u}) {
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

// The helpers stay from one call to the next: each part once a round, never a round late, be
// the helpers awake between rounds or asleep after a pause.
TEST(RunInParts, RoundAfterRoundEveryPartOnce) {
  for (const auto pause : {std::chrono::microseconds(0), std::chrono::microseconds(2000)}) {
    for (unsigned parts : {2u, 3u, 8u, 16u, 17u}) {
      std::vector<std::atomic<int>> runs(parts);
      for (int round = 1; round <= (pause.count() == 0 ? 500 : 5); ++round) {
        runInParts(parts, [&](unsigned i) { ++runs[i]; });
        for (unsigned i = 0; i < parts; ++i) ASSERT_EQ(runs[i], round) << i << " of " << parts;
        std::this_thread::sleep_for(pause);
      }
    }
  }
}

TEST(RunInParts, TheRoundAfterAnExceptionRunsWhole) {
  std::vector<std::atomic<int>> runs(4);
  EXPECT_THROW(runInParts(4,
                          [&](unsigned i) {
                            ++runs[i];
                            if (i == 2) throw std::runtime_error("part");
                          }),
               std::runtime_error);
  EXPECT_NO_THROW(runInParts(4, [&](unsigned i) { ++runs[i]; }));
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(runs[i], 2) << i;
}

// A part that works in parts itself, and two threads that each work in parts at once: the
// helpers serve one round at a time, and the others still run every part.
TEST(RunInParts, PartsInPartsAndTwoCallersAtOnce) {
  std::vector<std::atomic<int>> inner(4 * 3);
  runInParts(4, [&](unsigned i) { runInParts(3, [&](unsigned j) { ++inner[i * 3 + j]; }); });
  for (std::size_t k = 0; k < inner.size(); ++k) EXPECT_EQ(inner[k], 1) << k;

  std::vector<std::atomic<int>> a(5);
  std::vector<std::atomic<int>> b(5);
  std::thread other([&] {
    for (int round = 0; round < 200; ++round) runInParts(5, [&](unsigned i) { ++b[i]; });
  });
  for (int round = 0; round < 200; ++round) runInParts(5, [&](unsigned i) { ++a[i]; });
  other.join();
  for (unsigned i = 0; i < 5; ++i) EXPECT_TRUE(a[i] == 200 && b[i] == 200) << i << ": " << a[i] << ", " << b[i];
}

// Helpers woken ahead, after a pause or from another thread while rounds run, take no part
// twice and leave none out.
TEST(RunInParts, HelpersWokenAheadRunEachPartOnce) {
  std::vector<std::atomic<int>> runs(4);
  for (int round = 1; round <= 5; ++round) {
    std::this_thread::sleep_for(std::chrono::microseconds(2000));
    wakeHelpers(4);
    runInParts(4, [&](unsigned i) { ++runs[i]; });
    for (unsigned i = 0; i < 4; ++i) ASSERT_EQ(runs[i], round) << i;
  }
  std::atomic<bool> done{false};
  std::thread waker([&] {
    while (!done) wakeHelpers(8);
  });
  std::vector<std::atomic<int>> many(6);
  for (int round = 0; round < 300; ++round) runInParts(6, [&](unsigned i) { ++many[i]; });
  done = true;
  waker.join();
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(many[i], 300) << i;
}
