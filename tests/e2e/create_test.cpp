#include <gtest/gtest.h>

#include "database_steps.h"
#include "tmux_session.h"

// 2 688 bytes hold 21 records of 8 lines (16 bytes a line): capacity 20, the smallest accepted.
TEST(EndToEndCreate, UmlautLineNamesAMaskedPasswordAndTheMainScreenAfterwards) {
  TmuxSession s;
  s.start("", {{"KARVENTO_MEMORY", "2688"}});
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("9");
  ASSERT_TRUE(s.waitForRow(13, "Anzahl der Datensatzzeilen <2-8>")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(30) + "Datenbank erstellen");
  EXPECT_EQ(s.row(13), blanks(24) + "Anzahl der Datensatzzeilen <2-8>");
  s.type("019");  // outside 2..8: nothing happens
  s.type("8");
  ASSERT_TRUE(s.waitForRow(5, "Benennung der Datensatzzeilen")) << s.screen();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(s.row(9 + 2 * i), blanks(22) + std::to_string(i + 1) + ". Zeile: " + dots(25)) << i;
  }
  EXPECT_EQ(s.display("#{cursor_flag}"), "1");
  EXPECT_EQ(cursorAt(s), "9,33");

  s.type("Straße");
  s.keys("Enter");
  s.type("Ort");
  s.keys("Enter");
  // The ß takes one cell: six characters, nineteen dots.
  ASSERT_TRUE(s.waitFor([&] { return cursorAt(s) == "13,33"; })) << s.screen();
  EXPECT_EQ(s.row(9), blanks(22) + "1. Zeile: Straße" + dots(19));
  EXPECT_EQ(s.row(11), blanks(22) + "2. Zeile: Ort" + dots(22));
  for (int i = 2; i < 8; ++i) s.keys("Enter");

  ASSERT_TRUE(s.waitForRow(5, "Passwort: ")) << s.screen();
  EXPECT_EQ(s.row(5), blanks(25) + "Passwort: " + dots(19));
  s.type("Geheimnis");
  ASSERT_TRUE(s.waitForRow(5, "*********")) << s.screen();
  EXPECT_EQ(s.row(5), blanks(25) + "Passwort: *********" + dots(10));
  EXPECT_EQ(s.screen().find("Geheimnis"), std::string::npos);
  EXPECT_EQ(cursorAt(s), "5,45");
  s.keys("Enter");

  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.row(8), blanks(30) + "Datenbank geschützt!");
  EXPECT_EQ(s.row(9), blanks(21) + "Geänderte Datenbank nicht gespeichert!");
  // 34 characters: (82 - 34) / 2 = 24.
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 0 (max. 20)");
  EXPECT_EQ(s.display("#{cursor_flag}"), "0");

  // Brown is the terminal's colour 3, red its colour 1; each line returns to light grey.
  EXPECT_NE(colourRowWith(s, "Datenbank gesch").find("\x1b[33mDatenbank geschützt!\x1b[37m"), std::string::npos)
      << colourRowWith(s, "Datenbank gesch");
  EXPECT_NE(colourRowWith(s, "nicht gespeichert").find("\x1b[31mGeänderte Datenbank nicht gespeichert!\x1b[37m"),
            std::string::npos)
      << colourRowWith(s, "nicht gespeichert");
  EXPECT_EQ(colourRowWith(s, "Anzahl der").find("\x1b[3"), std::string::npos) << colourRowWith(s, "Anzahl der");
  // A database without records: entering and saving offered, the record choices not.
  EXPECT_EQ(colourRowWith(s, "Datensatz eingeben").find("\x1b[90m"), std::string::npos);
  EXPECT_NE(colourRowWith(s, "Datensatz anzeigen").find("\x1b[90m"), std::string::npos);
  EXPECT_NE(colourRowWith(s, "Datensatz ändern").find("\x1b[90m"), std::string::npos);
  EXPECT_EQ(colourRowWith(s, "Datenbank speichern").find("\x1b[90m"), std::string::npos);

  // The line names come back on the record card, umlaut and all.
  s.type("1");
  ASSERT_TRUE(s.waitForRow(5, "Datensatzname")) << s.screen();
  EXPECT_EQ(s.row(8), cardLine("Straße", 6, "", 0));
  EXPECT_EQ(s.row(10), cardLine("Ort", 3, "", 0));
  EXPECT_EQ(s.row(12), cardLine("", 0, "", 0));
}

TEST(EndToEndCreate, EmptyNamesAndNoPasswordShowOnlyTheUnsavedNotice) {
  TmuxSession s;
  // 2 lines, 32 bytes a record: 9 600 / 32 - 1 = 299; 35 characters start at column 24 (23.5 to even).
  s.start("", {{"KARVENTO_MEMORY", "9600"}});
  createDatabase(s, 2, {}, "");
  EXPECT_EQ(s.row(8), "");
  EXPECT_EQ(s.row(9), blanks(21) + "Geänderte Datenbank nicht gespeichert!");
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 0 (max. 299)");
  EXPECT_EQ(s.screen().find("geschützt"), std::string::npos);
}

TEST(EndToEndCreate, TooLittleMemoryIsReportedAndAFewerLinesFit) {
  TmuxSession s;
  // 8 lines need 128 bytes a record: 2 672 bytes give 19, one short of the least.
  s.start("", {{"KARVENTO_MEMORY", "2672"}});
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("98");
  ASSERT_TRUE(s.waitForText("Fehlerursache: Zu wenig Speicher")) << s.screen();
  EXPECT_EQ(s.row(13), blanks(24) + "Fehlerursache: Zu wenig Speicher");
  EXPECT_EQ(s.row(25), blanks(23) + "Neue Eingabe <1>  Wiederholen <2>");
  s.type("1");  // the creation again, from its line count
  ASSERT_TRUE(s.waitForRow(13, "Anzahl der Datensatzzeilen <2-8>")) << s.screen();
  s.type("2");
  ASSERT_TRUE(s.waitForRow(5, "Benennung der Datensatzzeilen")) << s.screen();
  s.keys("Enter");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForRow(5, "Passwort: ")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  // 2 672 / 32 - 1 = 82.
  EXPECT_EQ(s.row(10), blanks(23) + "Anzahl der Datensätze: 0 (max. 82)");
}

TEST(EndToEndCreate, LineNamesAreEditedWithTheTerminalsKeys) {
  TmuxSession s;
  s.start("", {{"KARVENTO_MEMORY", "9600"}});
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("92");
  ASSERT_TRUE(s.waitForRow(5, "Benennung der Datensatzzeilen")) << s.screen();
  // "Strae", then "ß" put in front of the "e" in the insert mode.
  s.type("Strae");
  s.keys("Left");
  s.keys("IC");
  s.type("ß");
  ASSERT_TRUE(s.waitForRow(9, "Straße")) << s.screen();
  EXPECT_EQ(s.row(9), blanks(22) + "1. Zeile: Straße" + dots(19));
  EXPECT_EQ(cursorAt(s), "9,38");
  // Still inserting at the start; Backspace takes it away and leaves a dot at the end.
  s.keys("Home");
  s.type("X");
  ASSERT_TRUE(s.waitForRow(9, "XStraße")) << s.screen();
  s.keys("BSpace");
  s.keys("End");
  s.keys("BSpace");
  ASSERT_TRUE(s.waitForRow(9, "1. Zeile: Straß·")) << s.screen();
  EXPECT_EQ(s.row(9), blanks(22) + "1. Zeile: Straß" + dots(20));
  s.keys("Home");
  s.keys("DC");
  ASSERT_TRUE(s.waitForRow(9, "1. Zeile: traß·")) << s.screen();
  EXPECT_EQ(cursorAt(s), "9,33");
  s.keys("Enter");
  // Alt-X does nothing in a field, and a sign without any form in code page 437 is not taken.
  s.type("Ort日");
  s.keys("M-x");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForRow(5, "Passwort: ")) << s.screen();
  EXPECT_EQ(s.row(9), blanks(22) + "1. Zeile: traß" + dots(21));
  EXPECT_EQ(s.row(11), blanks(22) + "2. Zeile: Ort" + dots(22));
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.screen().find("KARVENTO-ENDE"), std::string::npos);
}
