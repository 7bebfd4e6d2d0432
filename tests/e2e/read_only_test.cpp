// A second person looks while one edits: karvento -r beside the run that holds the file, and
// the backup that each save of the writing run keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "database_steps.h"
#include "dots.h"
#include "tmux_session.h"

namespace {

const std::string readOnlyNotice = "Datenbank nur zum Lesen geöffnet: Ändern und Speichern gesperrt";
const std::string continueChoices = "Neue Suche <1>  Weitersuchen <2>";

// The refused choices are dark grey, and their keys start nothing: the first screen to come is
// the listing, which the key 0 typed after them opens.
void everyChangeRefused(const TmuxSession& s) {
  for (const char* line : {"Datensatz eingeben", "Datensatz löschen", "Datensatz ändern", "Datenbank löschen",
                           "Datenbank speichern", "Datenbank erstellen"}) {
    EXPECT_NE(colourRowWith(s, line).find("\x1b[90m"), std::string::npos) << line;
  }
  for (const char* line : {"Datensatz anzeigen", "Datensatz drucken", "Datenbank laden", "Datenbanken anzeigen"}) {
    EXPECT_EQ(colourRowWith(s, line).find("\x1b[90m"), std::string::npos) << line;
  }
  s.type("145789");
  s.type("0");
  ASSERT_TRUE(s.waitForRow(1, "Datenbanken anzeigen")) << s.screen();
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
}

}  // namespace

TEST(EndToEndReadOnly, ASecondRunLooksWhileTheFirstEditsAndSaves) {
  TmuxSession first;
  first.writeFile("GETEILT.kvt", customers);
  first.start("GETEILT");
  ASSERT_TRUE(first.waitForText("Anzahl der Datensätze: 2")) << first.screen();

  // The second run works on the same directory as its drive C:, only to read.
  TmuxSession second;
  second.start("-r GETEILT", {{"KARVENTO_DRIVES", "C=" + first.dir.string()}});
  ASSERT_TRUE(second.waitForText("Anzahl der Datensätze: 2")) << second.screen();
  EXPECT_EQ(second.row(7), blanks(8) + readOnlyNotice);
  everyChangeRefused(second);
  EXPECT_EQ(second.row(7), "");  // said once

  // It finds a record and prints it.
  second.type("21");
  ASSERT_TRUE(second.waitForText("Alle Datensätze <CR>")) << second.screen();
  second.type("Mei");
  second.keys("Enter");
  ASSERT_TRUE(second.waitForText(continueChoices)) << second.screen();
  EXPECT_EQ(second.row(8), cardLine("Name", 4, "Meier", 5));
  second.escape();
  ASSERT_TRUE(second.waitForText(mainScreenMark)) << second.screen();
  second.type("31");
  ASSERT_TRUE(second.waitForText("Alle Datensätze <CR>")) << second.screen();
  second.type("Adl");
  second.keys("Enter");
  ASSERT_TRUE(second.waitFor([&] { return second.readFile("printer.prn").find("Adler") != std::string::npos; }))
      << second.screen();
  EXPECT_EQ(second.readFile("printer.prn"), "Name" + dotBytes(21) + ": Adler\r\nOrt" + dotBytes(22) + ": Bern\r\n\r\n");
  second.escape();
  ASSERT_TRUE(second.waitForText(mainScreenMark)) << second.screen();

  // Meanwhile the first run enters a record and saves over the file: the earlier one stays as
  // its backup.
  enterRecords(first, {{"Zander", "Ulm"}});
  saveUnderTheOfferedName(first, "GETEILT");
  const std::string saved = customers.substr(0, 2) + "2" + customers.substr(3) + "Zander\r\nUlm\r\n";
  EXPECT_EQ(first.readFile("GETEILT.kvt"), saved);
  EXPECT_EQ(first.readFile("GETEILT.kvt~"), customers);

  // The reader keeps the copy it loaded until it loads again, and then sees the save; the
  // listing shows no backup.
  EXPECT_NE(second.screen().find("Anzahl der Datensätze: 2"), std::string::npos) << second.screen();
  second.type("6");
  ASSERT_TRUE(second.waitForRow(15, "Dateiname: GETEILT")) << second.screen();
  second.keys("Enter");
  ASSERT_TRUE(second.waitForText("Anzahl der Datensätze: 3")) << second.screen();
  EXPECT_EQ(second.row(7), blanks(8) + readOnlyNotice);
  everyChangeRefused(second);
  second.type("0");
  ASSERT_TRUE(second.waitForText("Dateiname: ")) << second.screen();
  second.keys("Enter");
  ASSERT_TRUE(second.waitForRow(8, listedRow("GETEILT.kvt", 11))) << second.screen();
  EXPECT_EQ(second.row(9), listedRow("", 0));
  second.escape();
  ASSERT_TRUE(second.waitForText(mainScreenMark)) << second.screen();

  // The first run still owns the file and saves again; both end, and nothing of either is lost.
  enterRecords(first, {{"Berger", "Graz"}});
  saveUnderTheOfferedName(first, "GETEILT");
  EXPECT_EQ(first.readFile("GETEILT.kvt~"), saved);
  second.keys("M-x");
  ASSERT_TRUE(second.waitForText("KARVENTO-ENDE 0")) << second.screen();
  first.keys("M-x");
  ASSERT_TRUE(first.waitForText("KARVENTO-ENDE 0")) << first.screen();
  EXPECT_EQ(first.readFile("GETEILT.kvt"),
            "\r\n3,1\r\nName\r\nOrt\r\nAdler\r\nBern\r\nBerger\r\nGraz\r\nMeier\r\nK\x94ln\r\nZander\r\nUlm\r\n");
}

// Without -r the second run is refused as before; KARVENTO_READ_ONLY=1 is -r for a start
// from a menu entry.
TEST(EndToEndReadOnly, TheSettingOpensReadOnlyAndANormalOpenIsStillRefused) {
  TmuxSession first;
  first.writeFile("GETEILT.kvt", customers);
  first.start("GETEILT");
  ASSERT_TRUE(first.waitForText("Anzahl der Datensätze: 2")) << first.screen();
  TmuxSession second;
  second.start("GETEILT", {{"KARVENTO_DRIVES", "C=" + first.dir.string()}});
  ASSERT_TRUE(second.waitForRow(13, "Fehlerursache: Datei wird benutzt")) << second.screen();
  second.start("GETEILT", {{"KARVENTO_DRIVES", "C=" + first.dir.string()}, {"KARVENTO_READ_ONLY", "1"}});
  ASSERT_TRUE(second.waitForText("Anzahl der Datensätze: 2")) << second.screen();
  EXPECT_EQ(second.row(7), blanks(8) + readOnlyNotice);
}
