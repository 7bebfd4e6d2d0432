/*
 * Drives editField with scripted keys and checks what it returns, what it draws and where it
 * leaves the cursor. For each case of a table, the test fills the screen with a pattern, draws the
 * field as a caller would, queues the keys and compares text, cursor and cells. The single tests
 * after it look at the cursor during the wait for a key, at ESC, and at a field next to the
 * screen's edge. Keys are queued before the call, because editField comes back only on Enter or by
 * an exception.
 */
#include "ui/editor.h"

#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"
#include "ui/frame.h"

namespace {

// The cases' images and cursor columns are written for this position: row 12 gets the letter 'A' +
// 11 = 'L' from fillPattern, and a cursor on the first cell stands in column 10.
constexpr int fieldRow = 12;
constexpr int fieldColumn = 10;

// Keys written as text: plain characters (UTF-8), "{Name}" for a key, "{n}" for a character code.
void scriptKeys(TestProgram& t, std::string_view keysText) {
  std::size_t i = 0;
  while (i < keysText.size()) {
    if (keysText[i] != '{') {
      // Plain characters up to the next brace, or to the end of the text, go to the script in one
      // piece.
      std::size_t next = keysText.find('{', i);
      std::size_t n = (next == std::string_view::npos ? keysText.size() : next) - i;
      t.type(keysText.substr(i, n));
      i += n;
      continue;
    }
    std::size_t close = keysText.find('}', i);
    std::string name(keysText.substr(i + 1, close - i - 1));
    i = close + 1;
    // Names are tried first, and what matches none must be a decimal number, since std::stoi
    // throws on other text. "{132}" becomes the plain key with code 132, which the field shows as
    // ä.
    if (name == "Enter") t.enter();
    else if (name == "Esc") t.esc();
    else if (name == "Bs") t.key(keys::backspace);
    else if (name == "Tab") t.key(keys::tab);
    else if (name == "Del") t.ext(keys::del);
    else if (name == "Ins") t.ext(keys::insert);
    else if (name == "Left") t.ext(keys::left);
    else if (name == "Right") t.ext(keys::right);
    else if (name == "Home") t.ext(keys::home);
    else if (name == "End") t.ext(keys::end);
    else if (name == "Up") t.ext(keys::up);
    else if (name == "PgDn") t.ext(keys::pageDown);
    else if (name == "F1") t.ext(keys::f1);
    else if (name == "AltX") t.ext(keys::altX);
    else if (name == "Empty") t.script.emplace_back(Key::empty());
    else t.key(static_cast<std::uint8_t>(std::stoi(name)));
  }
}

// Every row carries its own letter, so a write anywhere off the field shows.
void fillPattern(TestProgram& t) {
  for (int r = 1; r <= screenRows; ++r) {
    setCursor(t.app.console, r, 1);
    writeText(t.app.console, std::string(screenColumns, static_cast<char>('A' + r - 1)));
  }
}

// Screen cells of a UTF-8 text: one per character.
std::size_t cellsOf(std::string_view utf8) {
  // Counts the bytes that do not continue a character (10xxxxxx in UTF-8). "abc··L" has 8 bytes
  // but 6 cells, because each dot takes two bytes.
  std::size_t n = 0;
  for (char ch : utf8) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

// Expects code page 437 text, where a byte is a cell; UTF-8 would give ä two asterisks.
std::string displayOf(const std::string& text, bool masked) {
  return masked ? std::string(text.size(), '*') : text;
}

struct EditCase {
  const char* name;
  int maxLength;
  const char* initial;  // UTF-8
  bool masked;
  // Enter has to come last and only once, since the test also checks that the script is empty
  // after the call.
  const char* keys;
  // In InsertAtMaximumDropsLast, x is typed at position 1 of 3: the tail is substr(0, 2) = "ab",
  // so the text becomes "xab" and the c is lost. Overwriting starts the tail one cell later, so x
  // at position 2 of "abcde" gives "axcde" at the same length.
  const char* text;    // returned, UTF-8
  // The field's column + position - 1. Five characters typed into a field of 5 leave position 6,
  // so column 15, one cell right of the field.
  int cursorColumn;    // where the cursor stands on Enter
  // An L at the end proves that the dot written after Del or Backspace stayed inside the field.
  const char* image;   // the field row from the field's first cell, UTF-8
  // Enter hides the cursor but does not reset its shape, so a case that ends in insert mode
  // expects the block.
  CursorShape shape;   // the shape the call leaves
};

// The case as a failure shows it, in place of its bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name << ": \"" << c.initial << "\" in " << c.maxLength << (c.masked ? " masked" : "") << ", keys "
      << c.keys;
}

class EditorKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditorKeys, TextCursorAndRow) {
  const EditCase& c = GetParam();
  TestProgram t;
  t.app.shell.mode = RunMode::operation;
  fillPattern(t);
  // The field counts bytes as cells, so the text is converted before its size is used.
  const std::string initial = cp437(c.initial);
  // The caller's drawing of the field.
  writeAt(t.app.console, fieldRow, fieldColumn, displayOf(initial, c.masked));
  // Continues where writeAt left the cursor: two dots after "abc" in a field of 5, none after an
  // over-long text.
  writeText(t.app.console, dotsAfter(initial.size(), static_cast<std::size_t>(c.maxLength)));
  // A copy, taken once the field is drawn, so that only what editField itself changes counts as a
  // difference.
  const Screen before = t.app.console.screen;
  scriptKeys(t, c.keys);

  std::string result = editField(t.app.console, t.app.shell, fieldRow, fieldColumn, c.maxLength, initial, c.masked);

  EXPECT_EQ(utf8FromCp437(result), c.text);
  EXPECT_TRUE(t.script.empty()) << "Enter must end the call";
  const Screen& s = t.app.console.screen;
  EXPECT_EQ(s.row, fieldRow);
  EXPECT_EQ(s.column, c.cursorColumn);
  EXPECT_FALSE(s.cursorVisible);
  EXPECT_EQ(s.cursorShape, c.shape);
  // Cells, not bytes, because the image is UTF-8 and the screen is read by columns.
  const std::size_t imageCells = cellsOf(c.image);
  EXPECT_EQ(t.text(fieldRow, fieldColumn, imageCells), c.image);
  for (int r = 1; r <= screenRows; ++r) {
    if (r != fieldRow) {
      EXPECT_EQ(s.cells[r - 1], before.cells[r - 1]) << "row " << r << " was touched";
    }
  }
  for (int col = 1; col < fieldColumn; ++col) EXPECT_EQ(cellAt(s, fieldRow, col), cellAt(before, fieldRow, col));
  // Beyond the image the row keeps the pattern unless an over-long text stood there.
  const int afterImage = fieldColumn + static_cast<int>(imageCells);
  // In OverLongCutByTyping "axc" is written over "abcdef" with no dot behind it, so "def" still
  // stands in columns 13 to 15, where the pattern would be expected.
  if (initial.size() <= static_cast<std::size_t>(c.maxLength)) {
    for (int col = afterImage; col <= screenColumns; ++col) EXPECT_EQ(cellAt(s, fieldRow, col).ch, 'A' + fieldRow - 1);
  }
}

// The underline stands for setCursorShape(con, 6, 7), which editField asks for at its start and on
// leaving insert mode; the block stands for (0, 7) in insert mode.
constexpr CursorShape under = CursorShape::underline;
constexpr CursorShape block = CursorShape::block;

// Field at row 12, column 10; the image includes the cell right of the field where it matters
// ("L" is the pattern of row 12).
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorKeys,
    ::testing::Values(
        EditCase{"EnterFirstKeepsText", 5, "abc", false, "{Enter}", "abc", 10, "abc··L", under},
        EditCase{"EnterFirstEmpty", 5, "", false, "{Enter}", "", 10, "·····L", under},
        EditCase{"OverwriteReplaces", 5, "abc", false, "x{Enter}", "xbc", 11, "xbc··", under},
        EditCase{"OverwriteAppends", 5, "abc", false, "{End}x{Enter}", "abcx", 14, "abcx·", under},
        EditCase{"InsertGrows", 5, "abc", false, "{Ins}x{Enter}", "xabc", 11, "xabc·", block},
        EditCase{"InsertAtMaximumDropsLast", 3, "abc", false, "{Ins}x{Enter}", "xab", 11, "xabL", block},
        EditCase{"InsertInsideFullText", 5, "abcde", false, "{Right}{Ins}x{Enter}", "axbcd", 12, "axbcdL", block},
        EditCase{"OverwriteFullTextStaysFull", 5, "abcde", false, "{Right}x{Enter}", "axcde", 12, "axcdeL", under},
        EditCase{"TypingIntoLastCell", 5, "", false, "abcdefg{Enter}", "abcde", 15, "abcdeL", under},
        EditCase{"BackspaceAfterLastCell", 5, "", false, "abcdef{Bs}{Enter}", "abcd", 14, "abcd·L", under},
        EditCase{"InsertPastLastCellIgnored", 5, "abcd", false, "{Ins}{End}xy{Enter}", "abcdx", 15, "abcdxL", block},
        EditCase{"BackspaceLeavesDot", 5, "abc", false, "{End}{Bs}{Enter}", "ab", 12, "ab···L", under},
        EditCase{"BackspaceInside", 5, "abc", false, "{Right}{Right}{Bs}{Enter}", "ac", 11, "ac···L", under},
        EditCase{"BackspaceAtStartNothing", 5, "abc", false, "{Bs}{Enter}", "abc", 10, "abc··L", under},
        EditCase{"DelInside", 5, "abc", false, "{Right}{Del}{Enter}", "ac", 11, "ac···L", under},
        EditCase{"DelOnFullTextLeavesDot", 5, "abcde", false, "{Del}{Enter}", "bcde", 10, "bcde·L", under},
        EditCase{"DelBeyondMaximumIgnored", 5, "abcde", false, "{End}{Del}{Enter}", "abcde", 15, "abcdeL", under},
        EditCase{"RightStopsAfterText", 5, "abc", false, "{Right}{Right}{Right}{Right}{Right}{Enter}", "abc", 13,
                 "abc··L", under},
        EditCase{"RightOnFullTextToCellBeyond", 5, "abcde", false, "{Right}{Right}{Right}{Right}{Right}{Right}x{Enter}",
                 "abcde", 15, "abcdeL", under},
        EditCase{"EndThenHome", 5, "abc", false, "{End}{Home}x{Enter}", "xbc", 11, "xbc··", under},
        EditCase{"LeftStopsAtFirst", 5, "abc", false, "{Left}{Left}x{Enter}", "xbc", 11, "xbc··", under},
        EditCase{"LeftFromEnd", 5, "abc", false, "{End}{Left}x{Enter}", "abx", 13, "abx··", under},
        EditCase{"BackspaceBehindCursorKey", 5, "abc", false, "{End}{Left}{Bs}{Enter}", "ac", 11, "ac···L", under},
        EditCase{"InsTwiceIsOverwrite", 5, "abc", false, "{Ins}{Ins}x{Enter}", "xbc", 11, "xbc··", under},
        EditCase{"MaskedShowsAsterisks", 8, "", true, "geh{Enter}", "geh", 13, "***·····L", under},
        EditCase{"MaskedBackspace", 8, "", true, "geh{Bs}{Enter}", "ge", 12, "**······L", under},
        EditCase{"MaskedInitial", 8, "ab", true, "{End}c{Enter}", "abc", 13, "***·····L", under},
        EditCase{"UmlautsAccepted", 5, "", false, "äß{132}{225}{Enter}", "äßäß", 14, "äßäß·L", under},
        EditCase{"HighCodesAccepted", 5, "", false, "{127}{254}{Enter}", "⌂■", 12, "⌂■···L", under},
        EditCase{"IgnoredKeys", 5, "ab", false, "{255}{Tab}{1}{0}{AltX}{F1}{Up}{PgDn}{Empty}{Enter}", "ab", 10,
                 "ab···L", under},
        EditCase{"OverLongStaysWhole", 3, "abcdef", false, "{Enter}", "abcdef", 10, "abcdef", under},
        EditCase{"OverLongTypingBeyondIgnored", 3, "abcdef", false, "{End}x{Right}{Right}{Right}y{Enter}", "abcdef", 16,
                 "abcdef", under},
        EditCase{"OverLongCutByTyping", 3, "abcdef", false, "{Right}x{Enter}", "axc", 12, "axc", under},
        EditCase{"OverLongInsertCut", 3, "abcdef", false, "{Ins}x{Enter}", "xab", 11, "xab", block},
        EditCase{"OverLongDelShortensByOne", 3, "abcdef", false, "{Del}{Enter}", "bcdef", 10, "bcdef·", under},
        EditCase{"OverLongBackspaceShortensByOne", 3, "abcdef", false, "{End}{Bs}{Enter}", "abcde", 15, "abcde·",
                 under}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// After End the position is 4, still within the maximum of 5, so Del redraws although there is
// nothing to erase. The dot behind "abc" then replaces the X.
TEST(Editor, DelAtTextEndWritesDotUnderCursor) {
  TestProgram t;
  t.app.shell.mode = RunMode::operation;
  // A cell the caller left in a stale state shows that Del writes the dot.
  writeAt(t.app.console, fieldRow, fieldColumn, cp437("abcX·"));
  scriptKeys(t, "{End}{Del}{Enter}");
  EXPECT_EQ(editField(t.app.console, t.app.shell, fieldRow, fieldColumn, 5, "abc", false), "abc");
  EXPECT_EQ(t.text(fieldRow, fieldColumn, 5), "abc··");
  // Position 4 is column 10 + 4 - 1 = 13; Del leaves the cursor where it was.
  EXPECT_EQ(t.app.console.screen.column, fieldColumn + 3);
}

TEST(Editor, CursorShownWithUnderlineWhileEditing) {
  TestProgram t;
  t.app.shell.mode = RunMode::operation;
  t.app.console.screen.cursorShape = CursorShape::block;  // left by an earlier call
  // A reference, so that the checks below see the screen as it is when they run.
  const Screen& s = t.app.console.screen;
  // The checks are queued among the keys and so run while editField is still waiting. The cursor
  // starts on the first cell, not behind the text.
  t.then([&] {
     EXPECT_TRUE(s.cursorVisible);
     EXPECT_EQ(s.cursorShape, CursorShape::underline);
     EXPECT_EQ(s.row, 8);
     EXPECT_EQ(s.column, 29);
   })
      .ext(keys::insert)
      .then([&] {
        EXPECT_TRUE(s.cursorVisible);
        EXPECT_EQ(s.cursorShape, CursorShape::block);
      })
      .enter();
  EXPECT_EQ(editField(t.app.console, t.app.shell, 8, 29, 50, "abc", false), "abc");
  EXPECT_FALSE(s.cursorVisible);
  EXPECT_EQ(s.cursorShape, CursorShape::block);

  // The next call starts in overwrite mode whatever the last one ended in.
  t.then([&] { EXPECT_EQ(s.cursorShape, CursorShape::underline); }).type("x").enter();
  // Overwriting replaces the a; had insert mode been kept, the result would be "xabc".
  EXPECT_EQ(editField(t.app.console, t.app.shell, 8, 29, 50, "abc", false), "xbc");
}

// ESC has to leave by the exception both in a plain operation and while the recovery asks for a
// password. What was typed before it is lost with the call.
TEST(Editor, EscAbandonsAtEveryLevel) {
  for (RunMode mode : {RunMode::operation, RunMode::unlock}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TestProgram t;
    t.app.shell.mode = mode;
    t.type("typed").esc().type("never read");
    // Tells a thrown exit from a normal return, which would otherwise pass unnoticed.
    bool left = false;
    try {
      // The same place, length and masking as in enterPassword.
      editField(t.app.console, t.app.shell, 13, 36, 19, "", true);
    } catch (const LeaveOperation& leave) {
      left = true;
      EXPECT_FALSE(leave.restart);
    }
    EXPECT_TRUE(left);
    // The cursor must be hidden before escapeToMainMenu, which does not return.
    EXPECT_FALSE(t.app.console.screen.cursorVisible);
    // "never read" has 10 characters, so all of them must still be in the script.
    EXPECT_EQ(t.takeUnread(), 10u) << "nothing after ESC is read";
  }
}

TEST(Editor, FieldAtRightEdgeOfScreen) {
  TestProgram t;
  t.app.shell.mode = RunMode::operation;
  // Column + maximum length is 80: the cursor may stand in column 80, right of the field.
  writeAt(t.app.console, 5, 76, dotsAfter(0, 4));
  scriptKeys(t, "wxyz!{Bs}{Enter}");
  // After "wxyz" the position is 5 and the cursor in column 80. The ! is refused because 5 is
  // beyond the maximum of 4, and Backspace then takes the z and goes back to column 79.
  EXPECT_EQ(editField(t.app.console, t.app.shell, 5, 76, 4, "", false), "wxy");
  // The fifth cell is column 80, which must stay blank: the dot goes to column 79.
  EXPECT_EQ(t.text(5, 76, 5), "wxy· ");
  EXPECT_EQ(t.app.console.screen.column, 79);
}

}  // namespace
