#include <gtest/gtest.h>

#include "database_files.h"
#include "tmux_session.h"

namespace {

// Line names and records that would take over a terminal if their bytes reached it: a title,
// the normal screen, red, a shown cursor and its shape, a cleared screen, the line drawing set,
// an 8-bit CSI, a full reset, mouse reporting and the cursor keys' application mode.
const std::string hostileFile = std::string("\r\n1,2\r\n") +
                                "\x1b]0;BOESE\x07\r\n"
                                "\x1b[?1049l\x1b[31m\r\n"
                                "\x1b[?25h\x1b[5 q\r\n"
                                "A\x1b[2J\x1b[H\r\n"
                                "\x1b]2;TITEL\x1b\\\r\n"
                                "\x0e\x1b(0qqq\x0f\r\n"
                                "B\x9b" "31m\x07\r\n"
                                "\x1b" "c\r\n"
                                "\x1b[?1000h\x1b[?1h\r\n";

// What the terminal keeps of its own state while the program runs: none of it is the file's.
void expectTerminalUntouched(const TmuxSession& s, const std::string& title, const std::string& where) {
  EXPECT_EQ(s.display("#{pane_title}"), title) << where;
  EXPECT_EQ(s.display("#{alternate_on}"), "1") << where;
  EXPECT_EQ(s.display("#{cursor_flag}"), "0") << where;
  EXPECT_EQ(s.display("#{mouse_any_flag}"), "0") << where;
  EXPECT_EQ(s.display("#{keypad_cursor_flag}"), "0") << where;
  // Light grey on black only: no colour of the file's own.
  EXPECT_EQ(s.colours().find("\x1b[31m"), std::string::npos) << where << "\n" << s.colours();
  EXPECT_EQ(s.colours().find("\x1b[41m"), std::string::npos) << where;
}

}  // namespace

TEST(EndToEndHostileFile, ControlBytesShowAsGlyphsAndLeaveTheTerminalAlone) {
  TmuxSession s;
  s.writeFile("boese.kvt", hostileFile);
  s.start("boese");
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 2")) << s.screen();
  const std::string title = s.display("#{host}");
  expectTerminalUntouched(s, title, "main screen");

  // The selection screen lists the line names.
  s.type("2");
  ASSERT_TRUE(s.waitForText("Datensatzzeilennummer")) << s.screen();
  EXPECT_NE(s.screen().find("←]0;BOESE•"), std::string::npos) << s.screen();
  EXPECT_NE(s.screen().find("←[?1049l←[31m"), std::string::npos) << s.screen();
  expectTerminalUntouched(s, title, "selection screen");

  // Every record in turn, on its card.
  s.type("1");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("A←[2J←[H")) << s.screen();
  EXPECT_NE(s.row(8).find("←]0;BOESE•"), std::string::npos) << s.screen();
  EXPECT_NE(s.row(10).find("←]2;TITEL←\\"), std::string::npos) << s.screen();
  EXPECT_NE(s.row(12).find("←[?25h←[5 q"), std::string::npos) << s.screen();
  EXPECT_NE(s.row(12).find("♫←(0qqq☼"), std::string::npos) << s.screen();
  expectTerminalUntouched(s, title, "first card");

  s.type("2");
  ASSERT_TRUE(s.waitForText("B¢31m•")) << s.screen();
  EXPECT_NE(s.row(10).find("←c"), std::string::npos) << s.screen();
  EXPECT_NE(s.row(12).find("←[?1000h←[?1h"), std::string::npos) << s.screen();
  expectTerminalUntouched(s, title, "second card");
  // The row layout held: the title row and the hint are where they belong.
  EXPECT_NE(s.row(1).find("Datensatz anzeigen"), std::string::npos) << s.screen();
  EXPECT_NE(s.row(3).find("Zum Hauptmenü <ESC>"), std::string::npos) << s.screen();

  s.escape();
  ASSERT_TRUE(s.waitForText("Programmende <Alt-X>")) << s.screen();
  s.keys("M-x");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0")) << s.screen();
  EXPECT_EQ(s.display("#{pane_title}"), title);
  EXPECT_EQ(s.display("#{alternate_on}"), "0");
  EXPECT_EQ(s.display("#{cursor_flag}"), "1");
  EXPECT_EQ(s.display("#{mouse_any_flag}"), "0");
}

// File names come from the host: one with control bytes is listed as glyphs too.
TEST(EndToEndHostileFile, ControlBytesInAFileNameShowAsGlyphs) {
  TmuxSession s;
  s.writeFile("\x1b]0;NAME\x07.kvt", linesAB);
  s.writeFile("\x1b[31mrot\x1b[?1049l.kvt", linesAB);
  s.start();
  ASSERT_TRUE(s.waitForText("Programmende <Alt-X>")) << s.screen();
  const std::string title = s.display("#{host}");
  s.type("0");
  ASSERT_TRUE(s.waitForRow(1, "Datenbanken anzeigen")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("←]0;NAME•")) << s.screen();
  EXPECT_NE(s.screen().find("←[31mrot←[?1049l"), std::string::npos) << s.screen();
  expectTerminalUntouched(s, title, "listing");
}
