// The one place that speaks curses (with terminfo_entry.cpp, which reads the terminal database
// before curses starts). ncurses draws and works out what changed; the keys are read as raw
// bytes and decoded by KeyDecoder, so that they mean the same whatever terminfo says about the
// terminal.
#include "terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>

#include "platform/message.h"
#include "platform/translate.h"
#include "terminal/glyph_forms.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_modes.h"
#include "terminal/terminal_render.h"
#include "terminal/terminal_signals.h"
#include "terminal/terminfo_entry.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

// How a code page 437 byte is drawn: a character of the terminal's set, or with the alternate
// character set's attribute the letter that names one of its glyphs.
struct Glyph {
  wchar_t ch = L' ';
  attr_t attrs = A_NORMAL;
};

struct TerminalState {
  bool active = false;
  SCREEN* screen = nullptr;
  KeyDecoder decoder;
  int colours = 0;  // 0: the terminal has none
  bool canDim = false;  // the terminal has a dim attribute (used only without colours)
  // Colour pairs by curses foreground and background, made when first needed; 0: not yet.
  std::array<std::array<short, 8>, 16> pairs{};
  int nextPair = 1;
  GlyphForms forms;
  std::array<Glyph, 256> glyphs{};
  bool knowsCursorStyle = false;
  int cursorStyleSent = -1;  // the CursorShape last sent, -1: none yet
  std::optional<int> cursorStyleFound;  // the style the terminal had, where it said
  bool xtermModes = false;  // xterm's modes were saved and are given back at the end
  std::string typedAhead;   // keys that came among the answers at start
  int rows = 0;
  int columns = 0;
  bool sizeChanged = true;
};

TerminalState term;

std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void writeAll(const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(STDOUT_FILENO, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

std::string codeset() {
  const char* set = nl_langinfo(CODESET);
  return set != nullptr ? set : "";
}

// Set and not empty, as every setting of ours: an empty one counts as unset.
bool noColourWanted() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

const char* capability(const char* name) {
  char* s = tigetstr(name);
  return (s == nullptr || s == reinterpret_cast<char*>(-1)) ? nullptr : s;
}

// DECSCUSR where the terminal is known to take it: terminfo says so (Ss), or it is one of
// the xterm-like terminals or tmux, whose entries often leave it out.
bool terminalKnowsCursorStyle(const char* name, const TerminfoEntry& entry) {
  if (entry.setsCursorStyle || std::getenv("TMUX") != nullptr) return true;
  if (name == nullptr) return false;
  for (const char* prefix : {"xterm", "tmux", "rxvt-unicode", "alacritty", "foot", "kitty", "wezterm",
                             "st-", "vte", "gnome", "konsole", "contour"}) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

bool terminalHasAlternate(char letter) {
  return letter != 0 && (NCURSES_ACS(letter) & A_ALTCHARSET) != 0;
}

// Every byte one cell: a glyph the locale cannot show in one would shift the rest of the row.
void prepareGlyphs() {
  for (std::size_t b = 0; b < 256; ++b) {
    const auto own = static_cast<wchar_t>(term.forms.own[b]);
    Glyph& g = term.glyphs[b];
    if (own != 0 && ::wcwidth(own) == 1) {
      g = {own, A_NORMAL};
    } else if (terminalHasAlternate(term.forms.alternate[b])) {
      g = {static_cast<wchar_t>(term.forms.alternate[b]), A_ALTCHARSET};
    } else {
      g = {static_cast<wchar_t>(term.forms.plain[b]), A_NORMAL};
    }
  }
}

short pairFor(int foreground, int background) {
  // Pair 0 is white on black as curses sets it up, and curses falls back to it after every
  // update. Light grey on black, most of every screen, drawn as pair 0 costs no colour
  // sequences: a typed character is then the character alone.
  if (foreground == COLOR_WHITE && background == COLOR_BLACK) return 0;
  short& pair = term.pairs[static_cast<std::size_t>(foreground)][static_cast<std::size_t>(background)];
  if (pair == 0 && term.nextPair < COLOR_PAIRS && term.nextPair <= SHRT_MAX) {
    init_pair(static_cast<short>(term.nextPair), static_cast<short>(foreground), static_cast<short>(background));
    pair = static_cast<short>(term.nextPair++);
  }
  return pair;  // 0 (the terminal's own colours) once the pairs are used up
}

void drawCell(int row, int column, const Cell& cell) {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (term.colours > 0) {
    TerminalColour fg = terminalForeground(cell.fg, term.colours);
    if (fg.bold) attrs |= A_BOLD;
    pair = pairFor(fg.colour, terminalBackground(cell.bg));
  } else {
    MonochromeLook look = monochromeLook(cell.fg, cell.bg, term.canDim);
    if (look.bold) attrs |= A_BOLD;
    if (look.dim) attrs |= A_DIM;
    if (look.underline) attrs |= A_UNDERLINE;
    if (look.reverse) attrs |= A_REVERSE;
  }
  const Glyph& glyph = term.glyphs[cell.ch];
  wchar_t text[2] = {glyph.ch, L'\0'};
  cchar_t c;
  setcchar(&c, text, attrs | glyph.attrs, pair, nullptr);
  mvadd_wch(row, column, &c);
}

void sendCursorStyle(CursorShape shape) {
  int style = static_cast<int>(shape);
  if (!term.knowsCursorStyle || style == term.cursorStyleSent) return;
  const char* sequence = shape == CursorShape::block ? "\033[2 q" : "\033[4 q";
  // After refresh, so that it does not land inside curses' own output.
  writeAll(sequence, std::strlen(sequence));
  term.cursorStyleSent = style;
}

void drawScreen(const Console& console) {
  const Screen& s = console.screen;
  if (term.sizeChanged) {
    erase();
    clearok(curscr, TRUE);
    term.sizeChanged = false;
  }
  if (!screenFits(term.rows, term.columns)) {
    erase();
    auto lines = tooSmallNotice(term.rows, term.columns, console.altXEnds);
    for (std::size_t i = 0; i < lines.size(); ++i) mvaddnstr(static_cast<int>(i), 0, lines[i].c_str(), term.columns);
    curs_set(0);
    refresh();
    return;
  }
  for (int r = 0; r < screenRows; ++r) {
    for (int c = 0; c < screenColumns; ++c) {
      drawCell(r, c, s.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    }
  }
  if (s.cursorVisible) {
    // The cursor may stand behind a text that filled the row.
    move(std::clamp(s.row, 1, screenRows) - 1, std::clamp(s.column, 1, screenColumns) - 1);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
  if (s.cursorVisible) sendCursorStyle(s.cursorShape);
}

// Follows the terminal's size; true when it changed.
bool updateSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  if (ws.ws_row == term.rows && ws.ws_col == term.columns) return false;
  term.rows = ws.ws_row;
  term.columns = ws.ws_col;
  resizeterm(term.rows, term.columns);
  term.sizeChanged = true;
  return true;
}

[[noreturn]] void closed(int sig) {
  restoreTerminal();
  throw TerminalClosed{sig};
}

Key terminalKey(const Console& console) {
  if (!term.active) throw TerminalClosed{closingSignalCaught()};
  bool mustDraw = true;
  for (;;) {
    if (closingSignalCaught() != 0) closed(closingSignalCaught());
    if (updateSize()) mustDraw = true;
    // Keys that came ahead (a paste, a password typed at once, a slow line) are taken before
    // the screen is drawn again: it is drawn once, for the last of them.
    if (mustDraw && term.decoder.ready.empty()) {
      drawScreen(console);
      mustDraw = false;
    }
    Key key;
    if (takeKey(term.decoder, key)) {
      if (screenFits(term.rows, term.columns)) return key;
      // Keys typed blind while the notice hides the screen are dropped: one of them could
      // change a record unseen. The ways out that the notice names are taken.
      if (key == Key::character(keys::ctrlC)) closed(SIGINT);
      if (console.altXEnds && key == Key::scan(keys::altX)) return key;
      continue;
    }

    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd(), POLLIN, 0}};
    int ready = ::poll(fds, 2, msUntilTimeout(term.decoder, nowMs()));
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      closed(0);
    }
    if ((fds[1].revents & POLLIN) != 0) drainWakes();
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // Room for a whole pasted burst, so that a decomposed character is not cut in two.
      char bytes[4096];
      ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (got > 0) {
        feedBytes(term.decoder, std::string_view(bytes, static_cast<std::size_t>(got)), nowMs());
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        closed(0);  // the terminal went away
      }
    }
    feedTime(term.decoder, nowMs());
  }
}

// The steps of startTerminal.

// A terminal the program can use, from what TERM says; false with the reason for the user.
bool terminalUsable(const char* name, TerminfoEntry& entry, std::string& whyNot) {
  if (name == nullptr || *name == '\0') {
    whyNot = _("TERM is not set (the kind of terminal, e.g. xterm-256color)");
    return false;
  }
  entry = terminfoEntry(name);
  if (!entry.found) {
    whyNot = messageText(_("unknown terminal \"%s\""), name);
    return false;
  }
  if (!entry.addressesCursor) {
    // Without cursor addressing (TERM=dumb) every row would land on one line.
    whyNot = messageText(_("needs a terminal that can place the cursor; \"%s\" cannot"), name);
    return false;
  }
  return true;
}

// The terminal's answers to `questions`, read in raw mode without echo (an answer echoed would
// show on the screen), for at most half a second: a terminal too old to answer is not waited
// for longer, and a slow line's late answer is swallowed as a key would be.
StartAnswers askTerminal(const std::string& questions) {
  const termios* shell = shellModes();
  if (questions.empty() || shell == nullptr) return {};
  termios quiet = *shell;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) return {};
  writeAll(questions.data(), questions.size());
  std::string bytes;
  StartAnswers answers;
  const std::int64_t until = nowMs() + 500;
  for (std::int64_t now = nowMs(); !answers.complete && now < until; now = nowMs()) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(until - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[256];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    answers = readAnswers(bytes);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, shell);
  return readAnswers(bytes);
}

bool isAsciiCodeset(const std::string& set) {
  return set == "ANSI_X3.4-1968" || set == "ASCII" || set == "US-ASCII";
}

// The locale's character set, with its forms of the glyphs. The C and POSIX locales name plain
// ASCII, though most terminals speak UTF-8 (a server's locale is often C, the terminal of the
// one who logs in is not): there the terminal is asked where a UTF-8 ü leaves the cursor, and
// one that counts it as one column gets UTF-8; any other, and one that does not answer, plain
// ASCII. Also asked: the cursor's style, so that the end gives it back; xterm's modes are
// saved first and Alt is asked to send ESC.
void meetTerminal(const char* name, const TerminfoEntry& entry) {
  std::setlocale(LC_ALL, "");
  // Numbers are formatted by the program's own rules, never the user's.
  std::setlocale(LC_NUMERIC, "C");
  std::string set = codeset();
  term.knowsCursorStyle = terminalKnowsCursorStyle(name, entry);
  term.xtermModes = takesXtermModes(name);
  if (term.xtermModes) writeAll(xtermModesTaken.data(), xtermModesTaken.size());
  const bool probe = isAsciiCodeset(set);
  const StartAnswers answers = askTerminal(questionsFor({.utf8Probe = probe, .cursorStyle = term.knowsCursorStyle}));
  if (probe) writeAll(probeErased.data(), probeErased.size());
  term.cursorStyleFound = answers.cursorStyle;
  term.typedAhead = answers.typed;
  if (probe && answers.cursorColumn == 2 &&
      (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr || std::setlocale(LC_CTYPE, "C.utf8") != nullptr)) {
    set = codeset();
  }
  term.forms = glyphFormsFor(set);
}

void giveBackXtermModes() {
  if (term.xtermModes) writeAll(xtermModesGivenBack.data(), xtermModesGivenBack.size());
  term.xtermModes = false;
}

// Standard input and output a terminal that curses knows and that can place the cursor, its
// character set chosen, the wake-up pipe made; false, with the reason for the user and the
// terminal as it was, otherwise.
bool openTerminal(std::string& whyNot) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    whyNot = _("needs a terminal for its input and output");
    return false;
  }
  const char* name = std::getenv("TERM");
  TerminfoEntry entry;
  if (!terminalUsable(name, entry, whyNot)) return false;
  keepShellModes();
  if (!openWakePipe()) {
    whyNot = messageText(_("cannot set up the terminal: %s"), std::strerror(errno));
    return false;
  }
  meetTerminal(name, entry);
  // The handlers from before curses, which puts its own in place of some.
  keepClosingHandlers();
  if ((term.screen = newterm(nullptr, stdout, stdin)) == nullptr) {
    whyNot = messageText(_("unknown terminal \"%s\""), name);
    giveBackXtermModes();
    giveBackClosingHandlers();
    closeWakePipe();
    return false;
  }
  return true;
}

// meta() is left as curses has it: turned off, it sends xterm's "no eighth bit" mode, after
// which Alt sends nothing of its own.
void setTerminalModes() {
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  // curses would hold back output while keys wait; it never sees the keys, so it must not look.
  typeahead(-1);
  curs_set(0);
}

void chooseColours() {
  term.pairs = {};
  term.nextPair = 1;
  term.colours = 0;
  // NO_COLOR (https://no-color.org): drawn as on a terminal without colours.
  if (has_colors() && !noColourWanted()) {
    start_color();
    term.colours = COLORS >= 16 ? 16 : 8;
  }
  term.canDim = capability("dim") != nullptr;
}

void resetDrawing() {
  prepareGlyphs();
  term.cursorStyleSent = -1;
  term.rows = 0;
  term.columns = 0;
  term.sizeChanged = true;
  term.decoder = KeyDecoder{};
  term.decoder.utf8 = term.forms.utf8;
  term.decoder.upperHalf = term.forms.typed;
  feedBytes(term.decoder, term.typedAhead, nowMs());
  term.typedAhead.clear();
}

void prepareCrashReset() {
  clearCrashReset();
  addCrashReset(capability("sgr0"));
  addCrashReset(capability("cnorm"));
  addCrashReset(capability("rmcup"));
  if (term.knowsCursorStyle) addCrashReset(cursorStyleGivenBack(term.cursorStyleFound).c_str());
  if (term.xtermModes) addCrashReset(std::string(xtermModesGivenBack).c_str());
}

// Once, before the first drawing: a terminal that takes the request grows and reports it
// like any other resize.
void askForScreenSize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return;
  const bool multiplexed = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
  const std::string request = windowSizeRequest(ws.ws_row, ws.ws_col, std::getenv("TERM"), multiplexed);
  writeAll(request.data(), request.size());
}

void installHandlers() {
  installSignalHandlers();
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(restoreTerminal);
    atExitInstalled = true;
  }
}

}  // namespace

bool startTerminal(Console& console, std::string& whyNot) {
  if (term.active) return true;
  // A signal that ends the program while the terminal is taken waits until the handlers
  // that give it back are in place.
  const sigset_t closing = closingSignalSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &closing, &before);
  if (!openTerminal(whyNot)) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return false;
  }
  setTerminalModes();
  chooseColours();
  resetDrawing();
  prepareCrashReset();
  installHandlers();
  term.active = true;
  armCrashReset(true);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  askForScreenSize();
  console.nextKey = [&console] { return terminalKey(console); };
  console.beepSink = [](int, int) {
    if (term.active) ::beep();
  };
  return true;
}

void restoreTerminal() {
  if (!term.active) return;
  term.active = false;
  armCrashReset(false);
  // Blank before leaving: a terminal without an alternate screen, or tmux after a resize,
  // would otherwise keep pieces of ours below the shell prompt.
  erase();
  refresh();
  curs_set(1);
  endwin();
  if (term.cursorStyleSent != -1) {
    const std::string style = cursorStyleGivenBack(term.cursorStyleFound);
    writeAll(style.data(), style.size());
  }
  giveBackXtermModes();
  delscreen(term.screen);
  term.screen = nullptr;
  giveBackClosingHandlers();
  giveBackCrashHandlers();
  closeWakePipe();
}
