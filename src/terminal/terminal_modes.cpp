#include "terminal/terminal_modes.h"

#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at `i`, moved past; nullopt when there are none (or too many to be an answer).
std::optional<int> number(std::string_view s, std::size_t& i) {
  int value = 0;
  std::size_t start = i;
  while (i < s.size() && isDigit(s[i]) && i - start < 6) value = value * 10 + (s[i++] - '0');
  if (i == start) return std::nullopt;
  return value;
}

bool take(std::string_view s, std::size_t& i, std::string_view expected) {
  if (s.substr(i, expected.size()) != expected) return false;
  i += expected.size();
  return true;
}

// The device attributes, CSI ? digits and semicolons c; the length, 0 when none is there.
std::size_t deviceAttributes(std::string_view s, std::size_t at) {
  std::size_t i = at;
  if (!take(s, i, "\033[?")) return 0;
  while (i < s.size() && (isDigit(s[i]) || s[i] == ';')) ++i;
  return i < s.size() && s[i] == 'c' ? i + 1 - at : 0;
}

// The cursor report, CSI row ; column R.
std::size_t cursorReport(std::string_view s, std::size_t at, int& column) {
  std::size_t i = at;
  if (!take(s, i, "\033[") || !number(s, i) || !take(s, i, ";")) return 0;
  const std::optional<int> c = number(s, i);
  if (!c || !take(s, i, "R")) return 0;
  column = *c;
  return i - at;
}

// The answer about the cursor's style, DCS 1 $ r digits SP q ST; an answer that the request
// was not understood (DCS 0 $ r ST) is taken as no answer.
std::size_t styleReport(std::string_view s, std::size_t at, std::optional<int>& style) {
  std::size_t i = at;
  if (take(s, i, "\033P0$r\033\\")) return i - at;
  i = at;
  if (!take(s, i, "\033P1$r")) return 0;
  const std::optional<int> n = number(s, i);
  if (!n || !take(s, i, " q\033\\")) return 0;
  if (*n <= 6) style = *n;  // DECSCUSR's styles; another number is no style to give back
  return i - at;
}

}  // namespace

bool takesXtermModes(const char* term) { return term != nullptr && std::strncmp(term, "xterm", 5) == 0; }

std::string questionsFor(StartQuestions q) {
  std::string out;
  if (q.utf8Probe) out += "\r\xC3\xBC\033[6n";
  if (q.cursorStyle) out += "\033P$q q\033\\";
  if (!out.empty()) out += "\033[c";
  return out;
}

StartAnswers readAnswers(std::string_view bytes) {
  StartAnswers a;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\033') {
      int column = 0;
      std::optional<int> style;
      if (std::size_t n = deviceAttributes(bytes, i); n > 0) {
        a.complete = true;
        i += n;
        continue;
      }
      if (std::size_t n = cursorReport(bytes, i, column); n > 0) {
        a.cursorColumn = column;
        i += n;
        continue;
      }
      if (std::size_t n = styleReport(bytes, i, style); n > 0) {
        if (style) a.cursorStyle = style;
        i += n;
        continue;
      }
    }
    a.typed += bytes[i++];
  }
  return a;
}

std::string cursorStyleGivenBack(std::optional<int> reported) {
  return "\033[" + std::to_string(reported.value_or(0)) + " q";
}
