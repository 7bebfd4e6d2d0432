// The program run by one user in a directory that every user may write (sticky, as /tmp),
// where another user has put a journal of their own beside the user's database: it is never
// replayed, and none of the user's records goes into it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "child_process.h"
#include "database_steps.h"
#include "files.h"
#include "shell_commands.h"

namespace {

constexpr int user = 4242;
constexpr int otherUser = 4243;

bool haveSetpriv() { return !runCommand("command -v setpriv").empty(); }

TEST(EndToEndSharedDirectory, AnotherUsersJournalIsNeitherReplayedNorWritten) {
  if (::geteuid() != 0 || !haveSetpriv()) GTEST_SKIP() << "needs root and setpriv for a second user";
  TmuxSession s;
  ::chmod(s.dir.c_str(), 01777);
  ScratchDirectory home("karvento-home");
  ::chmod(home.path.c_str(), 0755);
  ASSERT_EQ(::chown(home.path.c_str(), user, user), 0);
  s.runAs = "setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(user) + " --clear-groups";
  const std::map<std::string, std::string> env{{"XDG_STATE_HOME", (home.path / "state").string()}};
  s.writeFile("kunden.kvt", "\r\n1,1\r\nName\r\nOrt\r\nAdler\r\nBern\r\nMeier\r\nKoeln\r\n");
  ASSERT_EQ(::chown((s.dir / "kunden.kvt").c_str(), user, user), 0);
  ::chmod((s.dir / "kunden.kvt").c_str(), 0600);

  // What the other user puts there: a journal whose head fits the user's file as it is, with a
  // record of theirs, which anybody may write.
  s.start("kunden", env);
  enterRecords(s, {{"Zfremd", "Konto"}});
  const std::string pid = programPid(s);
  runCommand("kill -KILL " + pid);
  ASSERT_TRUE(s.waitFor([&] { return processEnded(pid); }));
  const std::string planted = s.readFile(".kunden.kvt-journal");
  std::filesystem::remove(s.dir / ".kunden.kvt-journal");
  s.writeFile(".kunden.kvt-journal", planted);
  ASSERT_EQ(::chown((s.dir / ".kunden.kvt-journal").c_str(), otherUser, otherUser), 0);
  ::chmod((s.dir / ".kunden.kvt-journal").c_str(), 0666);

  s.start("kunden", env);
  ASSERT_TRUE(s.waitForText("Fremde Datei am Platz des Journals: Journal liegt im Benutzerordner")) << s.screen();
  EXPECT_NE(s.screen().find("Anzahl der Datensätze: 2"), std::string::npos) << s.screen();
  enterRecords(s, {{"Geheim", "Kontonummer 12345"}});
  EXPECT_EQ(s.readFile(".kunden.kvt-journal"), planted);
  saveAs(s, "kunden");
  s.keys("M-x");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0")) << s.screen();
  const std::string saved = s.readFile("kunden.kvt");
  EXPECT_EQ(saved.find("Zfremd"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Geheim"), std::string::npos) << saved;
  EXPECT_EQ(s.readFile(".kunden.kvt-journal"), planted);
  EXPECT_EQ(modeOf(s.dir / "kunden.kvt"), 0600u);
}

}  // namespace
