#include "terminal/key_decoder.h"

#include <algorithm>

#include "platform/codepage.h"

namespace {

constexpr std::uint8_t esc = 27;

// What the front of the pending bytes amounts to: more bytes are needed, or `used` bytes
// are done with (giving a key or nothing) and the rest starts afresh.
struct Parsed {
  bool needMore = false;
  std::size_t used = 0;
  bool hasKey = false;
  Key key;
};

Parsed needMore() { return Parsed{true, 0, false, {}}; }
Parsed nothing(std::size_t used) { return Parsed{false, used, false, {}}; }
Parsed give(std::size_t used, Key k) { return Parsed{false, used, true, k}; }
Parsed giveIf(std::size_t used, bool has, Key k) { return Parsed{false, used, has, k}; }

std::uint8_t at(std::string_view p, std::size_t i) { return static_cast<std::uint8_t>(p[i]); }

Key plainKey(std::uint8_t b) {
  if (b == 10 || b == 13) return Key::character(keys::enter);
  if (b == 8 || b == 127) return Key::character(keys::backspace);
  return Key::character(b);
}

bool isUtf8Lead(std::uint8_t b) { return b >= 0xC2 && b <= 0xF4; }

Parsed parseUtf8(std::string_view p) {
  std::uint8_t lead = at(p, 0);
  std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == p.size()) return needMore();
    std::uint8_t b = at(p, i);
    if ((b & 0xC0) != 0x80) return nothing(i);  // broken: b begins something new
    cp = (cp << 6) | (b & 0x3F);
  }
  constexpr char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
  bool valid = cp >= lowest[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
  int byte = valid ? cp437FromCodePoint(cp) : -1;
  return giveIf(length, byte >= 0, Key::character(static_cast<std::uint8_t>(byte)));
}

bool isFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool isInner(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// Parameter, intermediate and (for CSI) private bytes are taken in any order, so garbage
// inside a sequence is swallowed with it instead of coming out as characters.
std::size_t skipInner(std::string_view p, std::size_t i, bool dollarEnds) {
  while (i < p.size() && isInner(at(p, i)) && !(dollarEnds && p[i] == '$')) ++i;
  return i;
}

Parsed tildeKey(std::size_t used, int number) {
  switch (number) {
    case 1: case 7: return give(used, Key::scan(keys::home));
    case 4: case 8: return give(used, Key::scan(keys::end));
    case 2: return give(used, Key::scan(keys::insert));
    case 3: return give(used, Key::scan(keys::del));
    case 5: return give(used, Key::scan(keys::pageUp));
    case 6: return give(used, Key::scan(keys::pageDown));
    default: break;
  }
  // F1..F5 are 11..15 and F6..F10 17..21; 16 was never used.
  if (number >= 11 && number <= 15) return give(used, Key::scan(static_cast<std::uint8_t>(keys::f1 + number - 11)));
  if (number >= 17 && number <= 21) return give(used, Key::scan(static_cast<std::uint8_t>(keys::f1 + number - 12)));
  return nothing(used);  // F11, F12, the bracketed paste markers 200 and 201, ...
}

// The letter keys shared by CSI and SS3, modifiers ignored.
Parsed letterKey(std::size_t used, std::uint8_t final) {
  switch (final) {
    case 'A': case 'a': return give(used, Key::scan(keys::up));
    case 'B': case 'b': return give(used, Key::scan(keys::down));
    case 'C': case 'c': return give(used, Key::scan(keys::right));
    case 'D': case 'd': return give(used, Key::scan(keys::left));
    case 'H': return give(used, Key::scan(keys::home));
    case 'F': return give(used, Key::scan(keys::end));
    case 'P': case 'Q': case 'R': case 'S':
      return give(used, Key::scan(static_cast<std::uint8_t>(keys::f1 + final - 'P')));
    default: return nothing(used);
  }
}

Parsed parseCsi(std::string_view p) {
  if (p.size() == 2) return needMore();
  if (p[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    if (p.size() == 3) return needMore();
    std::uint8_t c = at(p, 3);
    if (c >= 'A' && c <= 'E') return give(4, Key::scan(static_cast<std::uint8_t>(keys::f1 + c - 'A')));
    return (c >= 0x20 && c <= 0x7E) ? nothing(4) : nothing(3);
  }
  // rxvt ends shifted keys with '$'; replies to queries (private marker first) use it inside.
  bool privateMarker = p[2] == '<' || p[2] == '=' || p[2] == '>' || p[2] == '?';
  std::size_t end = skipInner(p, 2, !privateMarker);
  if (end == p.size()) return needMore();
  std::uint8_t final = at(p, end);
  if (!isFinal(final) && final != '$') return nothing(end);
  std::string_view body = p.substr(2, end - 2);
  std::size_t used = end + 1;
  // Private markers (mouse reports, replies to queries) and intermediates are no keys.
  if (privateMarker) return nothing(used);
  if (std::any_of(body.begin(), body.end(), [](char c) { return c >= 0x20 && c <= 0x2F; })) return nothing(used);
  if (final == '~' || final == '^' || final == '@' || final == '$') {
    int number = 0;
    for (char c : body) {
      if (c < '0' || c > '9') break;
      number = std::min(number * 10 + (c - '0'), 100000);
    }
    return tildeKey(used, number);
  }
  return letterKey(used, final);
}

Parsed parseSs3(std::string_view p) {
  std::size_t end = skipInner(p, 2, false);
  if (end == p.size()) return needMore();
  std::uint8_t final = at(p, end);
  if (!isFinal(final)) return nothing(end);
  std::size_t used = end + 1;
  if (final == 'M') return give(used, Key::character(keys::enter));  // keypad Enter
  // The numeric pad in application mode gives its characters.
  if (final >= 'j' && final <= 'y') return give(used, Key::character(static_cast<std::uint8_t>("*+,-./0123456789"[final - 'j'])));
  if (final == 'X') return give(used, Key::character('='));
  return letterKey(used, final);
}

Parsed parse(std::string_view p) {
  std::uint8_t b0 = at(p, 0);
  if (b0 != esc) {
    if (b0 < 0x80) return give(1, plainKey(b0));
    if (isUtf8Lead(b0)) return parseUtf8(p);
    return nothing(1);  // a stray continuation byte or one that UTF-8 never uses
  }
  if (p.size() == 1) return needMore();
  std::uint8_t b1 = at(p, 1);
  if (b1 == '[') return parseCsi(p);
  if (b1 == 'O') return parseSs3(p);
  if (b1 == 'x' || b1 == 'X') return give(2, Key::scan(keys::altX));
  if (b1 != esc) return give(2, Key::scan(ignoredAltScan));
  // ESC ESC: Alt with a key that is itself a sequence, or ESC typed twice.
  if (p.size() == 2) return needMore();
  std::uint8_t b2 = at(p, 2);
  if (b2 != '[' && b2 != 'O') return give(1, Key::character(keys::escape));
  Parsed inner = parse(p.substr(1));
  if (inner.needMore) return inner;
  return giveIf(1 + inner.used, inner.hasKey, Key::scan(ignoredAltScan));
}

void decodePending(KeyDecoder& d) {
  while (!d.pending.empty()) {
    Parsed r = parse(d.pending);
    if (r.needMore) {
      if (d.pending.size() >= longestSequence) {
        d.pending.clear();
        d.skipping = true;
      }
      return;
    }
    if (r.hasKey) d.ready.push_back(r.key);
    d.pending.erase(0, r.used);
  }
}

void pushByte(KeyDecoder& d, std::uint8_t b) {
  if (d.skipping) {
    if (isInner(b)) return;
    d.skipping = false;
    if (isFinal(b)) return;
  }
  d.pending += static_cast<char>(b);
  decodePending(d);
}

bool waiting(const KeyDecoder& d) { return !d.pending.empty() || d.skipping; }

}  // namespace

void feedTime(KeyDecoder& d, std::int64_t nowMs) {
  if (!waiting(d) || nowMs - d.lastByteMs < escapeWaitMs) return;
  // Only ESC on its own means something; an unfinished sequence or character is dropped.
  if (d.pending == "\x1b") {
    d.ready.push_back(Key::character(keys::escape));
  } else if (d.pending == "\x1b\x1b") {
    d.ready.push_back(Key::character(keys::escape));
    d.ready.push_back(Key::character(keys::escape));
  }
  d.pending.clear();
  d.skipping = false;
}

void feedBytes(KeyDecoder& d, std::string_view bytes, std::int64_t nowMs) {
  feedTime(d, nowMs);
  for (char c : bytes) pushByte(d, static_cast<std::uint8_t>(c));
  if (!bytes.empty()) d.lastByteMs = nowMs;
}

int msUntilTimeout(const KeyDecoder& d, std::int64_t nowMs) {
  if (!waiting(d)) return -1;
  return static_cast<int>(std::clamp<std::int64_t>(d.lastByteMs + escapeWaitMs - nowMs, 0, escapeWaitMs));
}

bool takeKey(KeyDecoder& d, Key& out) {
  if (d.ready.empty()) return false;
  out = d.ready.front();
  d.ready.pop_front();
  return true;
}
