// The journal in a real terminal: a run that is killed, hung up or whose window is closed loses
// no completed change; Alt-X loses them all, as the main screen warns.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "database_steps.h"
#include "files.h"
#include "shell_commands.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

const std::string restoredNotice = "Ungesicherte Änderungen wiederhergestellt";
const std::string unwritableNotice = "Journal nicht schreibbar: bitte speichern";
const std::string continueChoices = "Neue Suche <1>  Weitersuchen <2>";

std::string fileOf(const Records& records) {
  std::string file = "\r\n" + std::to_string(static_cast<int>(records.size()) - 1) + ",1\r\nName\r\nOrt\r\n";
  for (const auto& [name, place] : records) file += name + "\r\n" + place + "\r\n";
  return file;
}

enum class End { kill, hangUp, windowClosed, altX };

void endTheRun(TmuxSession& s, End end) {
  const std::string pid = programPid(s);
  ASSERT_FALSE(pid.empty());
  switch (end) {
    case End::kill:
      runCommand("kill -KILL " + pid);
      break;
    case End::hangUp:
      runCommand("kill -HUP " + pid);
      break;
    case End::windowClosed:
      s.stop();
      break;
    case End::altX:
      s.keys("M-x");
      break;
  }
  ASSERT_TRUE(s.waitFor([&] { return processEnded(pid); })) << s.screen();
}

// The restarted run saves what it holds, so that the file shows it.
std::string savedAfterRestart(TmuxSession& s) {
  s.type("8");
  EXPECT_TRUE(s.waitForRow(15, "Dateiname: kunden")) << s.screen();
  s.keys("Enter");
  EXPECT_TRUE(s.waitForRow(9, "", std::chrono::seconds(10)) && s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_TRUE(s.waitFor([&] { return hiddenFiles(s.dir).empty(); }));
  return s.readFile("kunden.kvt");
}

class EndToEndJournal : public testing::TestWithParam<End> {};

TEST_P(EndToEndJournal, ThreeRecordsEnteredComeBackUnlessAltXEndedTheRun) {
  TmuxSession s;
  s.writeFile("kunden.kvt", customers);
  s.start("kunden");
  ASSERT_NO_FATAL_FAILURE(enterRecords(s, {{"Becker", "Bonn"}, {"Zander", "Ulm"}, {"Fischer", "Fulda"}}));
  ASSERT_NO_FATAL_FAILURE(endTheRun(s, GetParam()));
  EXPECT_EQ(s.readFile("kunden.kvt"), customers);

  s.start("kunden");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  if (GetParam() == End::altX) {
    EXPECT_EQ(s.row(7), "");
    EXPECT_EQ(s.row(9), "");
    EXPECT_NE(s.row(10).find("Anzahl der Datensätze: 2 ("), std::string::npos) << s.screen();
    EXPECT_EQ(hiddenFiles(s.dir), std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(s.row(7), blanks(19) + restoredNotice) << s.screen();
  EXPECT_NE(colourRowWith(s, restoredNotice).find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(s.row(9), blanks(21) + "Geänderte Datenbank nicht gespeichert!");
  EXPECT_NE(s.row(10).find("Anzahl der Datensätze: 5"), std::string::npos) << s.screen();
  EXPECT_EQ(savedAfterRestart(s), fileOf({{"Adler", "Bern"}, {"Becker", "Bonn"}, {"Fischer", "Fulda"},
                                          {"Meier", "K\x94ln"}, {"Zander", "Ulm"}}));
}

std::string endName(const testing::TestParamInfo<End>& info) {
  const char* names[] = {"SigKill", "SigHup", "WindowClosed", "AltX"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ends, EndToEndJournal,
                         testing::Values(End::kill, End::hangUp, End::windowClosed, End::altX), endName);

// A protected database killed with unsaved records: nothing typed stands in the clear in any
// file, and the records come back once the password is given.
TEST(EndToEndJournalProtected, TypedTextsStandInNoFileInTheClear) {
  TmuxSession s;
  s.start();
  ASSERT_NO_FATAL_FAILURE(createDatabase(s, 2, {"Name", "Ort"}, "Sesam"));
  ASSERT_NO_FATAL_FAILURE(saveAs(s, "tresor"));
  ASSERT_NO_FATAL_FAILURE(enterRecords(s, {{"Goldbarren", "Kellerfach"}}));
  ASSERT_NO_FATAL_FAILURE(endTheRun(s, End::kill));
  ASSERT_EQ(hiddenFiles(s.dir), std::vector<std::string>{".tresor.kvt-journal"});
  for (const auto& e : std::filesystem::directory_iterator(s.dir)) {
    const std::string bytes = readFile(e.path());
    for (const char* typed : {"Goldbarren", "Kellerfach", "Sesam"}) {
      EXPECT_EQ(bytes.find(typed), std::string::npos) << typed << " in " << e.path();
    }
  }
  EXPECT_EQ(modeOf(s.dir / ".tresor.kvt-journal"), modeOf(s.dir / "tresor.kvt") | 0200);

  s.start("tresor");
  ASSERT_TRUE(s.waitForRow(13, "Passwort: ")) << s.screen();
  s.type("Sesam");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(7), blanks(19) + restoredNotice) << s.screen();
  EXPECT_NE(s.row(10).find("Anzahl der Datensätze: 1"), std::string::npos) << s.screen();
}

// A journal that cannot be made is said in red on row 7 of the main screen until the save, and
// the record typed is saved. Its name is taken by a directory (a read-only directory would not
// stop root, as whom the tests may run), and there is no state directory to journal into
// instead: the first main screen says that a foreign file stands there.
TEST(EndToEndJournalUnwritable, TheMainScreenSaysSoUntilTheSave) {
  TmuxSession s;
  s.writeFile("kunden.kvt", customers);
  std::filesystem::create_directory(s.dir / ".kunden.kvt-journal");
  s.start("kunden", {{"XDG_STATE_HOME", ""}, {"HOME", ""}});
  EXPECT_TRUE(s.waitForRow(7, blanks(15) + "Fremde Datei am Platz des Journals: nicht gelesen")) << s.screen();
  ASSERT_NO_FATAL_FAILURE(enterRecords(s, {{"Becker", "Bonn"}}));
  EXPECT_TRUE(s.waitForRow(7, blanks(19) + unwritableNotice)) << s.screen();
  EXPECT_NE(colourRowWith(s, unwritableNotice).find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(s.row(9), blanks(21) + "Geänderte Datenbank nicht gespeichert!");
  EXPECT_NE(s.row(10).find("Anzahl der Datensätze: 3"), std::string::npos) << s.screen();
  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: kunden")) << s.screen();
  s.keys("Enter");
  EXPECT_TRUE(s.waitFor([&] { return s.row(9).empty() && s.screen().find(mainScreenMark) != std::string::npos; }))
      << s.screen();
  EXPECT_EQ(s.row(7), "") << s.screen();
  EXPECT_EQ(s.readFile("kunden.kvt"), fileOf({{"Adler", "Bern"}, {"Becker", "Bonn"}, {"Meier", "K\x94ln"}}));
}

// A session of entries, a deletion and a change, as keys; each chunk that completes a change
// names the state it leaves, and a screen that shows it done where there is one.
struct Chunk {
  std::string keys;
  bool literal = false;
  std::string done;  // text on the screen once the chunk has been taken ("" none to see)
  int state = -1;    // index into sessionStates after it, -1: no change
};

const std::vector<Records> sessionStates = {
    {{"Adler", "Bern"}, {"Meier", "K\x94ln"}},
    {{"Adler", "Bern"}, {"Becker", ""}, {"Meier", "K\x94ln"}},
    {{"Adler", "Bern"}, {"Becker", "Bonn"}, {"Meier", "K\x94ln"}},
    {{"Adler", "Bern"}, {"Becker", "Bonn"}, {"Fischer", ""}, {"Meier", "K\x94ln"}},
    {{"Adler", "Bern"}, {"Becker", "Bonn"}, {"Fischer", "Fulda"}, {"Meier", "K\x94ln"}},
    {{"Becker", "Bonn"}, {"Fischer", "Fulda"}, {"Meier", "K\x94ln"}},
    {{"Becker", "Bonn"}, {"Fischer", "Fulda"}, {"Zimmer", "K\x94ln"}},
    {{"Adam", ""}, {"Becker", "Bonn"}, {"Fischer", "Fulda"}, {"Zimmer", "K\x94ln"}},
    {{"Adam", "Aue"}, {"Becker", "Bonn"}, {"Fischer", "Fulda"}, {"Zimmer", "K\x94ln"}},
};

const std::vector<Chunk> session = {
    {"1", true, "Datensatzname"},
    {"Becker", true, ""},
    {"Enter", false, "", 1},
    {"Bonn", true, ""},
    {"Enter", false, "", 2},
    {"Fischer", true, ""},
    {"Enter", false, "", 3},
    {"Fulda", true, ""},
    {"Enter", false, "", 4},
    {"Escape", false, "Anzahl der Datensätze: 4"},
    {"41", true, "Alle Datensätze <CR>"},
    {"Adl", true, ""},
    {"Enter", false, continueChoices, 5},
    {"Escape", false, "Anzahl der Datensätze: 3"},
    {"5", true, "Datensatzzeilen/Passwort"},
    {"1", true, "Alle Datensätze <CR>"},
    {"Mei", true, ""},
    {"Enter", false, "Datensatzname"},
    {"Zimmer", true, ""},
    {"Enter", false, "", 6},
    {"Enter", false, continueChoices, 6},
    {"Escape", false, mainScreenMark},
    {"1", true, "Datensatzname"},
    {"Adam", true, ""},
    {"Enter", false, "", 7},
    {"Aue", true, ""},
    {"Enter", false, "", 8},
    {"Escape", false, "Anzahl der Datensätze: 4"},
};

void send(const TmuxSession& s, const Chunk& c) {
  if (c.literal) {
    s.type(c.keys);
  } else if (c.keys == "Escape") {
    s.escape();
  } else {
    s.keys(c.keys);
  }
}

class EndToEndJournalKills : public testing::TestWithParam<unsigned> {};

// SIGKILL at random points: the restarted run holds the state of a change the session made, no
// earlier than the last one the screen showed done, no later than the last one typed.
TEST_P(EndToEndJournalKills, NoChangeTheScreenCompletedIsLost) {
  std::mt19937 random(GetParam());
  for (int point = 0; point < 10; ++point) {
    const auto at = std::uniform_int_distribution<std::size_t>(0, session.size() - 1)(random);
    const bool awaitLast = random() % 2 == 0;
    const auto pause = std::chrono::milliseconds(random() % 30);
    SCOPED_TRACE("seed " + std::to_string(GetParam()) + ", point " + std::to_string(point) + ": killed at chunk " +
                 std::to_string(at) + (awaitLast ? " once done" : " after " + std::to_string(pause.count()) + " ms"));
    TmuxSession s;
    s.writeFile("kunden.kvt", customers);
    s.start("kunden");
    ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
    int seen = 0;
    int typed = 0;
    for (std::size_t i = 0; i <= at; ++i) {
      const Chunk& c = session[i];
      send(s, c);
      if (c.state >= 0) typed = c.state;
      if (i < at || awaitLast) {
        // A chunk without a screen of its own is seen done by the next one that has one.
        if (!c.done.empty()) {
          ASSERT_TRUE(s.waitForText(c.done)) << s.screen();
          seen = typed;
        }
      } else {
        std::this_thread::sleep_for(pause);
      }
    }
    const std::string pid = programPid(s);
    runCommand("kill -KILL " + pid);
    ASSERT_TRUE(s.waitFor([&] { return processEnded(pid); }));

    s.start("kunden");
    ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
    const std::string saved = savedAfterRestart(s);
    int found = -1;
    for (int state = seen; state <= typed; ++state) {
      if (saved == fileOf(sessionStates[static_cast<std::size_t>(state)])) found = state;
    }
    EXPECT_NE(found, -1) << "states " << seen << " to " << typed << ", saved:\n" << saved;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, EndToEndJournalKills, testing::Values(11u, 23u, 37u));

}  // namespace
