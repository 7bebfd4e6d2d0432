#include "platform/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
#include "platform/safe_write.h"
#include "platform/settings.h"
#include "platform/write_calls.h"

#include <string>

TEST(BackupNames, WhatABackupsNameKeeps) {
  const struct {
    const char* name;
    const char* original;  // nullptr: no backup's name
    std::int64_t number;
  } cases[] = {
      {"ADRESSEN.kvt~", "ADRESSEN.kvt", 0},
      {"ADRESSEN.kvt.~1~", "ADRESSEN.kvt", 1},
      {"ADRESSEN.kvt.~12~", "ADRESSEN.kvt", 12},
      {"a.~b.kvt.~3~", "a.~b.kvt", 3},
      {"ADRESSEN.kvt.~01~", "ADRESSEN.kvt.~01", 0},  // no number a save makes: a simple one's
      {"ADRESSEN.kvt.~~", nullptr, 0},
      {"ADRESSEN.kvt", nullptr, 0},
      {"~", nullptr, 0},
      {"x~~", nullptr, 0},
      {".~1~", ".~1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BackupOf> b = backupNamed(c.name);
    ASSERT_EQ(b.has_value(), c.original != nullptr);
    if (!b) continue;
    EXPECT_EQ(b->original, c.original);
    EXPECT_EQ(b->number, c.number);
  }
  EXPECT_EQ(backupNamed(simpleBackupName("X.kvt"))->original, "X.kvt");
  EXPECT_EQ(backupNamed(numberedBackupName("X.kvt", 7))->number, 7);
}

TEST(BackupNames, TheWordsOfGnusVersionControl) {
  const struct {
    const char* word;
    std::optional<BackupForm> form;
  } cases[] = {
      {"simple", BackupForm::simple},     {"never", BackupForm::simple},  {"numbered", BackupForm::numbered},
      {"t", BackupForm::numbered},        {"existing", BackupForm::existing}, {"nil", BackupForm::existing},
      {"off", BackupForm::off},           {"none", BackupForm::off},      {"Simple", std::nullopt},
      {"yes", std::nullopt},              {" off", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(backupFormNamed(c.word), c.form) << c.word;
}

using Backups = DiskFixture;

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
TEST_F(Backups, BackupKeepsTheModeTheFileHadBeforeItsProtectionWasLifted) {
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
TEST_F(Backups, BackupOfAFileReplacedWithItsPasswordStaysReadOnly) {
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

TEST_F(Backups, WithoutHardLinksTheBackupIsMadeByRenameWhereNamesCanBeSwapped) {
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
