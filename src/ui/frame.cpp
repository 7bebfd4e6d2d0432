#include "ui/frame.h"

#include <cstdint>

#include "platform/codepage.h"
#include "ui/app.h"
#include "ui/words.h"

int readChoice(App& app, char low, char high, KeyWatch watch) {
  auto& sh = app.shell;
  for (;;) {
    const bool altXEnds = sh.mode == RunMode::menu;
    app.console.altXEnds = altXEnds;
    Key key = readKey(app.console);
    app.console.altXEnds = false;
    if (key.extended && key.code == keys::altX && altXEnds) {
      clearScreen(app.console);
      throw EndProgram{};
    }
    if (!key.extended && !key.none && key.code == keys::escape && sh.mode != RunMode::menu) escapeToMainMenu(app);
    if (watch != nullptr) watch(app, key);
    if (key.none || key.extended) continue;
    if (key.code >= static_cast<unsigned char>(low) && key.code <= static_cast<unsigned char>(high)) {
      return static_cast<int>(key.code) - '0';
    }
  }
}

void writeTitle(App& app, int column, std::string_view title) {
  setCursor(app.console, 1, 1);
  tabTo(app.console, column);
  writeText(app.console, title);
  endLine(app.console);
}

void showFrame(App& app) {
  setCursor(app.console, 3, 31);
  writeText(app.console, cp437("Zum Hauptmenü <ESC>"));
  endLine(app.console);
}

void clearWorkArea(App& app) {
  for (int row = 3; row <= 25; ++row) {
    setCursor(app.console, row, 2);
    writeBlanks(app.console, 77);
  }
}

void writeAt(App& app, int row, int column, std::string_view text) {
  setCursor(app.console, row, column);
  writeText(app.console, text);
}

int centredColumn(std::size_t length) { return static_cast<int>((82 - static_cast<std::int64_t>(length)) / 2); }

std::string_view dotsAfter(const App&, std::size_t textLength, std::size_t width) {
  if (textLength >= width) return {};
  return fillDots.substr(fillDots.size() - (width - textLength));
}
