#pragma once
#include "terminal/layer.h"

#include <optional>
#include <string>
#include <string_view>

// What the program says to the terminal outside of curses' drawing: the modes it takes at
// start and gives back at the end, and the questions it asks before curses starts. Pure: the
// backend writes and reads the bytes.

// For terminals that answer to xterm's name (TERM=xterm*): the private modes that the program
// or curses changes are saved (XTSAVE) and given back at the end (XTRESTORE). Alt is asked to
// send ESC before the key (metaSendsEscape 1036, altSendsEscape 1039): xterm's default sets the
// eighth bit instead, which arrives as a letter (Alt-x as "ø") and never as Alt-X. Saved too:
// cursor keys 1, autowrap 7, the blinking cursor 12 (curses' cursor-normal clears it), the
// visible cursor 25, the keypad 66, the eighth-bit meta 1034.
constexpr std::string_view xtermModesTaken = "\033[?1;7;12;25;66;1034;1036;1039s\033[?1036;1039h";
constexpr std::string_view xtermModesGivenBack = "\033[?1;7;12;25;66;1034;1036;1039r";
bool takesXtermModes(const char* term);

// Questions asked once at start, before curses, with the terminal in raw mode:
// - where a UTF-8 character (ü) leaves the cursor, written at the start of the line, when the
//   locale's character set is plain ASCII (the C and POSIX locales): at column 2 the terminal
//   speaks UTF-8;
// - the cursor's style (DECRQSS of DECSCUSR), where the program will change it, so that the
//   end gives the one it found;
// - the device attributes (DA1) last: every terminal answers them, in order, so once their
//   answer is in, every answer is.
struct StartQuestions {
  bool utf8Probe = false;
  bool cursorStyle = false;
};
std::string questionsFor(StartQuestions q);
// Rubs out what the UTF-8 probe wrote.
constexpr std::string_view probeErased = "\r\033[K";

struct StartAnswers {
  std::optional<int> cursorColumn;  // the probe's cursor report (CPR)
  std::optional<int> cursorStyle;   // DECSCUSR's number, as the terminal had it
  bool complete = false;            // the device attributes came: nothing more will
  std::string typed;                // the bytes that answered nothing: keys typed meanwhile
};
// The answers among the bytes that came since the questions; an answer cut off at the end
// (more bytes to come) is left in `typed`.
StartAnswers readAnswers(std::string_view bytes);

// What gives the cursor its style back: the one the terminal reported, or its default.
std::string cursorStyleGivenBack(std::optional<int> reported);
