#include <gtest/gtest.h>

#include "database_steps.h"
#include "files.h"
#include "tmux_session.h"

namespace {

// 3 lines at 16 bytes each: 4 800 / 48 - 1 = 99 records.
const std::map<std::string, std::string> store99 = {{"KARVENTO_MEMORY", "4800"}};
const std::string doneNotice = "Die gesamte Datenbank wurde durchsucht!";
const std::string continueChoices = "Neue Suche <1>  Weitersuchen <2>";

// Entered out of order; by name they stand Adler, Meier, Müller ("e" 101 before "ü" 129), Zander.
const std::vector<std::vector<std::string>> people = {
    {"Müller", "Hauptstraße 1", "Köln"},
    {"Adler", "Hauptplatz 5", "Bern"},
    {"Zander", "Ringweg 3", "Ötztal"},
    {"Meier", "Am Hang 4", "Ulm"},
};

void createPeople(TmuxSession& s) {
  s.start("", store99);
  createDatabase(s, 3, {"Name", "Straße", "Ort"}, "");
  enterRecords(s, people);
  ASSERT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 4 (max. 99)") << s.screen();
}

// The three card lines of a record, with the line names as created.
void expectCard(const TmuxSession& s, const std::vector<std::string>& record, const std::vector<int>& lengths) {
  EXPECT_EQ(s.row(8), cardLine("Name", 4, record[0], lengths[0])) << s.screen();
  EXPECT_EQ(s.row(10), cardLine("Straße", 6, record[1], lengths[1])) << s.screen();
  EXPECT_EQ(s.row(12), cardLine("Ort", 3, record[2], lengths[2])) << s.screen();
}

// From the main screen: menu 2, a search line, a prefix; waits for the first card or the notice.
void search(const TmuxSession& s, int line, const std::string& prefix) {
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("2");
  ASSERT_TRUE(s.waitForRow(5, "Zur Suche Datensatzzeilennummer")) << s.screen();
  s.type(std::to_string(line));
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.type(prefix);
  s.keys("Enter");
  ASSERT_TRUE(s.waitFor([&] {
    std::string screen = s.screen();
    return screen.find(continueChoices) != std::string::npos || screen.find(doneNotice) != std::string::npos;
  })) << s.screen();
}

// "Weitersuchen", then the next card (its name on row 8) or the notice.
void searchOn(const TmuxSession& s, const std::string& nextName) {
  s.type("2");
  if (nextName.empty()) {
    ASSERT_TRUE(s.waitForText(doneNotice)) << s.screen();
  } else {
    ASSERT_TRUE(s.waitFor([&] {
      return s.row(8).find(": " + nextName + "·") != std::string::npos && s.screen().find(continueChoices) != std::string::npos;
    })) << s.screen();
  }
}

}  // namespace

TEST(EndToEndRecords, EntryRefusesATakenNameAndTheSearchGoesInNameOrder) {
  TmuxSession s;
  s.start("", store99);
  createDatabase(s, 3, {"Name", "Straße", "Ort"}, "");
  s.type("1");
  ASSERT_TRUE(s.waitForRow(5, "Datensatzname")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(31) + "Datensatz eingeben");
  EXPECT_EQ(s.row(5), blanks(33) + "Datensatzname");
  for (const auto& record : people) {
    for (const auto& line : record) {
      s.type(line);
      s.keys("Enter");
    }
  }
  s.type("Adler");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForRow(25, "Dieser Datensatzname ist schon vergeben!")) << s.screen();
  EXPECT_EQ(s.row(25), blanks(19) + "Dieser Datensatzname ist schon vergeben!");
  // The name step again, on the empty card.
  EXPECT_EQ(s.row(8), cardLine("Name", 4, "", 0));
  EXPECT_EQ(cursorAt(s), "8,29");
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 4 (max. 99)");

  // A prefix of the street: Adler before Müller although Müller was entered first.
  ASSERT_NO_FATAL_FAILURE(search(s, 2, "Haupt"));
  EXPECT_EQ(s.row(1), blanks(31) + "Datensatz anzeigen");
  expectCard(s, people[1], {5, 12, 4});
  EXPECT_EQ(s.row(25), blanks(24) + continueChoices);
  ASSERT_NO_FATAL_FAILURE(searchOn(s, "Müller"));
  expectCard(s, people[0], {6, 13, 4});
  ASSERT_NO_FATAL_FAILURE(searchOn(s, ""));
  EXPECT_EQ(s.row(13), blanks(20) + doneNotice);
  EXPECT_EQ(s.row(25), blanks(32) + "Neue Suche <1>");

  // An umlaut at the start of the place; the case must match.
  s.type("1");
  ASSERT_TRUE(s.waitForRow(5, "Zur Suche Datensatzzeilennummer")) << s.screen();
  s.type("3");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.type("Öt");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(continueChoices)) << s.screen();
  expectCard(s, people[2], {6, 9, 6});
  s.escape();
  ASSERT_NO_FATAL_FAILURE(search(s, 3, "öt"));
  EXPECT_NE(s.screen().find(doneNotice), std::string::npos) << s.screen();
}

TEST(EndToEndRecords, AMovedRecordIsDeletedAndTheFileLoadsInNameOrder) {
  TmuxSession s;
  ASSERT_NO_FATAL_FAILURE(createPeople(s));

  // Adler (first by name) is found by its street and renamed Wagner: it moves behind Müller.
  s.type("5");
  ASSERT_TRUE(s.waitForText("Datensatzzeilen/Passwort····· <0>")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(32) + "Datensatz ändern");
  s.type("2");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.type("Haupt");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForRow(5, "Datensatzname")) << s.screen();
  expectCard(s, people[1], {5, 12, 4});
  EXPECT_EQ(cursorAt(s), "8,29");
  s.type("Wagner");  // overwrites all of "Adler" and one more
  s.keys("Enter");
  s.keys("Enter");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(continueChoices)) << s.screen();
  expectCard(s, {"Wagner", "Hauptplatz 5", "Bern"}, {6, 12, 4});
  // The search goes on at Meier, who took the old place, and stops at Müller: none skipped.
  s.type("2");
  ASSERT_TRUE(s.waitForRow(8, ": Müller·")) << s.screen();
  expectCard(s, people[0], {6, 13, 4});
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();

  // Deleted where it now stands.
  s.type("4");
  ASSERT_TRUE(s.waitForRow(5, "Zur Suche Datensatzzeilennummer")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(31) + "Datensatz löschen");
  s.type("1");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.type("Wag");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(continueChoices)) << s.screen();
  expectCard(s, {"Wagner", "Hauptplatz 5", "Bern"}, {6, 12, 4});
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(9), blanks(21) + "Geänderte Datenbank nicht gespeichert!");
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 3 (max. 99)");

  ASSERT_NO_FATAL_FAILURE(saveAs(s, "adressen"));
  EXPECT_EQ(s.row(9), "");
  EXPECT_EQ(s.readFile("adressen.kvt"),
            "\r\n2,2\r\nName\r\nStra\xE1"
            "e\r\nOrt\r\n"
            "Meier\r\nAm Hang 4\r\nUlm\r\n"
            "M\x81ller\r\nHauptstra\xE1"
            "e 1\r\nK\x94ln\r\n"
            "Zander\r\nRingweg 3\r\n\x99tztal\r\n");
  EXPECT_NE(modeOf(s.dir / "adressen.kvt") & 0200, 0) << "a database without a password stays writable";
  s.keys("M-x");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0")) << s.screen();
  s.stop();

  // A new run loads it through the menu and steps through every record.
  s.start("", store99);
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("6");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(32) + "Datenbank laden");
  EXPECT_EQ(s.row(15), blanks(22) + "Dateiname: " + dots(24));
  s.type("adressen");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 3")) << s.screen();
  EXPECT_EQ(s.row(8), "");
  EXPECT_EQ(s.row(9), "");
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 3 (max. 99)");
  ASSERT_NO_FATAL_FAILURE(search(s, 1, ""));
  expectCard(s, people[3], {5, 9, 3});
  ASSERT_NO_FATAL_FAILURE(searchOn(s, "Müller"));
  expectCard(s, people[0], {6, 13, 4});
  ASSERT_NO_FATAL_FAILURE(searchOn(s, "Zander"));
  expectCard(s, people[2], {6, 9, 6});
  ASSERT_NO_FATAL_FAILURE(searchOn(s, ""));
}

TEST(EndToEndRecords, AFullStoreEndsTheEntryAndGreysItsChoice) {
  TmuxSession s;
  // 2 lines: 672 / 32 - 1 = 20, and the slots 0..20 all take a record.
  s.start("", {{"KARVENTO_MEMORY", "672"}});
  createDatabase(s, 2, {"Name", "Ort"}, "");
  s.type("1");
  ASSERT_TRUE(s.waitForRow(5, "Datensatzname")) << s.screen();
  for (int n = 21; n >= 1; --n) {
    s.type("Kunde " + std::string(n < 10 ? "0" : "") + std::to_string(n));
    s.keys("Enter");
    s.type("Ort " + std::to_string(n));
    s.keys("Enter");
  }
  // No ESC: the entry itself goes back once the last slot is taken.
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 21 (max. 20)");
  EXPECT_NE(colourRowWith(s, "Datensatz eingeben").find("\x1b[90m"), std::string::npos);
  EXPECT_EQ(colourRowWith(s, "Datensatz anzeigen").find("\x1b[90m"), std::string::npos);
  s.type("1");  // refused
  s.type("2");
  ASSERT_TRUE(s.waitForRow(1, "Datensatz anzeigen")) << s.screen();
  s.type("1");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(continueChoices)) << s.screen();
  EXPECT_EQ(s.row(8), cardLine("Name", 4, "Kunde 01", 8));
  EXPECT_EQ(s.row(10), cardLine("Ort", 3, "Ort 1", 5));
  s.escape();

  // One record deleted: entering is offered again.
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("41");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.type("Kunde 2");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(continueChoices)) << s.screen();
  EXPECT_EQ(s.row(8), cardLine("Name", 4, "Kunde 20", 8));
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 20 (max. 20)");
  EXPECT_EQ(colourRowWith(s, "Datensatz eingeben").find("\x1b[90m"), std::string::npos);
}

TEST(EndToEndRecords, EscInTheSecondLineKeepsARecordWithItsNameOnly) {
  TmuxSession s;
  s.start("", store99);
  createDatabase(s, 3, {"Name", "Straße", "Ort"}, "");
  s.type("1");
  ASSERT_TRUE(s.waitForRow(5, "Datensatzname")) << s.screen();
  s.type("Ährlich");
  s.keys("Enter");
  // The name is stored: row 5 loses its heading, the field moves to the street.
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s) == "10,29"; })) << s.screen();
  EXPECT_EQ(s.row(5), "");
  EXPECT_EQ(s.row(8), cardLine("Name", 4, "Ährlich", 7));
  s.type("Weg");
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 1 (max. 99)");
  ASSERT_NO_FATAL_FAILURE(search(s, 1, "Ä"));
  expectCard(s, {"Ährlich", "", ""}, {7, 0, 0});
}
