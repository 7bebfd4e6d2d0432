#pragma once
// Steps a person takes again and again at the terminal: creating a database, entering records,
// saving and loading under a name. Each step waits for the screen it leads to.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "database_files.h"
#include "dots.h"
#include "tmux_session.h"

const std::string mainScreenMark = "Programmende <Alt-X>";

inline std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A name row of the listing: the name from column 34, filled with middle dots to 12 columns;
// length counts its characters (a name in UTF-8 may have more bytes).
inline std::string listedRow(const std::string& name, int length) { return blanks(33) + name + dots(12 - length); }

// A screen row from a column on (1-based), counted in characters, not UTF-8 bytes.
inline std::string fromColumn(const std::string& row, int column) {
  std::size_t at = 0;
  for (int c = 1; c < column && at < row.size(); ++c) {
    ++at;
    while (at < row.size() && (static_cast<unsigned char>(row[at]) & 0xC0) == 0x80) ++at;
  }
  return row.substr(at);
}

// The row of the colour capture that shows a text, with the SGR codes the terminal got.
inline std::string colourRowWith(const TmuxSession& s, const std::string& text) {
  std::istringstream in(s.colours());
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) return line;
  }
  return {};
}

// A card line as the record screens draw it: the name in 25 columns, ": ", the text in 50.
inline std::string cardLine(const std::string& name, int nameLength, const std::string& text, int textLength) {
  return " " + name + dots(25 - nameLength) + ": " + text + dots(50 - textLength);
}

// The cursor as a person sees it, 1-based "row,column".
inline std::string cursorAt(const TmuxSession& s) {
  std::string x = s.display("#{cursor_x}");
  std::string y = s.display("#{cursor_y}");
  return std::to_string(std::stoi(y) + 1) + "," + std::to_string(std::stoi(x) + 1);
}

// Menu 9 from the main screen: the line count, every line name, the password; back at the
// main screen. Names beyond the given ones are left empty.
inline void createDatabase(const TmuxSession& s, int lineCount, const std::vector<std::string>& names,
                           const std::string& password) {
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("9");
  ASSERT_TRUE(s.waitForRow(13, "Anzahl der Datensatzzeilen <2-8>")) << s.screen();
  s.type(std::to_string(lineCount));
  ASSERT_TRUE(s.waitForRow(5, "Benennung der Datensatzzeilen")) << s.screen();
  for (int i = 0; i < lineCount; ++i) {
    if (static_cast<std::size_t>(i) < names.size()) s.type(names[static_cast<std::size_t>(i)]);
    s.keys("Enter");
  }
  ASSERT_TRUE(s.waitForRow(5, "Passwort: ")) << s.screen();
  s.type(password);
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
}

// Menu 1 from the main screen: each record's lines in turn (keys queue up in order, so the
// cards need not be awaited), then ESC on the next empty card.
inline void enterRecords(const TmuxSession& s, const std::vector<std::vector<std::string>>& records) {
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("1");
  ASSERT_TRUE(s.waitForRow(5, "Datensatzname")) << s.screen();
  for (const auto& lines : records) {
    for (const auto& line : lines) {
      s.type(line);
      s.keys("Enter");
    }
  }
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
}

// Menu 8 from the main screen, under a name typed into an empty dialog field.
inline void saveAs(const TmuxSession& s, const std::string& name) {
  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: ")) << s.screen();
  s.type(name);
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
}

// Menu 8 from the main screen, Enter on the name the dialog offers.
inline void saveUnderTheOfferedName(const TmuxSession& s, const std::string& offered) {
  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: " + offered)) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
}

// From the main menu: the first record on its card (show, line 1, every record).
inline void showFirstRecord(const TmuxSession& s) {
  s.type("21");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Neue Suche <1>  Weitersuchen <2>")) << s.screen();
}
