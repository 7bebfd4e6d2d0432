// Names and text from a modern system: characters that code page 437 does not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "database_files.h"
#include "database_steps.h"
#include "tmux_session.h"

TEST(EndToEndNames, ForeignNamesAreListedApartAndNoSaveReachesThem) {
  TmuxSession s;
  s.writeFile("€uro.kvt", meierInBonn);
  s.writeFile("日本.kvt", meierInBonn);
  s.writeFile("ód.kvt", meierInBonn);
  s.start();
  createDatabase(s, 2, {"Name", "Ort"}, "");
  saveAs(s, "uro");
  EXPECT_EQ(s.readFile("€uro.kvt"), meierInBonn);
  EXPECT_EQ(s.readFile("uro.kvt"), "\r\n-1,1\r\nName\r\nOrt\r\n");

  s.type("0");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: *")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForRow(25, "Neue Eingabe <1>")) << s.screen();
  EXPECT_EQ(s.row(8), listedRow("??.kvt", 6));
  EXPECT_EQ(s.row(9), listedRow("?uro.kvt", 8));
  EXPECT_EQ(s.row(10), listedRow("uro.kvt", 7));
  EXPECT_EQ(s.row(11), listedRow("ód.kvt", 6));
  // Drawn like a choice that is not available (dark grey); the real name in light grey.
  EXPECT_NE(colourRowWith(s, "?uro.kvt").find("\x1b[90m?uro.kvt"), std::string::npos) << colourRowWith(s, "?uro.kvt");
  EXPECT_EQ(colourRowWith(s, "ód.kvt").find("\x1b[90mód"), std::string::npos);

  // Neither the mark nor the name without the foreign character loads it.
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("6");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: uro")) << s.screen();
  for (int i = 0; i < 3; ++i) s.keys("BSpace");
  s.type("?uro");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Fehlerursache: Datenbank nicht gefunden")) << s.screen();
}

TEST(EndToEndNames, TheCommandLineNameIsUtf8) {
  TmuxSession s;
  s.writeFile("Köln.kvt", meierInBonn);
  s.start("Köln");
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 1")) << s.screen();
  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  EXPECT_EQ(s.row(15), blanks(22) + "Dateiname: Köln" + dots(20));
}

TEST(EndToEndNames, TypedTextIsComposedAndTakesItsClosestLetters) {
  TmuxSession s;
  s.start();
  createDatabase(s, 2, {"Name", "Ort"}, "");
  s.type("1");
  ASSERT_TRUE(s.waitForRow(5, "Datensatzname")) << s.screen();
  s.type("Łukasz Wałęsa Mu\xcc\x88ller");
  ASSERT_TRUE(s.waitForRow(8, "Lukasz Walesa Müller")) << s.screen();
}

TEST(EndToEndNames, ALongDirectoryLineLeavesNothingBehind) {
  TmuxSession s;
  const std::string part = "ORDNER-MIT-LANGEM-NAME";  // 22 characters: with "\*" the field is full
  std::filesystem::create_directories(s.dir / part / part / part / part);
  s.start();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  // Each visit of the listing goes one directory down: the mask typed over the offered "*".
  std::string directory = "C:\\";
  for (int level = 0; level < 4; ++level) {
    s.type("0");
    ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
    s.type(part + "\\*");
    s.keys("Enter");
    ASSERT_TRUE(s.waitForRow(25, "Neue Eingabe <1>")) << s.screen();
    // The listing's rows keep to their columns, also the row of the directory line.
    EXPECT_EQ(s.row(13), listedRow("", 0)) << level;
    s.escape();
    ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
    directory += (level > 0 ? "\\" : "") + part;
  }
  const std::string line = "Verzeichnis: " + directory;
  ASSERT_GT(line.size(), 78u);
  s.type("6");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  // Cut at its front, in columns 2 to 78: the current directory stays in sight.
  EXPECT_EQ(s.row(13), " Verzeichnis: ..." + line.substr(line.size() - 61));
  s.type("FEHLT");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Fehlerursache: Datenbank nicht gefunden")) << s.screen();
  EXPECT_EQ(s.row(13), blanks(20) + "Fehlerursache: Datenbank nicht gefunden");
}
