#include "platform/write_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

int renameOnHost(const char* from, const char* to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

// Never through a symbolic link: the backup is the earlier file's own name.
int linkOnHost(const char* from, const char* to) { return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

constexpr WriteCalls onHost{::mkostemp, ::writev, ::fsync, ::close, renameOnHost, linkOnHost, ::fsync, ::fdatasync};

// Constant-initialised: a write during the start of another static object finds it set.
constinit WriteCalls current = onHost;

}  // namespace

WriteCalls hostWriteCalls() { return onHost; }

const WriteCalls& writeCalls() { return current; }

WriteCalls replaceWriteCalls(const WriteCalls& calls) {
  WriteCalls before = current;
  current = calls;
  return before;
}

ErrorCode writeEveryPiece(int fd, std::span<const std::string_view> pieces) {
  std::size_t next = 0;  // the first piece not yet written whole, and how much of it is
  std::size_t done = 0;
  for (;;) {
    while (next < pieces.size() && done == pieces[next].size()) {
      ++next;
      done = 0;
    }
    if (next == pieces.size()) return ErrorCode::none;
    // Pieces are gathered while they are small: a call's fixed cost counts beside some tens of
    // kilobytes, not beside hundreds.
    constexpr std::size_t gathered = std::size_t{256} << 10;
    std::array<iovec, 16> batch;
    int count = 0;
    std::size_t bytes = 0;
    for (std::size_t i = next; i < pieces.size() && count < static_cast<int>(batch.size()) && bytes < gathered; ++i) {
      const std::size_t skip = i == next ? done : 0;
      batch[static_cast<std::size_t>(count++)] = iovec{const_cast<char*>(pieces[i].data() + skip), pieces[i].size() - skip};
      bytes += pieces[i].size() - skip;
    }
    const ssize_t n = writeCalls().write(fd, batch.data(), count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return writeErrorFromErrno(errno);
    if (n == 0) return ErrorCode::diskFull;
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      const std::size_t step = std::min(left, pieces[next].size() - done);
      left -= step;
      done += step;
      if (done == pieces[next].size()) {
        ++next;
        done = 0;
      }
    }
  }
}

int syncDirectoryWith(const std::string& dir, int (*sync)(int)) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;
  const int err = sync(dfd) == 0 ? 0 : errno;
  ::close(dfd);
  return err;
}

ErrorCode syncDirectory(const std::string& dir) {
  const int err = syncDirectoryWith(dir, writeCalls().syncDirectory);
  if (err != 0 && err != EINVAL && err != EROFS && err != EBADF) return diskErrorFromErrno(err);
  return ErrorCode::none;
}
