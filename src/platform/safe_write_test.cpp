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

#include "database_files.h"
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
  put("x.kvt", "alt und lang");
  ::chmod(path("x.kvt").c_str(), 0640);
  EXPECT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), "neu");
  EXPECT_EQ(mode("x.kvt"), 0640u);
  EXPECT_EQ(get("x.kvt~"), "alt und lang");
  EXPECT_EQ(mode("x.kvt~"), 0640u);
  EXPECT_EQ(entries(), (Names{"x.kvt", "x.kvt~"}));  // no temporary file left
  mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(writeWholeFile(d, "new.kvt", std::string("a\0b\r\n", 5)), ErrorCode::none);
  EXPECT_EQ(get("new.kvt"), std::string("a\0b\r\n", 5));
  EXPECT_EQ(mode("new.kvt"), 0666u & ~mask);
  EXPECT_EQ(writeWholeFile(d, "empty.kvt", ""), ErrorCode::none);
  EXPECT_EQ(get("empty.kvt"), "");
}

TEST_F(SafeWrite, ThroughASymbolicLinkTheLinkedFileIsReplaced) {
  put("real.kvt", "alt");
  std::filesystem::create_symlink("real.kvt", path("link.kvt"));
  EXPECT_EQ(writeWholeFile(d, "LINK.KVT", "neu"), ErrorCode::none);
  EXPECT_EQ(get("real.kvt"), "neu");
  EXPECT_TRUE(std::filesystem::is_symlink(path("link.kvt")));
}

TEST_F(SafeWrite, Errors) {
  mkdir("dir.kvt");
  put("file.txt", "x");
  EXPECT_EQ(writeWholeFile(d, "nodir\\x.kvt", "x"), ErrorCode::pathNotFound);
  EXPECT_EQ(writeWholeFile(d, "file.txt\\x.kvt", "x"), ErrorCode::pathNotFound);
  EXPECT_EQ(writeWholeFile(d, "DIR.KVT", "x"), ErrorCode::fileProtected);
  EXPECT_EQ(entries(), (Names{"dir.kvt", "file.txt"}));
}

TEST_F(SafeWrite, DiskFullLeavesTheOldFileWhole) {
  std::string old(3000, 'o');
  put("x.kvt", old);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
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
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
    std::string bytes;
    if (readWholeFile(d, "secret.kvt", bytes) != ErrorCode::permissionDenied) return 1;
    if (writeWholeFile(d, "locked\\new.kvt", "x") != ErrorCode::permissionDenied) return 2;
    if (writeWholeFile(d, "locked\\in.kvt", "y") != ErrorCode::permissionDenied) return 3;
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
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    std::string ro = path("ro");
    if (::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    { std::ofstream(ro + "/old.kvt") << "alt"; }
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

TEST_F(SafeWrite, SaveRemovesTheLeftoversOfKilledSavesAndNothingElse) {
  put(".karvento-Ab12Zz", "alt, von einem abgebrochenen Speichern");
  put(".karvento-Ab12Zz~", "der Name einer Sicherung auf dem Weg");
  put(".karvento-lebt00", "wird gerade geschrieben");
  put(".karvento-KUNDEN.kvt", linesAB);  // a database the user named so
  put(".karvento-abc", "kurz");            // not a name the save makes
  put("sub/.karvento-Zz9911", "anderes Verzeichnis");
  put(".kvtool-Cd34Yy", "alt, von einem abgebrochenen Export");
  put(".kvtool-lebt11", "wird gerade exportiert");
  FileLock live, exporting;  // another run's save, and an export, still writing
  ASSERT_EQ(lockPath(path(".karvento-lebt00"), live), ErrorCode::none);
  ASSERT_EQ(lockPath(path(".kvtool-lebt11"), exporting), ErrorCode::none);
  ASSERT_EQ(writeWholeFile(d, "KUNDEN.kvt", linesAB), ErrorCode::none);
  EXPECT_EQ(entries(), (std::vector<std::string>{".karvento-KUNDEN.kvt", ".karvento-abc", ".karvento-lebt00",
                                                 ".kvtool-lebt11", "KUNDEN.kvt", "sub"}));
  EXPECT_TRUE(exists("sub/.karvento-Zz9911"));
  EXPECT_EQ(get(".karvento-lebt00"), "wird gerade geschrieben");
}

TEST_F(SafeWrite, TemporaryFileIsLockedWhileItIsWritten) {
  PreparedWrite w;
  ASSERT_EQ(prepareWrite(d, "KUNDEN.kvt", w), ErrorCode::none);
  ASSERT_EQ(writeMore(w, "halb"), ErrorCode::none);
  // Another run's save meanwhile leaves it alone.
  DiskAndPrinter other;
  DiskSettings s;
  s.drives = {{'C', root}};
  s.workingDirectory = root;
  initDisk(other, s);
  ASSERT_EQ(writeWholeFile(other, "ANDERS.kvt", "x"), ErrorCode::none);
  ASSERT_TRUE(exists(w.temp.substr(root.size() + 1)));
  ASSERT_EQ(writeMore(w, "fertig"), ErrorCode::none);
  ASSERT_EQ(commitWrite(d, w), ErrorCode::none);
  EXPECT_EQ(get("KUNDEN.kvt"), "halbfertig");
  EXPECT_EQ(entries(), (std::vector<std::string>{"ANDERS.kvt", "KUNDEN.kvt"}));
}

TEST_F(SafeWrite, DroppedWriteLeavesNothingBehind) {
  put("KUNDEN.kvt", linesAB);
  {
    PreparedWrite w;
    ASSERT_EQ(prepareWrite(d, "KUNDEN.kvt", w), ErrorCode::none);
    ASSERT_EQ(writeMore(w, "halb"), ErrorCode::none);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"KUNDEN.kvt"});
  EXPECT_EQ(get("KUNDEN.kvt"), linesAB);
}

namespace {

// A link in a sticky directory that every user may write (as /tmp) is followed only when it is
// the user's or the directory owner's; elsewhere every link is. Root is the user here, 4243
// someone else.
struct LinkCase {
  const char* what;
  mode_t dirMode;
  bool dirOfAnother;
  bool linkOfAnother;
  bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.what; }

class LinkInADirectory : public DiskFixture, public testing::WithParamInterface<LinkCase> {};

constexpr int another = 4243;

TEST_P(LinkInADirectory, IsFollowedAsTheKernelsRuleSays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  const LinkCase& c = GetParam();
  put("privat/ziel.kvt", "alt");
  mkdir("dir");
  ASSERT_EQ(::chmod(path("dir").c_str(), c.dirMode), 0);
  if (c.dirOfAnother) {
    ASSERT_EQ(::chown(path("dir").c_str(), another, another), 0);
  }
  ASSERT_EQ(::symlink("../privat/ziel.kvt", path("dir/x.kvt").c_str()), 0);
  if (c.linkOfAnother) {
    ASSERT_EQ(::lchown(path("dir/x.kvt").c_str(), another, another), 0);
  }

  EXPECT_EQ(writeWholeFile(d, "dir\\x.kvt", "neu"), c.followed ? ErrorCode::none : ErrorCode::foreignLink);
  EXPECT_EQ(get("privat/ziel.kvt"), c.followed ? "neu" : "alt");
  EXPECT_TRUE(std::filesystem::is_symlink(path("dir/x.kvt")));
  EXPECT_EQ(entries("dir"), Names{"x.kvt"});
  // The backup lies beside the file replaced, not beside the link.
  EXPECT_EQ(entries("privat"), c.followed ? (Names{"ziel.kvt", "ziel.kvt~"}) : Names{"ziel.kvt"});
  if (c.followed) {
    EXPECT_EQ(get("privat/ziel.kvt~"), "alt");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkInADirectory,
                         testing::Values(LinkCase{"OwnLinkInASharedDirectory", 01777, false, false, true},
                                         LinkCase{"AnotherUsersLinkInASharedDirectory", 01777, false, true, false},
                                         LinkCase{"TheSharedDirectoryOwnersLink", 01777, true, true, true},
                                         LinkCase{"AnotherUsersLinkWithoutTheStickyBit", 0777, false, true, true},
                                         LinkCase{"AnotherUsersLinkWhereOnlyTheGroupWrites", 01775, false, true, true}),
                         [](const testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.what); });

// An own link that leads nowhere yet gets its target made, as the shell's redirect does.
TEST_F(SafeWrite, OwnLinkLeadingNowhereGetsItsTarget) {
  mkdir("privat");
  ASSERT_EQ(::symlink("privat/neu.kvt", path("eigen.kvt").c_str()), 0);
  EXPECT_EQ(writeWholeFile(d, "eigen.kvt", "neu"), ErrorCode::none);
  EXPECT_TRUE(std::filesystem::is_symlink(path("eigen.kvt")));
  EXPECT_EQ(get("privat/neu.kvt"), "neu");
  EXPECT_EQ(entries("privat"), Names{"neu.kvt"});
}

// Each link on the way is judged, and a link that leads nowhere is not replaced either.
TEST_F(SafeWrite, AnotherUsersLinkFurtherOnOrLeadingNowhereIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  put("privat/ziel.kvt", "alt");
  mkdir("shared");
  ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
  ASSERT_EQ(::symlink("../privat/ziel.kvt", path("shared/fremd").c_str()), 0);
  ASSERT_EQ(::lchown(path("shared/fremd").c_str(), another, another), 0);
  ASSERT_EQ(::symlink("shared/fremd", path("eigen.kvt").c_str()), 0);
  ASSERT_EQ(::symlink("../privat/neu.kvt", path("shared/leer.kvt").c_str()), 0);
  ASSERT_EQ(::lchown(path("shared/leer.kvt").c_str(), another, another), 0);

  EXPECT_EQ(writeWholeFile(d, "eigen.kvt", "neu"), ErrorCode::foreignLink);
  EXPECT_EQ(writeWholeFile(d, "shared\\leer.kvt", "neu"), ErrorCode::foreignLink);
  EXPECT_EQ(get("privat/ziel.kvt"), "alt");
  EXPECT_EQ(entries("privat"), Names{"ziel.kvt"});
  EXPECT_EQ(entries("shared"), (Names{"fremd", "leer.kvt"}));
}

}  // namespace

namespace {

// Three saves over a file that held "v0", in each form: what stays beside it.
struct FormCase {
  const char* what;
  BackupForm form;
  Names before;  // put there first, each holding "alt"
  std::vector<std::pair<std::string, std::string>> backups;  // name, bytes after the saves
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.what; }

class BackupForms : public DiskFixture, public testing::WithParamInterface<FormCase> {};

TEST_P(BackupForms, KeepTheEarlierFiles) {
  const FormCase& c = GetParam();
  d.settings.backup = c.form;
  put("x.kvt", "v0");
  for (const std::string& name : c.before) put(name, "alt");
  for (const char* bytes : {"v1", "v2", "v3"}) ASSERT_EQ(writeWholeFile(d, "x.kvt", bytes), ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), "v3");
  Names expected = c.before;
  expected.push_back("x.kvt");
  for (const auto& [name, bytes] : c.backups) {
    EXPECT_EQ(get(name), bytes) << name;
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupForms,
    testing::Values(FormCase{"Simple", BackupForm::simple, {}, {{"x.kvt~", "v2"}}},
                    FormCase{"SimpleOverAnEarlierOne", BackupForm::simple, {"x.kvt~"}, {{"x.kvt~", "v2"}}},
                    FormCase{"Numbered", BackupForm::numbered, {}, {{"x.kvt.~1~", "v0"}, {"x.kvt.~2~", "v1"}, {"x.kvt.~3~", "v2"}}},
                    // After the highest one, and never another file's.
                    FormCase{"NumberedAfterTheHighest",
                             BackupForm::numbered,
                             {"x.kvt.~9~", "y.kvt.~20~", "x.kvt.~09~"},
                             {{"x.kvt.~9~", "alt"}, {"x.kvt.~10~", "v0"}, {"x.kvt.~11~", "v1"}, {"x.kvt.~12~", "v2"}}},
                    FormCase{"ExistingWithoutNumberedOnesIsSimple", BackupForm::existing, {}, {{"x.kvt~", "v2"}}},
                    FormCase{"ExistingWithANumberedOneIsNumbered",
                             BackupForm::existing,
                             {"x.kvt.~1~"},
                             {{"x.kvt.~1~", "alt"}, {"x.kvt.~2~", "v0"}, {"x.kvt.~3~", "v1"}, {"x.kvt.~4~", "v2"}}},
                    FormCase{"Off", BackupForm::off, {}, {}}),
    [](const testing::TestParamInfo<FormCase>& i) { return std::string(i.param.what); });

// A disk that fails at any step of a save, in each form: the file holds the earlier bytes, a
// backup made on the way holds them too, and the save that works then leaves them in its
// backup; nothing else is left.
struct FormFault {
  BackupForm form;
  FaultCase fault;
};

void PrintTo(const FormFault& c, std::ostream* os) { PrintTo(c.fault, os); }

class BackupOnASickDisk : public DiskFixture, public testing::WithParamInterface<FormFault> {};

TEST_P(BackupOnASickDisk, HoldsTheEarlierFileWhateverStepFails) {
  const FormFault& c = GetParam();
  d.settings.backup = c.form;
  const std::string backup = c.form == BackupForm::simple ? "x.kvt~" : "x.kvt.~1~";
  put("x.kvt", "alt");
  {
    DiskFault fault(c.fault.step, c.fault.error);
    EXPECT_NE(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::none);
    EXPECT_GT(fault.tries(), 0);
  }
  EXPECT_EQ(get("x.kvt"), "alt");
  Names left = entries();
  if (exists(backup)) {
    EXPECT_EQ(get(backup), "alt");
    left.erase(std::find(left.begin(), left.end(), backup));
  }
  EXPECT_EQ(left, Names{"x.kvt"});
  ASSERT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::none);
  EXPECT_EQ(get("x.kvt"), "neu");
  EXPECT_EQ(get(backup), "alt");
  EXPECT_EQ(entries(), (Names{"x.kvt", backup}));
}

std::vector<FormFault> formFaults() {
  std::vector<FormFault> cases;
  for (BackupForm form : {BackupForm::simple, BackupForm::numbered}) {
    for (const FaultCase& f : everyFault()) cases.push_back({form, f});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, BackupOnASickDisk, testing::ValuesIn(formFaults()),
                         [](const testing::TestParamInfo<FormFault>& i) {
                           return std::string(i.param.form == BackupForm::simple ? "simple" : "numbered") +
                                  faultName(i.param.fault);
                         });

// The backup of a file whose write protection was lifted for the save is read-only again, as
// the file was; one that was never protected keeps its mode as it is.
TEST_F(SafeWrite, BackupKeepsTheModeTheFileHadBeforeItsProtectionWasLifted) {
  for (BackupForm form : {BackupForm::simple, BackupForm::numbered}) {
    SCOPED_TRACE(form == BackupForm::simple ? "simple" : "numbered");
    scratch.reset();
    SetUp();
    d.settings.backup = form;
    const std::string backup = form == BackupForm::simple ? "x.kvt~" : "x.kvt.~1~";
    put("x.kvt", "geschützt");
    ::chmod(path("x.kvt").c_str(), 0440);
    put("frei.kvt", "frei");
    ::chmod(path("frei.kvt").c_str(), 0640);
    EXPECT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::fileProtected);
    ASSERT_EQ(setReadOnly(d, "x.kvt", false), ErrorCode::none);
    ASSERT_EQ(writeWholeFile(d, "x.kvt", "neu"), ErrorCode::none);
    EXPECT_EQ(get(backup), "geschützt");
    EXPECT_EQ(mode(backup), 0440u);
    EXPECT_EQ(mode("x.kvt"), 0640u);  // the save's own step makes the new file read-only
    ASSERT_EQ(writeWholeFile(d, "frei.kvt", "neu"), ErrorCode::none);
    EXPECT_EQ(mode(form == BackupForm::simple ? "frei.kvt~" : "frei.kvt.~1~"), 0640u);
  }
}

// A tool that has the password replaces a read-only file without making it writable: the
// backup is read-only as the file was.
TEST_F(SafeWrite, BackupOfAFileReplacedWithItsPasswordStaysReadOnly) {
  put("x.kvt", "geschützt");
  ::chmod(path("x.kvt").c_str(), 0444);
  PreparedWrite w;
  ASSERT_EQ(prepareWrite(d, "x.kvt", w, WriteRules{.passwordGiven = true}), ErrorCode::none);
  ASSERT_EQ(writeMore(w, "neu"), ErrorCode::none);
  ASSERT_EQ(commitWrite(d, w), ErrorCode::none);
  EXPECT_EQ(get("x.kvt~"), "geschützt");
  EXPECT_EQ(mode("x.kvt~"), 0444u);
  EXPECT_EQ(mode("x.kvt"), 0444u);
}

// Where the file system makes no hard links, the earlier file is renamed to the backup's name
// once the new one is in place; where it cannot swap two names either, there is no backup.
int noLinks(const char*, const char*) {
  errno = EPERM;
  return -1;
}
int noExchange(const char* from, const char* to, unsigned flags) {
  if ((flags & RENAME_EXCHANGE) != 0) {
    errno = EINVAL;
    return -1;
  }
  return hostWriteCalls().rename(from, to, flags);
}

TEST_F(SafeWrite, WithoutHardLinksTheBackupIsMadeByRenameWhereNamesCanBeSwapped) {
  struct Case {
    const char* what;
    BackupForm form;
    bool swaps;
    const char* backup;  // "" none
  };
  const Case cases[] = {
      {"simple", BackupForm::simple, true, "x.kvt~"},
      {"numbered", BackupForm::numbered, true, "x.kvt.~1~"},
      {"without a swap", BackupForm::simple, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.reset();
    SetUp();
    d.settings.backup = c.form;
    put("x.kvt", "alt");
    WriteCalls calls = hostWriteCalls();
    calls.link = noLinks;
    if (!c.swaps) calls.rename = noExchange;
    const WriteCalls before = replaceWriteCalls(calls);
    const ErrorCode saved = writeWholeFile(d, "x.kvt", "neu");
    replaceWriteCalls(before);
    EXPECT_EQ(saved, ErrorCode::none);
    EXPECT_EQ(get("x.kvt"), "neu");
    if (*c.backup != '\0') {
      EXPECT_EQ(get(c.backup), "alt");
      EXPECT_EQ(entries(), (Names{"x.kvt", c.backup}));
    } else {
      EXPECT_EQ(entries(), Names{"x.kvt"});
    }
  }
}

// What another user put under the backup's name in a shared directory is never replaced,
// followed or written through: the save is refused before anything is written (a numbered
// backup takes the next number instead). What this user left there is replaced, a link as a
// link. Root is the user here, 4243 someone else.
struct PlantedCase {
  const char* what;
  BackupForm form;
  std::function<void(const std::string& dir)> plant;  // into the shared directory, a host path
  ErrorCode save;
  const char* backup;  // where the earlier file is then ("" nowhere), below the shared directory
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.what; }

class PlantedBackupName : public DiskFixture, public testing::WithParamInterface<PlantedCase> {};

constexpr int planter = 4243;

void theirs(const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), planter, planter), 0); }

TEST_P(PlantedBackupName, IsNeverReplacedNorFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const PlantedCase& c = GetParam();
  d.settings.backup = c.form;
  put("opfer.txt", "gehört jemandem");
  mkdir("geteilt");
  ASSERT_EQ(::chmod(path("geteilt").c_str(), 01777), 0);
  put("geteilt/x.kvt", "alt");
  c.plant(path("geteilt"));
  EXPECT_EQ(writeWholeFile(d, "geteilt\\x.kvt", "neu"), c.save);
  EXPECT_EQ(get("geteilt/x.kvt"), c.save == ErrorCode::none ? "neu" : "alt");
  EXPECT_EQ(get("opfer.txt"), "gehört jemandem");
  if (*c.backup != '\0') {
    EXPECT_EQ(get(std::string("geteilt/") + c.backup), "alt");
  }
  for (const std::string& name : entries("geteilt")) EXPECT_NE(name.front(), '.') << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedBackupName,
    testing::Values(PlantedCase{"AnotherUsersFile", BackupForm::simple,
                                [](const std::string& dir) {
                                  writeFile(dir + "/x.kvt~", "fremd");
                                  theirs(dir + "/x.kvt~");
                                },
                                ErrorCode::backupNameTaken, ""},
                    PlantedCase{"AnotherUsersLink", BackupForm::simple,
                                [](const std::string& dir) {
                                  ASSERT_EQ(::symlink("../opfer.txt", (dir + "/x.kvt~").c_str()), 0);
                                  theirs(dir + "/x.kvt~");
                                },
                                ErrorCode::backupNameTaken, ""},
                    PlantedCase{"ADirectory", BackupForm::simple,
                                [](const std::string& dir) { std::filesystem::create_directory(dir + "/x.kvt~"); },
                                ErrorCode::backupNameTaken, ""},
                    PlantedCase{"OwnLinkIsReplacedItself", BackupForm::simple,
                                [](const std::string& dir) {
                                  ASSERT_EQ(::symlink("../opfer.txt", (dir + "/x.kvt~").c_str()), 0);
                                },
                                ErrorCode::none, "x.kvt~"},
                    PlantedCase{"AnotherUsersNumberedLinkIsPassedBy", BackupForm::numbered,
                                [](const std::string& dir) {
                                  ASSERT_EQ(::symlink("../opfer.txt", (dir + "/x.kvt.~2~").c_str()), 0);
                                  theirs(dir + "/x.kvt.~2~");
                                  writeFile(dir + "/x.kvt.~1~", "eigen");
                                },
                                ErrorCode::none, "x.kvt.~3~"}),
    [](const testing::TestParamInfo<PlantedCase>& i) { return std::string(i.param.what); });

}  // namespace
