#include "platform/write_calls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// A host that takes at most `most` bytes a call and is interrupted before every other call, as
// a disk near its end or a signal would have it: the bytes must still come out whole and in order.
std::string taken;
std::size_t most = 0;
int calls = 0;

ssize_t stingyWrite(int, const iovec* pieces, int count) {
  if (++calls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  std::size_t n = 0;
  for (int i = 0; i < count && n < most; ++i) {
    const std::size_t part = std::min(pieces[i].iov_len, most - n);
    taken.append(static_cast<const char*>(pieces[i].iov_base), part);
    n += part;
  }
  return static_cast<ssize_t>(n);
}

ssize_t fullDisk(int, const iovec*, int) {
  errno = ENOSPC;
  return -1;
}

class HostWrites : public testing::Test {
 protected:
  void use(ssize_t (*write)(int, const iovec*, int)) {
    WriteCalls calls = hostWriteCalls();
    calls.write = write;
    replaceWriteCalls(calls);
  }
  void TearDown() override { replaceWriteCalls(before_); }

 private:
  WriteCalls before_ = writeCalls();
};

TEST_F(HostWrites, EveryPieceComesOutWholeWhateverTheHostTakesAtATime) {
  use(stingyWrite);
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
  };
  std::vector<std::string> many;  // more than one call can carry
  for (int i = 0; i < 40; ++i) many.push_back(std::string(static_cast<std::size_t>(i % 3), static_cast<char>('a' + i % 26)));
  const Case cases[] = {
      {"none", {}},
      {"one", {"abcdefghij"}},
      {"empty ones among them", {"", "ab", "", "", "cdefg", ""}},
      {"only empty ones", {"", ""}},
      {"many, some empty", many},
  };
  for (std::size_t m : {1, 3, 7, 1000}) {
    for (const Case& c : cases) {
      taken.clear();
      most = m;
      calls = 0;
      std::vector<std::string_view> views(c.pieces.begin(), c.pieces.end());
      std::string whole;
      for (const std::string& p : c.pieces) whole += p;
      EXPECT_EQ(writeEveryPiece(-1, views), ErrorCode::none) << c.what << ", " << m;
      EXPECT_EQ(taken, whole) << c.what << ", " << m << " a call";
    }
  }
}

TEST_F(HostWrites, AFullDiskOrAHostThatTakesNothingIsTheDiskFull) {
  use(fullDisk);
  EXPECT_EQ(writeEveryByte(-1, "abc"), ErrorCode::diskFull);
  most = 0;  // every call takes nothing
  calls = 1;
  use(stingyWrite);
  EXPECT_EQ(writeEveryByte(-1, "abc"), ErrorCode::diskFull);
  EXPECT_EQ(writeEveryByte(-1, ""), ErrorCode::none);
}

}  // namespace
