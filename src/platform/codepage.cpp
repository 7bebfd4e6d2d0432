/*
 * Converts between code page 437 bytes and UTF-8, with a different strictness for each use. One
 * glyph table gives the way out, and a sorted copy of its upper half gives the way back. Host
 * names are mapped code point by code point without normalisation, so that the mapping can be
 * reversed. Typed text is first split into a base with its marks, then composed, and falls back to
 * closest letters; command-line names are composed too but get a mark instead of a substitute.
 * Case folding works on the converted bytes.
 */
#include "platform/codepage.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "platform/utf8.h"

namespace {

// Indexed by byte, so the order is the code page itself. Only the upper half is searched on the
// way back: the blank stands at both 0 and 32, and code points below 128 map to themselves, so the
// pictures of the control bytes, such as U+263A for 1, have no byte to return to.
constexpr std::array<char16_t, 256> kGlyphs = {
    u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'\u2302',
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

// The glyphs of 128..255 by code point, for the way back: a directory of many names is
// converted name by name, character by character.
struct GlyphByte {
  char16_t glyph;
  std::uint8_t byte;
};

// Evaluated at compile time. Each glyph is paired with its byte before sorting, since its position
// no longer tells the byte afterwards: U+00E9 keeps 130 wherever it lands.
constexpr std::array<GlyphByte, 128> upperGlyphsSorted() {
  std::array<GlyphByte, 128> table{};
  for (std::size_t i = 0; i < 128; ++i) table[i] = {kGlyphs[128 + i], static_cast<std::uint8_t>(128 + i)};
  std::sort(table.begin(), table.end(), [](const GlyphByte& a, const GlyphByte& b) { return a.glyph < b.glyph; });
  return table;
}

constexpr std::array<GlyphByte, 128> kUpperGlyphs = upperGlyphsSorted();

// The byte whose glyph a code point of 128 or more is, or -1. The glyphs of 128..255 are all
// different, so host names and program names correspond one to one.
int upperByte(char32_t cp) {
  // Glyphs are 16 bits wide, so nothing above 0xFFFF can match. lower_bound gives the first glyph
  // not below cp, which may be a different one or the end; hence the test for equality after it.
  if (cp < 0x80 || cp > 0xFFFF) return -1;
  auto it = std::lower_bound(kUpperGlyphs.begin(), kUpperGlyphs.end(), cp,
                             [](const GlyphByte& g, char32_t c) { return g.glyph < c; });
  return it != kUpperGlyphs.end() && it->glyph == cp ? it->byte : -1;
}

// The exact form of a code point in text: below 128 itself.
int exactByte(char32_t cp) { return cp < 0x80 ? static_cast<int>(cp) : upperByte(cp); }

// Letters and signs that Unicode does not decompose, but that have plain closest letters.
struct Closest {
  char32_t cp;
  const char* letters;
};
// The replacements are code page 437 bytes, not UTF-8, and are appended without conversion. The
// bullet U+2022 is the picture of control byte 7, which is not searched, so it takes 0xF9 (249),
// the glyph U+2219.
constexpr Closest kClosest[] = {
    {U'\u0110', "D"},  {U'\u0111', "d"},  {U'\u00D0', "D"},  {U'\u00F0', "d"},  {U'\u0126', "H"},
    {U'\u0127', "h"},  {U'\u0131', "i"},  {U'\u0141', "L"},  {U'\u0142', "l"},  {U'\u00D8', "O"},
    {U'\u00F8', "o"},  {U'\u0152', "OE"}, {U'\u0153', "oe"}, {U'\u0166', "T"},  {U'\u0167', "t"},
    {U'\u00DE', "TH"}, {U'\u00FE', "th"}, {U'\u1E9E', "SS"}, {U'\u0138', "k"},  {U'\u014A', "N"},
    {U'\u014B', "n"},  {U'\u0189', "D"},  {U'\u0197', "I"},  {U'\u0268', "i"},  {U'\u2018', "'"},
    {U'\u2019', "'"},  {U'\u201A', "'"},  {U'\u201B', "'"},  {U'\u2032', "'"},  {U'\u201C', "\""},
    {U'\u201D', "\""}, {U'\u201E', "\""}, {U'\u201F', "\""}, {U'\u2033', "\""}, {U'\u2010', "-"},
    {U'\u2011', "-"},  {U'\u2012', "-"},  {U'\u2013', "-"},  {U'\u2014', "-"},  {U'\u2015', "-"},
    {U'\u2212', "-"},  {U'\u20AC', "EUR"}, {U'\u00A9', "(C)"}, {U'\u00AE', "(R)"}, {U'\u2022', "\xF9"},
};

const char* closestFromTable(char32_t cp) {
  for (const Closest& c : kClosest) {
    if (c.cp == cp) return c.letters;
  }
  return nullptr;
}

std::u32string decodeAll(std::string_view utf8) {
  std::u32string out;
  while (!utf8.empty()) {
    Utf8Step s = decodeUtf8(utf8);
    if (s.kind == Utf8Step::Kind::character) out += s.codePoint;
    utf8.remove_prefix(s.length);
  }
  return out;
}

// Unicode's own mapping of a text, through utf8proc: composed (NFC), or decomposed with
// compatibility forms and without marks. "" when the library refuses.
std::u32string mapped(std::u32string_view text, int options) {
  std::string utf8;
  for (char32_t cp : text) appendUtf8(utf8, cp);
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                                    static_cast<utf8proc_ssize_t>(utf8.size()), &out,
                                    static_cast<utf8proc_option_t>(options));
  // utf8proc_map allocates its result with malloc, so free has to release it. Taking ownership
  // before the test covers the early return as well; freeing null does nothing.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  if (n < 0 || out == nullptr) return {};
  return decodeAll(std::string_view(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n)));
}

std::u32string composed(std::u32string_view character) {
  return mapped(character, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

// The exact forms of every code point, or false when one has none.
bool exactForms(std::u32string_view cps, std::string& out) {
  // Collected apart, so that a failure halfway leaves out untouched and the caller can append
  // something else. An empty text succeeds and adds nothing.
  std::string bytes;
  for (char32_t cp : cps) {
    int b = exactByte(cp);
    if (b < 0) return false;
    bytes += static_cast<char>(b);
  }
  out += bytes;
  return true;
}

// Tries the forms from nearest to farthest and appends the first that serves, possibly nothing.
// U+00E9 has byte 130 and stops at the first step, keeping its accent.
void appendClosest(char32_t cp, std::string& out) {
  if (int b = exactByte(cp); b >= 0) {
    out += static_cast<char>(b);
    return;
  }
  // Comes before the decomposition because it can differ: U+2033 gives one double quote here, but
  // would decompose into two U+2032 and so give two single quotes.
  if (const char* letters = closestFromTable(cp)) {
    out += letters;
    return;
  }
  const char32_t one[] = {cp};
  // U+0119 becomes e and a mark, and the mark is stripped. A lone mark leaves nothing.
  for (char32_t part : mapped(std::u32string_view(one, 1), UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_STRIPMARK)) {
    if (int b = exactByte(part); b >= 0) {
      // A part may itself need the table: U+01FE decomposes to U+00D8 and a mark, and U+00D8 then
      // gives O.
      out += static_cast<char>(b);
    } else if (const char* letters = closestFromTable(part)) {
      out += letters;
    }
  }
}

// Splits UTF-8 into characters (a base and its marks) and hands each over with where it stood;
// an invalid sequence goes over as such.
template <typename Each>
void eachCharacter(std::string_view utf8, Each&& each) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    Utf8Step s = decodeUtf8(utf8.substr(i));
    if (s.kind != Utf8Step::Kind::character) {
      each(i, s.length, std::u32string_view{}, false);
      i += s.length;
      continue;
    }
    // The first code point is taken as the base whatever it is, so a mark at the start of the
    // text, or after an invalid sequence, forms a character of its own.
    std::u32string character(1, s.codePoint);
    std::size_t end = i + s.length;
    while (end < utf8.size()) {
      Utf8Step m = decodeUtf8(utf8.substr(end));
      if (m.kind != Utf8Step::Kind::character || !isCombiningMark(m.codePoint)) break;
      character += m.codePoint;
      end += m.length;
    }
    // Offset and length count input bytes: e with U+0301 at the start goes over as 0 and 3. The
    // view points into a local string and is good only during the call.
    each(i, end - i, std::u32string_view(character), true);
    i = end;
  }
}

}  // namespace

char32_t cp437Glyph(std::uint8_t byte) { return kGlyphs[byte]; }

std::string cp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    Utf8Step s = decodeUtf8(utf8);
    if (s.kind == Utf8Step::Kind::character) {
      if (int b = exactByte(s.codePoint); b >= 0) out += static_cast<char>(b);
    }
    utf8.remove_prefix(s.length);
  }
  return out;
}

// For display, not for a way back: byte 1 becomes U+263A, which no conversion here turns into 1
// again. hostName keeps such bytes as they are.
std::string utf8FromCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) appendUtf8(out, cp437Glyph(static_cast<std::uint8_t>(c)));
  return out;
}

std::string hostName(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    auto b = static_cast<std::uint8_t>(c);
    appendUtf8(out, b < 128 ? char32_t{b} : cp437Glyph(b));
  }
  return out;
}

// Nothing is composed here: e followed by U+0301 is foreign, though U+00E9 alone gives 130.
// Composing would let two host names share one program name.
std::optional<std::string> programName(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  while (!host.empty()) {
    Utf8Step s = decodeUtf8(host);
    if (s.kind != Utf8Step::Kind::character) return std::nullopt;
    int b = exactByte(s.codePoint);
    if (b < 0) return std::nullopt;
    out += static_cast<char>(b);
    host.remove_prefix(s.length);
  }
  return out;
}

std::string foreignNameShown(std::string_view host) {
  std::string out;
  while (!host.empty()) {
    Utf8Step s = decodeUtf8(host);
    int b = s.kind == Utf8Step::Kind::character ? exactByte(s.codePoint) : -1;
    out += b >= 0 ? static_cast<char>(b) : foreignMark;
    host.remove_prefix(s.length);
  }
  return out;
}

bool isCombiningMark(char32_t cp) {
  if (cp < 0x300) return false;  // the common case, without a table look-up
  utf8proc_category_t c = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return c == UTF8PROC_CATEGORY_MN || c == UTF8PROC_CATEGORY_MC || c == UTF8PROC_CATEGORY_ME;
}

bool isInvisible(char32_t cp) {
  if (cp > 0x20 && cp < 0x7F) return false;
  // The blank is a space separator (ZS) like those below, so it has to leave before the switch.
  if (cp == 0x20) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME: return true;
    default: return false;
  }
}

std::string cp437FromCharacter(std::u32string_view character, TextChangeKind* kind) {
  std::string out;
  if (character.size() == 1) {
    if (int b = exactByte(character[0]); b >= 0) {
      if (kind != nullptr) *kind = TextChangeKind::composed;
      return std::string(1, static_cast<char>(b));
    }
  }
  // Composition may yield a form that the parts lack: e with U+0301 becomes U+00E9, byte 130. An
  // empty result means that the library refused, and must not pass for success in exactForms.
  const std::u32string whole = composed(character);
  if (!whole.empty() && exactForms(whole, out)) {
    if (kind != nullptr) *kind = TextChangeKind::composed;
    return out;
  }
  // Works on the composed text, or on the original if composing was refused. x with U+0301 has no
  // composed form, so x stays, the mark adds nothing, and the kind is closest. Only an empty
  // result counts as dropped.
  for (char32_t cp : whole.empty() ? std::u32string(character) : whole) appendClosest(cp, out);
  if (kind != nullptr) *kind = out.empty() ? TextChangeKind::dropped : TextChangeKind::closest;
  return out;
}

TypedText cp437FromText(std::string_view utf8) {
  TypedText result;
  result.text.reserve(utf8.size());
  eachCharacter(utf8, [&](std::size_t offset, std::size_t length, std::u32string_view character, bool valid) {
    if (!valid) {
      result.changes.push_back({offset, length, "", TextChangeKind::invalid});
      return;
    }
    // Plain ASCII skips normalisation and the change list; with a mark after it, the character has
    // two code points and takes the long way.
    if (character.size() == 1 && character[0] < 0x80) {
      result.text += static_cast<char>(character[0]);
      return;
    }
    TextChangeKind kind = TextChangeKind::composed;
    std::string to = cp437FromCharacter(character, &kind);
    result.text += to;
    // A character that was already composed and has its form came through unchanged.
    if (kind != TextChangeKind::composed || character.size() > 1) {
      result.changes.push_back({offset, length, std::move(to), kind});
    }
  });
  return result;
}

std::string cp437FromCommandLine(std::string_view utf8) {
  std::string out;
  eachCharacter(utf8, [&](std::size_t, std::size_t, std::u32string_view character, bool valid) {
    // Validity is tested first, as an invalid sequence comes with an empty character. One mark
    // stands for a whole character, base and marks together: x with U+0301 gives a single mark,
    // and U+2018 gives one too, where typed text would get an apostrophe.
    if (!valid || !exactForms(composed(character), out)) out += foreignMark;
  });
  return out;
}

// Takes code page 437 bytes, so UTF-8 has to be converted first. 'q' is 113 and becomes 81;
// folding a folded byte changes nothing, so comparing two folded texts is enough.
unsigned char foldCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 132: return 142;
    case 148: return 153;
    case 129: return 154;
    default: return c;
  }
}
