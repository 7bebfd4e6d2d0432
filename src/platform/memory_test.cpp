/*
 * Compares largestFreeBlock with the setting that overrides it, with the kernel's own figure in
 * /proc/meminfo, and with an address-space limit that is set in a child process.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "platform/disk.h"
#include "platform/disk_test_util.h"

using FreeMemory = DiskFixture;

TEST_F(FreeMemory, TheSetSizeWhenGiven) {
  EXPECT_EQ(largestFreeBlock(d.settings), 1'000'000);
  d.settings.memory = 12345;
  EXPECT_EQ(largestFreeBlock(d.settings), 12345);
}

TEST_F(FreeMemory, OtherwiseWhatTheSystemHasLeft) {
  d.settings.memory.reset();
  std::int64_t available = 0;
  {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("MemAvailable:", 0) == 0) available = std::stoll(line.substr(13)) * 1024;
    }
  }
  std::int64_t got = largestFreeBlock(d.settings);
  EXPECT_GT(got, 0);
  if (available > 0) {
    // Only an upper bound, since an address-space or cgroup limit may lower the result; the 64 MiB
    // of slack allow for memory freed between the two readings.
    EXPECT_LE(got, available + (std::int64_t{64} << 20));
  }
}

TEST_F(FreeMemory, LoweredByTheAddressSpaceLimit) {
  d.settings.memory.reset();
  int status = inChild([&] {
    std::int64_t vm = 0;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmSize:", 0) == 0) vm = std::stoll(line.substr(7)) * 1024;
    }
    rlimit l{};
    // With 100 MiB mapped the limit becomes 132 MiB; largestFreeBlock takes the mapped size off
    // again, which leaves about 32 MiB.
    l.rlim_cur = l.rlim_max = static_cast<rlim_t>(vm + (std::int64_t{32} << 20));
    if (::setrlimit(RLIMIT_AS, &l) != 0) return 77;
    std::int64_t got = largestFreeBlock(d.settings);
    return got > 0 && got <= (std::int64_t{32} << 20) ? 0 : 1;
  });
  if (status == 77) GTEST_SKIP();
  EXPECT_EQ(status, 0);
}
