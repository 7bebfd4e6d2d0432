/*
 * Formats printf-style messages and replaces what a terminal would act on with visible escapes.
 * writeMessage formats first and escapes the whole result, arguments included, then adds its line
 * end, so that stays the only real one. messageText returns its text unescaped; visibleText leaves
 * its own escapes alone, so a text that passes through it twice comes out the same.
 */
#include "platform/message.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/utf8.h"

namespace {

// The invisible marks U+061C, U+200E and U+200F count as well as the embeddings, overrides and
// isolates.
bool changesDirection(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

void appendHexByte(std::string& out, unsigned char b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += "\\x";
  out += digits[b >> 4];
  out += digits[b & 0xF];
}

}  // namespace

std::string visibleText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      switch (b) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case 0x1B: out += "\\e"; break;
        default:
          if (b < 0x20 || b == 0x7F) {
            appendHexByte(out, b);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const Utf8Step s = decodeUtf8(utf8.substr(i));
    if (s.kind != Utf8Step::Kind::character) {
      // A lone byte such as 0x9B is itself a control to a terminal that is not set to UTF-8.
      appendHexByte(out, b);
      // Only one byte is skipped, so a valid character right after a broken sequence is still
      // decoded.
      ++i;
      continue;
    }
    if ((s.codePoint >= 0x80 && s.codePoint < 0xA0) || changesDirection(s.codePoint)) {
      char code[16];
      std::snprintf(code, sizeof code, "\\u{%04X}", static_cast<unsigned>(s.codePoint));
      out += code;
    } else {
      out.append(utf8.substr(i, s.length));
    }
    i += s.length;
  }
  return out;
}

namespace {

std::string formatted(const char* format, std::va_list args) {
  std::va_list again;
  // The measuring call uses up args, so the call that writes needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  // An empty result and a formatting error (negative length) both give an empty text.
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace

std::string messageText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  return text;
}

void writeMessage(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  const std::string line = visibleText(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}
