#include "platform/write_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

int renameOnHost(const char* from, const char* to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

constexpr WriteCalls onHost{::mkostemp, ::write, ::fsync, ::close, renameOnHost, ::fsync, ::fdatasync};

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
