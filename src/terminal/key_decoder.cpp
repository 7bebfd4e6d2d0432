#include "terminal/key_decoder.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/utf8.h"

namespace {

constexpr std::uint8_t esc = 27;

// What the front of the pending bytes amounts to: more bytes are needed, or `used` bytes
// are done with (giving a key or nothing) and the rest starts afresh.
struct Parsed {
  bool needMore = false;
  std::size_t used = 0;
  bool hasKey = false;
  Key key{};
  bool isCharacter = false;  // a typed character, which becomes its code page 437 keys
  char32_t codePoint = 0;
};

Parsed needMore() { return Parsed{.needMore = true}; }
Parsed nothing(std::size_t used) { return Parsed{.used = used}; }
Parsed give(std::size_t used, Key k) { return Parsed{.used = used, .hasKey = true, .key = k}; }
Parsed giveIf(std::size_t used, bool has, Key k) { return Parsed{.used = used, .hasKey = has, .key = k}; }
Parsed character(std::size_t used, char32_t cp) { return Parsed{.used = used, .isCharacter = true, .codePoint = cp}; }

std::uint8_t at(std::string_view p, std::size_t i) { return static_cast<std::uint8_t>(p[i]); }

Key plainKey(std::uint8_t b) {
  if (b == 10 || b == 13) return Key::character(keys::enter);
  if (b == 8 || b == 127) return Key::character(keys::backspace);
  return Key::character(b);
}

bool isMetaX(std::uint8_t b) { return b == metaX || b == metaShiftX; }

// The bytes of a character; what is no UTF-8 is skipped up to where a character may begin.
Parsed parseUtf8(std::string_view p) {
  Utf8Step s = decodeUtf8(p);
  if (s.kind == Utf8Step::Kind::incomplete) return needMore();
  if (s.kind == Utf8Step::Kind::invalid) {
    return isMetaX(at(p, 0)) ? give(1, Key::scan(keys::altX)) : nothing(s.length);
  }
  return character(s.length, s.codePoint);
}

// A byte of 128 or more in a set of one byte a character.
Parsed parseEightBit(const KeyDecoder& d, std::uint8_t b) {
  const char32_t cp = d.upperHalf[b - 128u];
  if (cp != 0) return character(1, cp);
  return isMetaX(b) ? give(1, Key::scan(keys::altX)) : nothing(1);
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

// A device control string (ESC P, as Alt-P would come) up to its end, ST or BEL: the answer
// about the cursor's style that came too late to be waited for at start is no typed text.
Parsed parseString(std::string_view p) {
  for (std::size_t i = 2; i < p.size(); ++i) {
    if (p[i] == '\a') return nothing(i + 1);
    if (p[i] == '\x1b') {
      if (i + 1 == p.size()) return needMore();
      return nothing(p[i + 1] == '\\' ? i + 2 : i);
    }
  }
  return needMore();
}

Parsed parse(const KeyDecoder& d, std::string_view p) {
  std::uint8_t b0 = at(p, 0);
  if (b0 != esc) {
    if (b0 >= 0x20 && b0 < 0x7F) return character(1, b0);
    if (b0 < 0x80) return give(1, plainKey(b0));
    return d.utf8 ? parseUtf8(p) : parseEightBit(d, b0);
  }
  if (p.size() == 1) return needMore();
  std::uint8_t b1 = at(p, 1);
  if (b1 == '[') return parseCsi(p);
  if (b1 == 'O') return parseSs3(p);
  if (b1 == 'x' || b1 == 'X') return give(2, Key::scan(keys::altX));
  if (b1 == 'P') return parseString(p);
  if (b1 != esc) return give(2, Key::scan(ignoredAltScan));
  // ESC ESC: Alt with a key that is itself a sequence, or ESC typed twice.
  if (p.size() == 2) return needMore();
  std::uint8_t b2 = at(p, 2);
  if (b2 != '[' && b2 != 'O') return give(1, Key::character(keys::escape));
  Parsed inner = parse(d, p.substr(1));
  if (inner.needMore) return inner;
  return giveIf(1 + inner.used, inner.hasKey, Key::scan(ignoredAltScan));
}

void pushKey(KeyDecoder& d, Key k) {
  d.ready.push_back(k);
  d.character.clear();  // a mark after another key has nothing to join
}

// The keys of the character being typed, at the end of the ready keys.
void pushCharacterKeys(KeyDecoder& d) {
  std::string bytes = cp437FromCharacter(d.character);
  for (char b : bytes) d.ready.push_back(Key::character(static_cast<std::uint8_t>(b)));
  d.characterKeys = bytes.size();
}

// A combining mark joins the character before it while that character's keys still wait, so a
// decomposed ü (u and U+0308, as some systems type and paste it) comes as ü. A mark that finds
// its character taken already, or none, has no form of its own and is dropped.
void addCharacter(KeyDecoder& d, char32_t cp) {
  if (isCombiningMark(cp)) {
    // No letter takes more marks than this; a run beyond it would cost a composition per key.
    constexpr std::size_t mostMarks = 8;
    if (d.character.empty() || d.ready.size() < d.characterKeys || d.character.size() > mostMarks) return;
    d.ready.erase(d.ready.end() - static_cast<std::ptrdiff_t>(d.characterKeys), d.ready.end());
    d.character += cp;
    pushCharacterKeys(d);
    return;
  }
  d.character.assign(1, cp);
  pushCharacterKeys(d);
}

void decodePending(KeyDecoder& d) {
  while (!d.pending.empty()) {
    Parsed r = parse(d, d.pending);
    if (r.needMore) {
      if (d.pending.size() >= longestSequence) {
        d.pending.clear();
        d.skipping = true;
      }
      return;
    }
    if (r.isCharacter) {
      addCharacter(d, r.codePoint);
    } else if (r.hasKey) {
      pushKey(d, r.key);
    }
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
    pushKey(d, Key::character(keys::escape));
  } else if (d.pending == "\x1b\x1b") {
    pushKey(d, Key::character(keys::escape));
    pushKey(d, Key::character(keys::escape));
  } else if (d.pending.size() == 1 && isMetaX(static_cast<std::uint8_t>(d.pending[0]))) {
    pushKey(d, Key::scan(keys::altX));  // 216 alone, which UTF-8 would have continued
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
