// The curses backend drawing arbitrary screens on a pseudo-terminal, as xterm-256color. The
// first byte picks the window (80 x 25 mostly, else one too small or larger), the second the
// cursor; then every four bytes set a cell: row, column, code, colours (foreground in the low
// four bits, background in the next three). Each input is drawn whole, after a drawing at
// another size, and what the terminal gets must be escape sequences and the glyphs of the
// screen's codes, nothing else: no control character, no C1, nothing that is no UTF-8.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/utf8.h"
#include "terminal/console.h"
#include "terminal/terminal.h"

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "terminal_fuzz: %s\n", what);
    std::abort();
  }
}

// The program's side of a pseudo-terminal as standard input and output; the other side read
// all the time, so that curses never waits for a reader.
struct Pty {
  int master = -1;
  std::mutex lock;
  std::string received;

  Pty() {
    int slave = -1;
    require(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "no pseudo-terminal");
    resize(25, 80);
    require(::dup2(slave, STDIN_FILENO) >= 0 && ::dup2(slave, STDOUT_FILENO) >= 0, "no dup2");
    ::close(slave);
    std::thread([this] {
      for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        const std::lock_guard<std::mutex> hold(lock);
        char bytes[65536];
        const ssize_t n = ::read(master, bytes, sizeof bytes);
        if (n > 0) received.append(bytes, static_cast<std::size_t>(n));
      }
    }).detach();
  }

  void resize(int rows, int columns) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master, TIOCSWINSZ, &ws);
  }

  void type(const char* bytes) const { require(::write(master, bytes, std::strlen(bytes)) > 0, "no key typed"); }

  // Everything the program has written so far; its writes are in the kernel once it returns.
  std::string take() {
    for (;;) {
      const std::lock_guard<std::mutex> hold(lock);
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) {
        std::string out;
        out.swap(received);
        return out;
      }
    }
  }
};

std::set<char32_t> drawableGlyphs() {
  std::set<char32_t> glyphs{U'?'};
  for (int b = 0; b < 256; ++b) glyphs.insert(cp437Glyph(static_cast<std::uint8_t>(b)));
  return glyphs;
}

// An escape sequence from `at` (an ESC); its length, 0 when it is malformed.
std::size_t sequenceLength(const std::string& out, std::size_t at) {
  std::size_t i = at + 1;
  if (i >= out.size()) return 0;
  const auto c = static_cast<unsigned char>(out[i]);
  if (c == '[') {
    ++i;
    while (i < out.size() && out[i] >= 0x30 && out[i] <= 0x3F) ++i;
    while (i < out.size() && out[i] >= 0x20 && out[i] <= 0x2F) ++i;
    return i < out.size() && out[i] >= 0x40 && out[i] <= 0x7E ? i + 1 - at : 0;
  }
  if (c == ']') {
    for (++i; i < out.size(); ++i) {
      if (out[i] == '\a') return i + 1 - at;
      if (out[i] == '\033') return i + 1 < out.size() && out[i + 1] == '\\' ? i + 2 - at : 0;
    }
    return 0;
  }
  if (c == '(' || c == ')' || c == '*' || c == '+') return i + 1 < out.size() ? 3 : 0;
  return c >= 0x20 && c <= 0x7E ? 2 : 0;
}

// Sequences, the movements curses may use (CR, LF, BS, TAB) and drawable glyphs only.
void requireOnlyGlyphs(const std::string& out, bool screenShown) {
  static const std::set<char32_t> glyphs = drawableGlyphs();
  std::size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      const std::size_t n = sequenceLength(out, i);
      require(n > 0, "a malformed escape sequence");
      i += n;
    } else if (b == '\r' || b == '\n' || b == '\b' || b == '\t') {
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      require(false, "a control character");
    } else {
      const Utf8Step s = decodeUtf8(std::string_view(out).substr(i));
      require(s.kind == Utf8Step::Kind::character, "bytes that are no UTF-8");
      require(s.codePoint < 0x80 || s.codePoint >= 0xA0, "a C1 control");
      // The notice of a small window is text of its own; a screen is made of glyphs.
      require(!screenShown || glyphs.count(s.codePoint) == 1, "a character no code has as its glyph");
      i += s.length;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Pty pty;
  static Console console;
  static const bool started = [] {
    ::setenv("TERM", "xterm-256color", 1);
    // The glyphs as UTF-8, which this target checks; other sets have tests of their own.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("TMUX");
    ::unsetenv("STY");
    ::unsetenv("NO_COLOR");
    std::string whyNot;
    const bool ok = startTerminal(console, whyNot);
    if (!ok) std::fprintf(stderr, "terminal_fuzz: %s\n", whyNot.c_str());
    console.altXEnds = true;  // so that a key gets through the notice of a small window
    return ok;
  }();
  require(started, "no terminal");
  if (size < 2) return 0;

  // Another size first: the input's screen is then drawn whole, whatever came before.
  console.screen = Screen{};
  pty.resize(26, 81);
  pty.type("a");
  console.nextKey();
  pty.take();

  static const int sizes[8][2] = {{25, 80}, {25, 80}, {25, 80}, {25, 80}, {25, 80}, {24, 80}, {25, 79}, {40, 132}};
  const int* window = sizes[data[0] & 7];
  const bool fits = window[0] >= 25 && window[1] >= 80;
  Screen& s = console.screen;
  s.cursorVisible = (data[1] & 1) != 0;
  s.cursorShape = (data[1] & 2) != 0 ? CursorShape::block : CursorShape::underline;
  s.row = 1 + (data[1] >> 2) % screenRows;
  s.column = 1 + (data[1] >> 2) % (screenColumns + 1);
  for (std::size_t i = 2; i + 3 < size; i += 4) {
    Cell& c = s.cells[data[i] % screenRows][data[i + 1] % screenColumns];
    c.ch = data[i + 2];
    c.fg = data[i + 3] & 15;
    c.bg = (data[i + 3] >> 4) & 7;
  }
  pty.resize(window[0], window[1]);
  pty.type(fits ? "a" : "\033x");
  console.nextKey();
  const std::string out = pty.take();
  require(!out.empty(), "nothing drawn");
  requireOnlyGlyphs(out, fits);
  return 0;
}
