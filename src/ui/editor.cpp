#include "ui/editor.h"

#include "core/field_limits.h"
#include "ui/app.h"
#include "ui/frame.h"

namespace {

// One field being edited: its text, and the cell the cursor stands on (1 = the first; one past
// the text at most).
struct Field {
  Console& con;
  int row;
  int column;
  std::size_t max;
  bool masked;
  std::string text;
  std::size_t pos = 1;
  bool insertMode = false;
};

void place(Field& f) { setCursor(f.con, f.row, f.column + static_cast<int>(f.pos) - 1); }

// A dot behind the text covers the cell a shortened text has given up.
void redraw(Field& f, bool trailingDot) {
  setColumn(f.con, f.column);
  writeText(f.con, f.masked ? std::string(f.text.size(), '*') : f.text);
  if (trailingDot) writeText(f.con, std::string(1, static_cast<char>(250)));
  place(f);
}

// Right, Left, End, Home. False for any other key.
bool moveCursor(Field& f, Key key) {
  if (!key.extended) return false;
  switch (key.code) {
    case keys::right:
      if (f.pos > f.text.size()) return true;
      ++f.pos;
      break;
    case keys::left:
      if (f.pos == 1) return true;
      --f.pos;
      break;
    case keys::end:
      f.pos = f.text.size() + 1;
      break;
    case keys::home:
      f.pos = 1;
      break;
    default:
      return false;
  }
  place(f);
  return true;
}

// Del, Backspace and Insert. False for any other key.
bool changeText(Field& f, Key key) {
  if (key.extended && key.code == keys::del) {
    if (f.pos <= f.max) {
      if (f.pos <= f.text.size()) f.text.erase(f.pos - 1, 1);
      redraw(f, true);
    }
    return true;
  }
  if (key.extended && key.code == keys::insert) {
    f.insertMode = !f.insertMode;
    setCursorShape(f.con, f.insertMode ? 0 : 6, 7);
    return true;
  }
  if (!key.extended && key.code == keys::backspace) {
    if (f.pos > 1) {
      f.text.erase(f.pos - 2, 1);
      --f.pos;
      redraw(f, true);
    }
    return true;
  }
  return false;
}

// A printable code at the cursor. Overwrite keeps the tail after the cursor cell, insert keeps it
// from the cursor cell; either way the text is cut to the field.
void typeCharacter(Field& f, std::uint8_t code) {
  if (code < 32 || code > 254 || f.pos > f.max) return;
  const std::size_t tailFrom = f.insertMode ? f.pos - 1 : f.pos;
  std::string tail = tailFrom < f.text.size() ? f.text.substr(tailFrom, f.max - f.pos) : std::string{};
  f.text = f.text.substr(0, f.pos - 1) + static_cast<char>(code) + tail;
  ++f.pos;
  redraw(f, false);
}

}  // namespace

std::string editField(Console& con, Shell& shell, int row, int column, int maxLength, std::string text, bool masked) {
  Field f{con, row, column, static_cast<std::size_t>(maxLength), masked, std::move(text)};
  setCursor(f.con, row, column);
  setCursorVisible(f.con, true);
  setCursorShape(f.con, 6, 7);
  for (;;) {
    const Key key = readKey(f.con);
    if (key.none) continue;
    if (!key.extended && key.code == keys::enter) {
      setCursorVisible(f.con, false);
      return f.text;
    }
    if (!key.extended && key.code == keys::escape) {
      setCursorVisible(f.con, false);
      escapeToMainMenu(shell);
    }
    if (moveCursor(f, key) || changeText(f, key) || key.extended) continue;
    typeCharacter(f, key.code);
  }
}

std::string enterPassword(Console& con, Shell& shell) {
  setCursor(con, 13, 26);
  writeText(con, "Passwort: " + std::string(dotsAfter(0, maxPasswordLength)));
  endLine(con);
  return editField(con, shell, 13, 36, static_cast<int>(maxPasswordLength), "", true);
}
