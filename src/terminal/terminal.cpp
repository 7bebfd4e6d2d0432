// The one place that speaks curses. ncurses draws and works out what changed; the keys are
// read as raw bytes and decoded by KeyDecoder, so that they mean the same whatever terminfo
// says about the terminal.
#include "terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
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

#include "platform/codepage.h"
#include "platform/stop_request.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_render.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

struct TerminalState {
  bool active = false;
  SCREEN* screen = nullptr;
  KeyDecoder decoder;
  int colours = 0;  // 0: the terminal has none
  bool canDim = false;  // the terminal has a dim attribute (used only without colours)
  // Colour pairs by curses foreground and background, made when first needed; 0: not yet.
  std::array<std::array<short, 8>, 16> pairs{};
  int nextPair = 1;
  std::array<wchar_t, 256> glyphs{};
  bool knowsCursorStyle = false;
  int cursorStyleSent = -1;  // the CursorShape last sent, -1: none yet
  int rows = 0;
  int columns = 0;
  bool sizeChanged = true;
};

TerminalState term;

// Seen by the signal handlers.
volatile std::sig_atomic_t closingSignal = 0;
volatile std::sig_atomic_t restoreOnCrash = 0;
int wakeRead = -1;
int wakeWrite = -1;
termios shellModes{};
bool haveShellModes = false;
// What puts the terminal right from a crash, where curses cannot be called.
std::array<char, 256> crashReset{};
std::size_t crashResetLength = 0;

constexpr const char* cursorStyleReset = "\033[0 q";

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

void wake() {
  int saved = errno;
  char b = 0;
  if (wakeWrite >= 0 && ::write(wakeWrite, &b, 1) < 0) {
    // Full pipe: a wake-up is waiting already.
  }
  errno = saved;
}

void onClose(int sig) {
  closingSignal = sig;
  // A wait on the printer gives up too, so that the next key wait sees the signal.
  requestStop();
  wake();
}

void onResize(int) { wake(); }

constexpr std::array<int, 4> closingSignals = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
constexpr std::array<int, 5> crashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, closingSignals.size()> closingBefore{};
std::array<struct sigaction, crashSignals.size()> crashBefore{};

void onCrash(int sig, siginfo_t* info, void*) {
  if (restoreOnCrash) {
    restoreOnCrash = 0;
    if (crashResetLength > 0 && ::write(STDOUT_FILENO, crashReset.data(), crashResetLength) < 0) {
      // Nothing more can be done from here.
    }
    if (haveShellModes) tcsetattr(STDIN_FILENO, TCSANOW, &shellModes);
  }
  for (std::size_t i = 0; i < crashSignals.size(); ++i) {
    if (crashSignals[i] == sig) sigaction(sig, &crashBefore[i], nullptr);
  }
  // A fault comes again on return, to the handler that was there before (a sanitizer's, or
  // the default); a signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0) std::raise(sig);
}

void handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void handleCrash(int sig, struct sigaction* before) {
  struct sigaction sa {};
  sa.sa_sigaction = onCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigaction(sig, &sa, before);
}

bool localeIsUtf8() {
  const char* set = nl_langinfo(CODESET);
  return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

void chooseUtf8Locale() {
  std::setlocale(LC_ALL, "");
  if (!localeIsUtf8()) {
    // The glyphs and the typed umlauts travel as UTF-8 whatever the user's locale says.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
  }
  // Numbers are formatted by the program's own rules, never the user's.
  std::setlocale(LC_NUMERIC, "C");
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
bool terminalKnowsCursorStyle() {
  if (capability("Ss") != nullptr || std::getenv("TMUX") != nullptr) return true;
  const char* name = std::getenv("TERM");
  if (name == nullptr) return false;
  for (const char* prefix : {"xterm", "tmux", "rxvt-unicode", "alacritty", "foot", "kitty", "wezterm",
                             "st-", "vte", "gnome", "konsole", "contour"}) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

void addCrashReset(const char* bytes) {
  if (bytes == nullptr) return;
  for (const char* p = bytes; *p != '\0'; ++p) {
    // Padding ("$<5>") is for curses' output routine, not for the terminal.
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    if (crashResetLength < crashReset.size()) crashReset[crashResetLength++] = *p;
  }
}

void prepareGlyphs() {
  for (int b = 0; b < 256; ++b) {
    auto glyph = static_cast<wchar_t>(cp437Glyph(static_cast<std::uint8_t>(b)));
    // A glyph the locale cannot show in one cell would shift the rest of the row.
    term.glyphs[static_cast<std::size_t>(b)] = ::wcwidth(glyph) == 1 ? glyph : L'?';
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
  wchar_t text[2] = {term.glyphs[cell.ch], L'\0'};
  cchar_t c;
  setcchar(&c, text, attrs, pair, nullptr);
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
  if (!term.active) throw TerminalClosed{closingSignal};
  bool mustDraw = true;
  for (;;) {
    if (closingSignal != 0) closed(closingSignal);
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

    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = ::poll(fds, 2, msUntilTimeout(term.decoder, nowMs()));
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      closed(0);
    }
    if ((fds[1].revents & POLLIN) != 0) {
      char drain[64];
      while (::read(wakeRead, drain, sizeof drain) > 0) {
      }
    }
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

// Standard input and output a terminal that curses knows and that can place the cursor, the
// wake-up pipe made; false, with the reason for the user and nothing changed, otherwise.
bool openTerminal(std::string& whyNot) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    whyNot = "braucht ein Terminal zur Ein- und Ausgabe";
    return false;
  }
  chooseUtf8Locale();
  haveShellModes = tcgetattr(STDIN_FILENO, &shellModes) == 0;
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    whyNot = std::string("kann das Terminal nicht einrichten: ") + std::strerror(errno);
    return false;
  }
  // The handlers from before curses, which puts its own in place of some.
  for (std::size_t i = 0; i < closingSignals.size(); ++i) sigaction(closingSignals[i], nullptr, &closingBefore[i]);
  const char* name = std::getenv("TERM");
  const std::string quoted = std::string("\"") + (name != nullptr ? name : "") + "\"";
  if (name == nullptr || *name == '\0') {
    whyNot = "TERM ist nicht gesetzt (die Art des Terminals, z. B. xterm-256color)";
  } else if ((term.screen = newterm(nullptr, stdout, stdin)) == nullptr) {
    whyNot = "kennt das Terminal " + quoted + " nicht";
  } else if (capability("cup") == nullptr) {
    // Without cursor addressing (TERM=dumb) every row would land on one line.
    endwin();
    delscreen(term.screen);
    term.screen = nullptr;
    whyNot = "braucht ein Terminal mit Cursorsteuerung; " + quoted + " hat keine";
  }
  if (term.screen == nullptr) {
    for (std::size_t i = 0; i < closingSignals.size(); ++i) sigaction(closingSignals[i], &closingBefore[i], nullptr);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  wakeRead = pipeFds[0];
  wakeWrite = pipeFds[1];
  return true;
}

void setTerminalModes() {
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  // Else xterm sets the eighth bit for Alt instead of sending ESC first, and Alt-X is lost.
  meta(stdscr, FALSE);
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
  term.knowsCursorStyle = terminalKnowsCursorStyle();
  term.cursorStyleSent = -1;
  term.rows = 0;
  term.columns = 0;
  term.sizeChanged = true;
  term.decoder = KeyDecoder{};
}

void prepareCrashReset() {
  crashResetLength = 0;
  addCrashReset(capability("sgr0"));
  addCrashReset(capability("cnorm"));
  addCrashReset(capability("rmcup"));
  if (term.knowsCursorStyle) addCrashReset(cursorStyleReset);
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
  closingSignal = 0;
  for (int sig : closingSignals) handle(sig, sig == SIGWINCH ? onResize : onClose);
  for (std::size_t i = 0; i < crashSignals.size(); ++i) handleCrash(crashSignals[i], &crashBefore[i]);
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(restoreTerminal);
    atExitInstalled = true;
  }
}

}  // namespace

bool startTerminal(Console& console, std::string& whyNot) {
  if (term.active) return true;
  if (!openTerminal(whyNot)) return false;
  setTerminalModes();
  chooseColours();
  resetDrawing();
  prepareCrashReset();
  installHandlers();
  term.active = true;
  restoreOnCrash = 1;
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
  restoreOnCrash = 0;
  // Blank before leaving: a terminal without an alternate screen, or tmux after a resize,
  // would otherwise keep pieces of ours below the shell prompt.
  erase();
  refresh();
  curs_set(1);
  endwin();
  if (term.cursorStyleSent != -1) writeAll(cursorStyleReset, std::strlen(cursorStyleReset));
  delscreen(term.screen);
  term.screen = nullptr;
  for (std::size_t i = 0; i < closingSignals.size(); ++i) sigaction(closingSignals[i], &closingBefore[i], nullptr);
  for (std::size_t i = 0; i < crashSignals.size(); ++i) sigaction(crashSignals[i], &crashBefore[i], nullptr);
  ::close(wakeRead);
  ::close(wakeWrite);
  wakeRead = -1;
  wakeWrite = -1;
}
