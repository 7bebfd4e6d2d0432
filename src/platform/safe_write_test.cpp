/*
 * Runs writes against a real host directory and then checks contents, modes and listings there.
 * Most cases call writeWholeFile, which goes through prepare, append and commit in one call; two
 * hold a PreparedWrite open to look at the state between the steps. Names passed to the disk calls
 * are DOS-style with backslashes, while put, get, path and entries take host names below root.
 * Comparing entries() after a write shows that no temporary file stayed behind. Cases that need
 * root, another user or a mount of their own skip where the host does not allow it.
 */
#include "platform/safe_write.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/disk.h"
#include "platform/disk_test_util.h"

namespace {

const std::string original = "\r\n-1,1\r\nA\r\nB\r\n";

}  // namespace

using DiskWrite = DiskFixture;

TEST_F(DiskWrite, ReplacesTheFileAndKeepsItsMode) {
  put("x.kvt", "alt und lang");
  ::chmod(path("x.kvt").c_str(), 0640);
  // The new text is shorter than the old one, so bytes left over from an overwrite in place would
  // show in the next check.
  EXPECT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), "neu");
  EXPECT_EQ(mode("x.kvt"), 0640u);
  EXPECT_EQ(entries(), Names{"x.kvt"});  // no temporary file left
  // The mask can only be read by setting one, so it is put back at once. A new file gets 0666
  // without the masked bits: with a mask of 022 that is 0644.
  mode_t mask = ::umask(022);
  ::umask(mask);
  // The explicit length of 5 keeps the NUL and what follows it in the string; without it the
  // literal would end after "a". The bytes must arrive as given, line end included.
  EXPECT_EQ(writeWholeFile(d, "new.kvt", std::string("a\0b\r\n", 5)), ErrorCode::none);
  EXPECT_EQ(get("new.kvt"), std::string("a\0b\r\n", 5));
  EXPECT_EQ(mode("new.kvt"), 0666u & ~mask);
  EXPECT_EQ(writeWholeFile(d, "empty.kvt", ""), ErrorCode::none);
  EXPECT_EQ(get("empty.kvt"), "");
}

TEST_F(DiskWrite, ThroughASymbolicLinkTheLinkedFileIsReplaced) {
  put("real.kvt", "alt");
  std::filesystem::create_symlink("real.kvt", path("link.kvt"));
  // The name is in upper case while the link on the host is in lower case, so the existing link
  // has to be found without regard to case. A miss would make a second file LINK.KVT and leave
  // "alt" in real.kvt.
  EXPECT_EQ(writeWholeFile(d, "LINK.KVT", "neu"), ErrorCode::none);
  EXPECT_EQ(get("real.kvt"), "neu");
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.kvt")));
}

TEST_F(DiskWrite, Errors) {
  mkdir("dir.kvt");
  put("file.txt", "x");
  EXPECT_EQ(writeWholeFile(d, "nodir\\x.kvt", "x"), ErrorCode::pathNotFound);
  // A regular file used as a directory gives the same code as a directory that does not exist.
  EXPECT_EQ(writeWholeFile(d, "file.txt\\x.kvt", "x"), ErrorCode::pathNotFound);
  EXPECT_EQ(writeWholeFile(d, "DIR.KVT", "x"), ErrorCode::fileProtected);
  EXPECT_EQ(entries(), (Names{"dir.kvt", "file.txt"}));
}

TEST_F(DiskWrite, DiskFullLeavesTheOldFileWhole) {
  std::string old(3000, 'o');
  put("x.kvt", old);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The limit on file size stands in for a full disk: a file may grow to 1000 bytes, so 4000 bytes
  // fail and 500 fit. Only the soft limit is lowered, because an ordinary process could not raise
  // a lowered hard limit again.
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The results are kept and compared once the old limit is back, since the limit holds for the
  // whole process and would also cut off a test report written to a file.
  ErrorCode over = writeWholeFile(d, "x.kvt", std::string(4000, 'n'));
  ErrorCode fresh = writeWholeFile(d, "y.kvt", std::string(4000, 'n'));
  ErrorCode fits = writeWholeFile(d, "z.kvt", std::string(500, 'n'));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(over, ErrorCode::diskFull);
  EXPECT_EQ(fresh, ErrorCode::diskFull);
  EXPECT_EQ(fits, ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), old);
  EXPECT_EQ(entries(), (Names{"x.kvt", "z.kvt"}));  // the temporary files are gone
}

TEST_F(DiskWrite, PermissionDeniedForAnotherUser) {
  // As an ordinary user (root drops to nobody in a child) the host's permissions give permissionDenied.
  put("locked/in.kvt", "x");
  put("secret.kvt", "geheim");
  put("theirs.kvt", "x");
  ::chmod(root.c_str(), 0755);
  ::chmod(path("locked").c_str(), 0555);
  ::chmod(path("secret.kvt").c_str(), 0600);
  ::chmod(path("theirs.kvt").c_str(), 0644);
  // A failed expectation in the child would not reach the parent's test result, so each step
  // returns a number of its own that names it. 77 is reserved for a host where the case cannot be
  // set up and becomes a skip.
  int status = inChild([&] {
    // The group has to change first: once the user id is no longer root's, the process may not
    // change its group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
    std::string bytes;
    if (readWholeFile(d, "secret.kvt", bytes) != ErrorCode::permissionDenied) return 1;
    // The next three calls would each have to change the entries of the directory, which mode 0555
    // forbids: a new file, a replacement of in.kvt and a removal.
    if (writeWholeFile(d, "locked\\new.kvt", "x") != ErrorCode::permissionDenied) return 2;
    if (writeWholeFile(d, "locked\\in.kvt", "y") != ErrorCode::permissionDenied) return 3;
    if (deleteFiles(d, "locked\\in.kvt") != ErrorCode::permissionDenied) return 4;
    // Mode 0644 lets this user read the file, but only a file's owner or root may change its mode.
    if (setReadOnly(d, "theirs.kvt", true) != ErrorCode::permissionDenied) return 5;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "cannot become another user";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries("locked"), Names{"in.kvt"});
  EXPECT_EQ(get("locked/in.kvt"), "x");
}

TEST_F(DiskWrite, ReadOnlyFileSystem) {
  // A read-only mount in a mount namespace of a child of its own; skipped where that is not
  // allowed.
  mkdir("ro");
  int status = inChild([&] {
    // A mount namespace of its own keeps the child's mounts out of the parent's view and ends with
    // the child.
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    // A new namespace can still pass mounts on to the one it was copied from. Making the whole
    // tree private stops that, and it must happen before the tmpfs is mounted.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    std::string ro = path("ro");
    if (::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    { std::ofstream(ro + "/old.kvt") << "alt"; }
    // The remount comes after old.kvt is written, as nothing could be put there later.
    if (::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
    std::string bytes;
    // Read-only mounts refuse root as well, so it is the mount and not the user's rights that
    // fails these calls; both are reported with the same code.
    if (writeWholeFile(d, "ro\\new.kvt", "x") != ErrorCode::permissionDenied) return 1;
    if (writeWholeFile(d, "ro\\old.kvt", "neu") != ErrorCode::permissionDenied) return 2;
    // Reading still works, and "alt" shows that the refused replacement left the file as it was.
    if (readWholeFile(d, "ro\\old.kvt", bytes) != ErrorCode::none || bytes != "alt") return 3;
    if (setReadOnly(d, "ro\\old.kvt", true) != ErrorCode::permissionDenied) return 4;
    if (deleteFiles(d, "ro\\*.kvt") != ErrorCode::permissionDenied) return 5;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no read-only mount possible here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries("ro"), Names{});  // the mount went with the child's namespace
}

TEST_F(DiskWrite, SaveRemovesTheLeftoversOfKilledSavesAndNothingElse) {
  put(".karvento-Ab12Zz", "alt, von einem abgebrochenen Speichern");
  put(".karvento-lebt00", "wird gerade geschrieben");
  put(".karvento-KUNDEN.kvt", original);   // a database the user named so
  put(".karvento-abc", "kurz");             // not a name the save makes
  put("sub/.karvento-Zz9911", "anderes Verzeichnis");
  put(".kvtool-Cd34Yy", "alt, von einem abgebrochenen Export");
  put(".kvtool-lebt11", "wird gerade exportiert");
  FileLock live, exporting;  // another run's save, and an export, still writing
  // Both locks must be held while the save below runs. They are what sets these two files apart
  // from the stale ones, whose names have the same form: six characters after the hyphen.
  ASSERT_EQ(lockPath(path(".karvento-lebt00"), live), ErrorCode::none);
  ASSERT_EQ(lockPath(path(".kvtool-lebt11"), exporting), ErrorCode::none);
  ASSERT_EQ(writeWholeFile(d, "KUNDEN.kvt", original), ErrorCode::none);
  EXPECT_EQ(entries(), (std::vector<std::string>{".karvento-KUNDEN.kvt", ".karvento-abc", ".karvento-lebt00",
                                                 ".kvtool-lebt11", "KUNDEN.kvt", "sub"}));
  // Only the directory of the target is cleared, so a leftover one level down stays even though
  // its name fits and it is not locked.
  EXPECT_TRUE(exists("sub/.karvento-Zz9911"));
  EXPECT_EQ(get(".karvento-lebt00"), "wird gerade geschrieben");
}

TEST_F(DiskWrite, TemporaryFileIsLockedWhileItIsWritten) {
  PreparedWrite w;
  ASSERT_EQ(prepareWrite(d, "KUNDEN.kvt", w), ErrorCode::none);
  ASSERT_EQ(writeMore(w, "halb"), ErrorCode::none);
  // Another run's save meanwhile leaves it alone.
  DiskAndPrinter other;
  // A second DiskAndPrinter on the same root plays the other run: it shares the directory with d,
  // but none of its state.
  DiskSettings s;
  s.drives = {{'C', root}};
  s.workingDirectory = root;
  initDisk(other, s);
  ASSERT_EQ(writeWholeFile(other, "ANDERS.kvt", "x"), ErrorCode::none);
  // w.temp is a full host path while exists takes a name below root, so root and the slash after
  // it are cut off.
  ASSERT_TRUE(exists(w.temp.substr(root.size() + 1)));
  ASSERT_EQ(writeMore(w, "fertig"), ErrorCode::none);
  ASSERT_EQ(commitWrite(d, w), ErrorCode::none);
  // Both pieces are there in the order they were appended, which also shows that the other save
  // did not disturb the open write.
  EXPECT_EQ(get("KUNDEN.kvt"), "halbfertig");
  EXPECT_EQ(entries(), (std::vector<std::string>{"ANDERS.kvt", "KUNDEN.kvt"}));
}

TEST_F(DiskWrite, DroppedWriteLeavesNothingBehind) {
  put("KUNDEN.kvt", original);
  {
    // The block ends the life of w before the checks. Outside it the destructor would not have run
    // yet, and the temporary file would still be listed.
    PreparedWrite w;
    ASSERT_EQ(prepareWrite(d, "KUNDEN.kvt", w), ErrorCode::none);
    ASSERT_EQ(writeMore(w, "halb"), ErrorCode::none);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"KUNDEN.kvt"});
  EXPECT_EQ(get("KUNDEN.kvt"), original);
}

namespace {

// A link in a sticky directory that every user may write (as /tmp) is followed only when it is
// the user's or the directory owner's; elsewhere every link is. Root is the user here, 4243
// someone else.
struct LinkCase {
  // Also serves as the name of the test case, so it may hold only letters, digits and underscores.
  const char* what;
  mode_t dirMode;
  bool dirOfAnother;
  bool linkOfAnother;
  bool followed;
};

// Found by the test framework through the argument's type. Without it a case would be printed as
// raw bytes, pointer included.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

class LinkInADirectory : public DiskFixture, public testing::WithParamInterface<LinkCase> {};

// Used as both user and group id; no account needs to have this number, since root may give a file
// to any id.
constexpr int another = 4243;

TEST_P(LinkInADirectory, IsFollowedAsTheKernelsRuleSays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const LinkCase& c = GetParam();
  put("privat/ziel.kvt", "alt");
  mkdir("dir");
  // Set explicitly, so that the umask cannot take bits away from the mode under test.
  ASSERT_EQ(::chmod(path("dir").c_str(), c.dirMode), 0);
  if (c.dirOfAnother) {
    ASSERT_EQ(::chown(path("dir").c_str(), another, another), 0);
  }
  // The link's text counts from the directory that holds the link, hence the step up out of dir.
  ASSERT_EQ(::symlink("../privat/ziel.kvt", path("dir/x.kvt").c_str()), 0);
  if (c.linkOfAnother) {
    // lchown changes the link itself; chown would follow it and give ziel.kvt away instead.
    ASSERT_EQ(::lchown(path("dir/x.kvt").c_str(), another, another), 0);
  }

  EXPECT_EQ(writeWholeFile(d, "dir\\x.kvt", "neu"), c.followed ? ErrorCode::none : ErrorCode::foreignLink);
  EXPECT_EQ(get("privat/ziel.kvt"), c.followed ? "neu" : "alt");
  EXPECT_TRUE(std::filesystem::is_symlink(path("dir/x.kvt")));
  // A temporary file stands beside the file it replaces, which may be in another directory than
  // the link, so both directories are listed.
  EXPECT_EQ(entries("dir"), Names{"x.kvt"});
  EXPECT_EQ(entries("privat"), Names{"ziel.kvt"});
}

// Only the second case is refused. Each of the others differs from it in one condition: the link's
// owner, the directory's owner, the sticky bit, or the write permission for others.
INSTANTIATE_TEST_SUITE_P(Cases, LinkInADirectory,
                         testing::Values(LinkCase{"OwnLinkInASharedDirectory", 01777, false, false, true},
                                         LinkCase{"AnotherUsersLinkInASharedDirectory", 01777, false, true, false},
                                         LinkCase{"TheSharedDirectoryOwnersLink", 01777, true, true, true},
                                         LinkCase{"AnotherUsersLinkWithoutTheStickyBit", 0777, false, true, true},
                                         LinkCase{"AnotherUsersLinkWhereOnlyTheGroupWrites", 01775, false, true, true}),
                         [](const testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.what); });

// An own link that leads nowhere yet gets its target made, as the shell's redirect does.
TEST_F(DiskWrite, OwnLinkLeadingNowhereGetsItsTarget) {
  mkdir("privat");
  ASSERT_EQ(::symlink("privat/neu.kvt", path("eigen.kvt").c_str()), 0);
  EXPECT_EQ(writeWholeFile(d, "eigen.kvt", "neu"), ErrorCode::none);
  EXPECT_TRUE(std::filesystem::is_symlink(path("eigen.kvt")));
  EXPECT_EQ(get("privat/neu.kvt"), "neu");
  EXPECT_EQ(entries("privat"), Names{"neu.kvt"});
}

// Each link on the way is judged, and a link that leads nowhere is not replaced either.
TEST_F(DiskWrite, AnotherUsersLinkFurtherOnOrLeadingNowhereIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  put("privat/ziel.kvt", "alt");
  mkdir("shared");
  ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
  ASSERT_EQ(::symlink("../privat/ziel.kvt", path("shared/fremd").c_str()), 0);
  ASSERT_EQ(::lchown(path("shared/fremd").c_str(), another, another), 0);
  // The user's own link lies outside the shared directory and leads to the foreign one inside it.
  // Judging just the first link would let the write through to ziel.kvt.
  ASSERT_EQ(::symlink("shared/fremd", path("eigen.kvt").c_str()), 0);
  ASSERT_EQ(::symlink("../privat/neu.kvt", path("shared/leer.kvt").c_str()), 0);
  ASSERT_EQ(::lchown(path("shared/leer.kvt").c_str(), another, another), 0);

  EXPECT_EQ(writeWholeFile(d, "eigen.kvt", "neu"), ErrorCode::foreignLink);
  // The target neu.kvt does not exist, so the refusal has to come before anything is created; the
  // listing of privat below would show it.
  EXPECT_EQ(writeWholeFile(d, "shared\\leer.kvt", "neu"), ErrorCode::foreignLink);
  EXPECT_EQ(get("privat/ziel.kvt"), "alt");
  EXPECT_EQ(entries("privat"), Names{"ziel.kvt"});
  EXPECT_EQ(entries("shared"), (Names{"fremd", "leer.kvt"}));
}

}  // namespace
