#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "database_files.h"
#include "files.h"
#include "scratch_drive.h"
#include "wait_until.h"

namespace {

struct LockFile : ::testing::Test {
  ScratchDirectory scratch{"karvento-lock"};
  const std::filesystem::path& dir = scratch.path;
  std::string file = (dir / "KUNDEN.kvt").string();

  void SetUp() override { writeFile(file, linesAB); }
};

// A child that locks the file, says so on a pipe, and then waits until it is killed.
pid_t holdInChild(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    FileLock lock;
    char ok = lockPath(path, lock) == ErrorCode::none ? 'y' : 'n';
    if (::write(fds[1], &ok, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  char ok = 0;
  if (::read(fds[0], &ok, 1) != 1 || ok != 'y') pid = -1;
  ::close(fds[0]);
  return pid;
}

}  // namespace

TEST_F(LockFile, OneHolderAtATimeAndTheLockDiesWithItsProcess) {
  pid_t holder = holdInChild(file);
  ASSERT_GT(holder, 0);
  FileLock mine;
  EXPECT_EQ(lockPath(file, mine), ErrorCode::fileInUse);
  EXPECT_FALSE(isLocked(mine));
  // SIGKILL: no chance to let go, and the file is free all the same.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(lockPath(file, mine), ErrorCode::none);
  EXPECT_TRUE(isLocked(mine));
  EXPECT_EQ(mine.identity, identityOfPath(file));

  // A second lock of the same process conflicts too, until the first is let go.
  FileLock second;
  EXPECT_EQ(lockPath(file, second), ErrorCode::fileInUse);
  FileLock moved = std::move(mine);
  EXPECT_EQ(lockPath(file, second), ErrorCode::fileInUse);
  releaseLock(moved);
  EXPECT_EQ(lockPath(file, second), ErrorCode::none);
}

TEST_F(LockFile, LockBelongsToTheFileNotToItsName) {
  FileLock old;
  ASSERT_EQ(lockPath(file, old), ErrorCode::none);
  // A new file renamed over the name is free, and the lock follows the name to it.
  const std::string fresh = (dir / "neu").string();
  writeFile(fresh, "neu");
  ASSERT_EQ(std::rename(fresh.c_str(), file.c_str()), 0);
  FileLock other;
  ASSERT_EQ(lockPath(file, other), ErrorCode::none);
  EXPECT_FALSE(sameFile(old.identity, other.identity));
  EXPECT_TRUE(ownsFile(other, identityOfPath(file)));
  EXPECT_FALSE(ownsFile(old, identityOfPath(file)));
}

TEST_F(LockFile, MissingAndNonRegularFilesCannotBeLocked) {
  FileLock lock;
  EXPECT_EQ(lockPath((dir / "fehlt.kvt").string(), lock), ErrorCode::fileNotFound);
  EXPECT_EQ(lockPath(dir.string(), lock), ErrorCode::fileNotFound);
  const std::string fifo = (dir / "fifo.kvt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(lockPath(fifo, lock), ErrorCode::fileNotFound);
  EXPECT_FALSE(isLocked(lock));
  EXPECT_EQ(identityOfPath((dir / "fehlt.kvt").string()).size, -1);
}

TEST_F(LockFile, ReadOnlyFileIsLockedToo) {
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  FileLock lock;
  EXPECT_EQ(lockPath(file, lock), ErrorCode::none);
  FileLock second;
  EXPECT_EQ(lockPath(file, second), ErrorCode::fileInUse);
}

// The lock is free when the call returns; only the close itself is left to the helper.
TEST_F(LockFile, ReleasedAsideTheLockIsFreeAtOnceAndTheDescriptorCloses) {
  FileLock mine;
  ASSERT_EQ(lockPath(file, mine), ErrorCode::none);
  const int fd = mine.fd;
  releaseLockAside(mine);
  EXPECT_FALSE(isLocked(mine));
  FileLock next;
  EXPECT_EQ(lockPath(file, next), ErrorCode::none);
  // Closed: the new lock got its number, or the number is no open descriptor any more.
  const auto closed = [&] { return next.fd == fd || ::fcntl(fd, F_GETFD) == -1; };
  waitUntil(closed, std::chrono::seconds(10), std::chrono::milliseconds(1));
  EXPECT_TRUE(closed());
}

namespace {

// A forked child has no thread of the parent's to close for it: what it lets go aside is closed
// before the call returns, every time.
TEST_F(LockFile, ReleasedAsideInAForkedChildClosesAtOnce) {
  FileLock warm;
  ASSERT_EQ(lockPath(file, warm), ErrorCode::none);
  releaseLockAside(warm);  // the parent's closing thread runs from here on
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int round = 0; round < 3; ++round) {
      FileLock mine;
      if (lockPath(file, mine) != ErrorCode::none) ::_exit(2);
      const int fd = mine.fd;
      releaseLockAside(mine);
      if (::fcntl(fd, F_GETFD) != -1) ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
