// A save where the host works against it: a disk that fails at one step of the crash-safe
// write, another user's link in a shared directory. The recovery shows it, the earlier file
// stays byte for byte, nothing is left beside it but its backup, which holds it too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "disk_faults.h"
#include "program_fixture.h"
#include "test_database.h"

namespace {

// The names in the directory, without the backup of the replaced file once that is seen to
// hold the earlier bytes; true when there was such a backup.
bool withoutBackup(const TestProgram& t, const std::string& name, const std::string& earlier,
                   std::vector<std::string>& names) {
  names = namesIn(t.dir);
  const auto at = std::find(names.begin(), names.end(), name + "~");
  if (at == names.end()) return false;
  EXPECT_EQ(t.readFile(name + "~"), earlier);
  names.erase(at);
  return true;
}

class SaveOnASickDisk : public testing::TestWithParam<FaultCase> {};

TEST_P(SaveOnASickDisk, KeepsTheEarlierFileAndSavesOnceTheDiskWorks) {
  const FaultCase c = GetParam();
  TestProgram t;
  const std::string earlier = databaseFile(makeDatabase({"Name", "Ort"}, {{"Alt", "Bonn"}}));
  t.writeFile("ADRESSEN.kvt", earlier);
  t.app.db = makeDatabase({"Name", "Ort"}, {{"Meier", "Bonn"}, {"Weber", "Ulm"}});
  t.app.db.dirty = true;
  const std::string cause = c.error == EIO ? "Fehlerursache: Drucker nicht bereit" : "Fehlerursache: Datenträger ist voll";

  DiskFault fault(c.step, c.error);
  t.key('8').type("ADRESSEN").enter().then([&] {
    EXPECT_GT(fault.tries(), 0);
    EXPECT_EQ(t.stripped(13), cause);
    EXPECT_EQ(t.text(25, 24, 33), "Neue Eingabe <1>  Wiederholen <2>");
    EXPECT_EQ(t.readFile("ADRESSEN.kvt"), earlier);
    std::vector<std::string> names;
    withoutBackup(t, "ADRESSEN.kvt", earlier, names);
    EXPECT_EQ(names, std::vector<std::string>{"ADRESSEN.kvt"});
    EXPECT_TRUE(t.app.db.dirty);
    fault.heal();
  });
  t.key('2').then([&] { EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <"); });
  t.run();
  EXPECT_EQ(t.readFile("ADRESSEN.kvt"), databaseFile(t.app.db));
  EXPECT_FALSE(t.app.db.dirty);
  std::vector<std::string> names;
  EXPECT_TRUE(withoutBackup(t, "ADRESSEN.kvt", earlier, names));
  EXPECT_EQ(names, std::vector<std::string>{"ADRESSEN.kvt"});
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SaveOnASickDisk, testing::ValuesIn(everyFault()),
                         [](const testing::TestParamInfo<FaultCase>& i) { return faultName(i.param); });

// A new file that the disk fails to make durable is not left half made either.
TEST(SaveOnASickDisk, ANewFileIsNotLeftWhenItsDirectoryCannotBeSynced) {
  TestProgram t;
  t.app.db = makeDatabase({"Name", "Ort"}, {{"Meier", "Bonn"}});
  t.app.db.dirty = true;
  DiskFault fault(WriteStep::syncDirectory, EIO);
  t.key('8').type("NEU").enter().then([&] {
    EXPECT_EQ(t.stripped(13), "Fehlerursache: Drucker nicht bereit");
    EXPECT_TRUE(namesIn(t.dir).empty());
    fault.heal();
  });
  t.key('2');
  t.run();
  EXPECT_EQ(t.readFile("NEU.kvt"), databaseFile(t.app.db));
}

// In a directory that every user may write (sticky, as /tmp) another user's link would lead
// the save to a file the user never named: refused, with a cause of its own.
TEST(SaveInASharedDirectory, AnotherUsersLinkIsRefused) {
  constexpr int attacker = 4243;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TestProgram t;
  t.writeFile("privat/ZIEL.kvt", "alt");
  std::filesystem::create_directory(t.file("shared"));
  ::chmod(t.file("shared").c_str(), 01777);
  ASSERT_EQ(::symlink("../privat/ZIEL.kvt", t.file("shared/X.kvt").c_str()), 0);
  ASSERT_EQ(::lchown(t.file("shared/X.kvt").c_str(), attacker, attacker), 0);
  t.app.db = makeDatabase({"Name", "Ort"}, {{"Meier", "Bonn"}});
  t.app.db.dirty = true;
  t.key('8').type("shared\\X").enter().then([&] {
    EXPECT_EQ(t.trimmed(13), std::string(23, ' ') + "Fehlerursache: Fremde Verknüpfung");
    EXPECT_EQ(t.readFile("privat/ZIEL.kvt"), "alt");
    EXPECT_TRUE(std::filesystem::is_symlink(t.file("shared/X.kvt")));
    EXPECT_EQ(namesIn(t.file("shared")), std::vector<std::string>{"X.kvt"});
    EXPECT_TRUE(t.app.db.dirty);
  });
  t.esc();
  t.run();
}

}  // namespace
