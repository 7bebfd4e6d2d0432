#include "ui/editor.h"

#include "ui/app.h"

std::string editField(App& app, int row, int column, int maxLength, std::string text, bool masked) {
  Console& con = app.console;
  const auto max = static_cast<std::size_t>(maxLength);
  std::size_t pos = 1;
  bool insertMode = false;

  auto place = [&] { setCursor(con, row, column + static_cast<int>(pos) - 1); };
  auto redraw = [&](bool trailingDot) {
    setColumn(con, column);
    writeText(con, masked ? std::string(text.size(), '*') : text);
    if (trailingDot) writeText(con, std::string(1, static_cast<char>(250)));
    place();
  };

  setCursor(con, row, column);
  setCursorVisible(con, true);
  setCursorShape(con, 6, 7);

  for (;;) {
    Key key = readKey(con);
    if (key.none) continue;
    if (key.extended) {
      switch (key.code) {
        case keys::del:
          if (pos <= max) {
            if (pos <= text.size()) text.erase(pos - 1, 1);
            redraw(true);
          }
          break;
        case keys::right:
          if (pos <= text.size()) {
            ++pos;
            place();
          }
          break;
        case keys::left:
          if (pos > 1) {
            --pos;
            place();
          }
          break;
        case keys::insert:
          insertMode = !insertMode;
          setCursorShape(con, insertMode ? 0 : 6, 7);
          break;
        case keys::end:
          pos = text.size() + 1;
          place();
          break;
        case keys::home:
          pos = 1;
          place();
          break;
        default:
          break;
      }
      continue;
    }
    switch (key.code) {
      case keys::backspace:
        if (pos > 1) {
          text.erase(pos - 2, 1);
          --pos;
          redraw(true);
        }
        break;
      case keys::enter:
        setCursorVisible(con, false);
        return text;
      case keys::escape:
        setCursorVisible(con, false);
        if (app.shell.escapeLevel > 1) {
          app.recovery.active = false;
        } else {
          closeAllFiles(app.disk);
        }
        backToMainMenu();
      default:
        if (key.code >= 32 && key.code <= 254 && pos <= max) {
          // Overwrite keeps the tail after the cursor cell, insert keeps it from the cursor cell;
          // either way the text is cut to the field.
          std::size_t tailFrom = insertMode ? pos - 1 : pos;
          std::string tail = tailFrom < text.size() ? text.substr(tailFrom, max - pos) : std::string{};
          text = text.substr(0, pos - 1) + static_cast<char>(key.code) + tail;
          ++pos;
          redraw(false);
        }
        break;
    }
  }
}
