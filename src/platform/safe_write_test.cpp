/*
 * Calls the file functions under test, then checks the ErrorCode they return and what the host
 * directory holds afterwards. Those functions take names with backslashes, while put, get, mode,
 * path and entries reach the same files by host paths. The file size limit is lowered in the test
 * process itself and must be put back there; a change of user or of mounts is left to a child and
 * ends with it. The child answers by its status: 0 for success, 77 for a skip, 1 to 5 for the
 * check that failed.
 */
#include "platform/safe_write.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "disk_faults.h"
#include "platform/delete_files.h"
#include "platform/disk.h"
#include "platform/disk_test_util.h"
#include "platform/owned_file.h"
#include "platform/read_only.h"
#include "platform/settings.h"
#include "platform/write_calls.h"

using SafeWrite = DiskFixture;

TEST_F(SafeWrite, ReplacesTheFileAndKeepsItsMode) {
  // Longer than the new text, 12 bytes against 3, so that old bytes left behind the new ones would
  // show.
  put("x.kvt", "alt und lang");
  ::chmod(path("x.kvt").c_str(), 0640);
  EXPECT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), "neu");
  EXPECT_EQ(mode("x.kvt"), 0640u);
  EXPECT_EQ(get("x.kvt~"), "alt und lang");
  EXPECT_EQ(mode("x.kvt~"), 0640u);
  EXPECT_EQ(entries(), (Names{"x.kvt", "x.kvt~"}));  // no temporary file left
  // umask tells the old mask only while setting a new one, so it is put back at once. With a mask
  // of 022 the new file must get 0666 & ~022 = 0644.
  mode_t mask = ::umask(022);
  ::umask(mask);
  // The length is given because the NUL would otherwise end the text after one byte.
  EXPECT_EQ(writeWholeFile(d, "new.kvt", std::string("a\0b\r\n", 5)), ErrorCode::none);
  EXPECT_EQ(get("new.kvt"), std::string("a\0b\r\n", 5));
  EXPECT_EQ(mode("new.kvt"), 0666u & ~mask);
  EXPECT_EQ(writeWholeFile(d, "empty.kvt", ""), ErrorCode::none);
  EXPECT_EQ(get("empty.kvt"), "");
}


TEST_F(SafeWrite, Errors) {
  mkdir("dir.kvt");
  put("file.txt", "x");
  EXPECT_EQ(writeWholeFile(d, "nodir\\x.kvt", "x"), ErrorCode::pathNotFound);
  EXPECT_EQ(writeWholeFile(d, "file.txt\\x.kvt", "x"), ErrorCode::pathNotFound);
  // The upper-case name finds dir.kvt; a directory in the file's place counts as fileProtected.
  EXPECT_EQ(writeWholeFile(d, "DIR.KVT", "x"), ErrorCode::fileProtected);
  EXPECT_EQ(entries(), (Names{"dir.kvt", "file.txt"}));
}

TEST_F(SafeWrite, DiskFullLeavesTheOldFileWhole) {
  std::string old(3000, 'o');
  put("x.kvt", old);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit goes down: an unprivileged process may raise that again as far as the hard
  // limit, but not a lowered hard limit.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ErrorCode over = writeWholeFile(d, "x.kvt", std::string(4000, 'n'));
  ErrorCode fresh = writeWholeFile(d, "y.kvt", std::string(4000, 'n'));
  ErrorCode fits = writeWholeFile(d, "z.kvt", std::string(500, 'n'));
  // Put back before the results are checked, since the limit holds for each file the process
  // writes, a test report included.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(over, ErrorCode::diskFull);
  EXPECT_EQ(fresh, ErrorCode::diskFull);
  EXPECT_EQ(fits, ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), old);
  EXPECT_EQ(entries(), (Names{"x.kvt", "z.kvt"}));  // the temporary files are gone
}

TEST_F(SafeWrite, PermissionDeniedForAnotherUser) {
  // As an ordinary user (root drops to nobody in a child) the host's permissions give permissionDenied.
  put("locked/in.kvt", "x");
  put("secret.kvt", "geheim");
  put("theirs.kvt", "x");
  ::chmod(root.c_str(), 0755);
  ::chmod(path("locked").c_str(), 0555);
  ::chmod(path("secret.kvt").c_str(), 0600);
  ::chmod(path("theirs.kvt").c_str(), 0644);
  int status = inChild([&] {
    // The group goes first: once the user is no longer root, setgid to another group is refused.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
    std::string bytes;
    if (readWholeFile(d, "secret.kvt", bytes) != ErrorCode::permissionDenied) return 1;
    if (writeWholeFile(d, "locked\\new.kvt", "x") != ErrorCode::permissionDenied) return 2;
    if (writeWholeFile(d, "locked\\in.kvt", "y") != ErrorCode::permissionDenied) return 3;
    // Removing a name needs write permission on its directory, which has mode 0555, whatever the
    // file's own mode says.
    if (deleteFiles(d, "locked\\in.kvt") != ErrorCode::permissionDenied) return 4;
    if (setReadOnly(d, "theirs.kvt", true) != ErrorCode::permissionDenied) return 5;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "cannot become another user";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries("locked"), Names{"in.kvt"});
  EXPECT_EQ(get("locked/in.kvt"), "x");
}

TEST_F(SafeWrite, ReadOnlyFileSystem) {
  // A read-only mount in a mount namespace of a child of its own; skipped where that is not
  // allowed.
  mkdir("ro");
  int status = inChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    // Without private propagation the tmpfs mounted next could spread from a shared "/" into the
    // parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    std::string ro = path("ro");
    if (::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    { std::ofstream(ro + "/old.kvt") << "alt"; }
    // The stream above is closed at the end of its statement; a remount to read-only fails while a
    // file is open for writing.
    if (::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
    std::string bytes;
    if (writeWholeFile(d, "ro\\new.kvt", "x") != ErrorCode::permissionDenied) return 1;
    if (writeWholeFile(d, "ro\\old.kvt", "neu") != ErrorCode::permissionDenied) return 2;
    if (readWholeFile(d, "ro\\old.kvt", bytes) != ErrorCode::none || bytes != "alt") return 3;
    if (setReadOnly(d, "ro\\old.kvt", true) != ErrorCode::permissionDenied) return 4;
    if (deleteFiles(d, "ro\\*.kvt") != ErrorCode::permissionDenied) return 5;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no read-only mount possible here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries("ro"), Names{});  // the mount went with the child's namespace
}
