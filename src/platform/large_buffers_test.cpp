#include "platform/large_buffers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/processors.h"
#include "without_threads.h"

// The pages are made present by helper threads where there are processors for them; where no
// thread can be made, the buffer is still populated, on the calling thread.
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
