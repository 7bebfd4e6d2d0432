/*
 * Turns code page 437 bytes into UTF-8 glyphs and UTF-8 back into such bytes. Going out, each byte
 * is looked up in a table built on first use. Coming in, importedText resets the result and then
 * follows one of two paths: the exact inverse of that table for exported text, or a conversion of
 * typed text that reports each substitute it stores. A refusal shows as a non-empty problem, and
 * text is then empty.
 */
#include "kvtool/text_forms.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/codepage.h"
#include "platform/message.h"
#include "platform/translate.h"
#include "platform/utf8.h"

namespace {

// The UTF-8 form of every glyph, made once: export converts every byte of a database.
struct GlyphBytes {
  std::array<char, 4> bytes{};
  std::uint8_t size = 0;
};

constexpr char32_t nullGlyph = U'\u2400';
constexpr char32_t houseGlyph = U'\u2302';  // byte 127

// Both directions are built from this one mapping, so they stay inverse to each other: byte 0 goes
// out as the visible U+2400 and comes back as 0.
char32_t exportedGlyph(int byte) { return byte == 0 ? nullGlyph : cp437Glyph(static_cast<std::uint8_t>(byte)); }

std::array<GlyphBytes, 256> makeGlyphTable() {
  std::array<GlyphBytes, 256> table{};
  for (int b = 0; b < 256; ++b) {
    std::string s;
    appendUtf8(s, exportedGlyph(b));
    GlyphBytes& g = table[static_cast<std::size_t>(b)];
    // Each glyph has to fit in three UTF-8 bytes, since appendGlyphs makes room for three per
    // input byte and copies just these three; a longer one would be cut here while size still
    // counted it whole.
    for (std::size_t i = 0; i < s.size() && i < 3; ++i) g.bytes[i] = s[i];
    g.size = static_cast<std::uint8_t>(s.size());
  }
  return table;
}

const std::array<GlyphBytes, 256>& glyphTable() {
  static const std::array<GlyphBytes, 256> table = makeGlyphTable();
  return table;
}

// The character number (from 1) of a byte offset into UTF-8.
std::size_t characterAt(std::string_view utf8, std::size_t offset) {
  // Continuation bytes (10xxxxxx) are not counted. In "aäb" the b lies at offset 3; of the bytes
  // before it a and the lead byte of ä count, which gives character 3.
  std::size_t n = 1;
  for (std::size_t i = 0; i < offset && i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string quoted(std::string_view utf8) { return shownCharacters(utf8); }

// The byte of each glyph an export writes, sorted by code point for the way back.
struct GlyphOfByte {
  char32_t glyph;
  std::uint8_t byte;
};

std::vector<GlyphOfByte> makeBytesOfGlyphs() {
  std::vector<GlyphOfByte> table;
  table.reserve(256);
  for (int b = 0; b < 256; ++b) table.push_back({exportedGlyph(b), static_cast<std::uint8_t>(b)});
  // byteOfGlyph searches by halves, which works only while the table is in this order.
  std::sort(table.begin(), table.end(), [](const GlyphOfByte& a, const GlyphOfByte& b) { return a.glyph < b.glyph; });
  return table;
}

int byteOfGlyph(char32_t glyph) {
  static const std::vector<GlyphOfByte> table = makeBytesOfGlyphs();
  auto it = std::lower_bound(table.begin(), table.end(), glyph,
                             [](const GlyphOfByte& g, char32_t c) { return g.glyph < c; });
  return it != table.end() && it->glyph == glyph ? it->byte : -1;
}

bool lineEndOrControl(std::string_view utf8, ImportedText& out) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Unsigned, so that the bytes of multibyte characters are 128 and up; as negative chars they
    // would pass for control characters below.
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b == '\r' || b == '\n') {
      out.problem = messageText(_("a line end inside the text (character %zu), which no field holds"),
                                characterAt(utf8, i));
      return true;
    }
    if (b < 32 || b == 127) {
      out.problem = messageText(_("character %zu is a control character (code %d)"), characterAt(utf8, i), b);
      return true;
    }
  }
  return false;
}

void exportedText(std::string_view utf8, ImportedText& out) {
  // An export writes the bytes below 32 as glyphs, so a raw control character cannot have come
  // from one and is refused before any decoding.
  if (lineEndOrControl(utf8, out)) return;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = decodeUtf8(utf8.substr(i));
    const int byte = step.kind == Utf8Step::Kind::character ? byteOfGlyph(step.codePoint) : -1;
    if (step.kind != Utf8Step::Kind::character) {
      out.problem = messageText(_("bad UTF-8 at character %zu"), characterAt(utf8, i));
      out.badUtf8 = true;
    } else if (byte < 0) {
      out.problem = messageText(_("character %zu (%s) is the glyph of no byte: not from kvtool export"),
                                characterAt(utf8, i), quoted(utf8.substr(i, step.length)).c_str());
    }
    if (!out.problem.empty()) {
      // Drops the characters converted so far, so that a refused text is not stored by halves.
      out.text.clear();
      return;
    }
    out.text += static_cast<char>(byte);
    i += step.length;
  }
}

void addChange(ImportedText& out, const std::string& change) {
  if (!out.changes.empty()) out.changes += ", ";
  out.changes += change;
}

// As typed text, piece by piece between the glyphs of 127, which typing cannot give (its key
// is Backspace) but a field holds.
void typedText(std::string_view utf8, ImportedText& out, bool lenient) {
  std::string house;
  appendUtf8(house, houseGlyph);
  std::size_t from = 0;
  for (;;) {
    // For "a⌂b" the first round finds the glyph at 1, converts "a" and appends byte 127; from
    // becomes 4, past the glyph's three bytes, and the second round converts "b" and ends.
    const std::size_t at = utf8.find(house, from);
    const std::string_view piece = utf8.substr(from, at == std::string_view::npos ? at : at - from);
    TypedText typed = cp437FromText(piece);
    for (const TextChange& c : typed.changes) {
      // The offset of a change counts from the start of its piece, so from is added to name the
      // character's place in the whole text.
      const std::size_t where = characterAt(utf8, from + c.offset);
      const std::string given = quoted(piece.substr(c.offset, c.length));
      switch (c.kind) {
        case TextChangeKind::invalid:
          out.problem = messageText(_("bad UTF-8 at character %zu"), where);
          out.badUtf8 = true;
          return;
        case TextChangeKind::dropped:
          if (lenient) {
            addChange(out, messageText(_("%s left out"), given.c_str()));
            break;
          }
          out.problem = messageText(_("character %zu (%s) has no form in code page 437; --lenient leaves it out"),
                                    where, given.c_str());
          return;
        case TextChangeKind::closest: {
          std::string to;
          appendGlyphs(to, c.to);
          addChange(out, messageText(_("%s stored as %s"), given.c_str(), quoted(to).c_str()));
          break;
        }
        // Not reported, unlike a closest match: the change leaves no trace in changes.
        case TextChangeKind::composed: break;
      }
    }
    out.text += typed.text;
    if (at == std::string_view::npos) break;
    out.text += '\x7F';
    from = at + house.size();
  }
  // Looked for once all pieces are joined, in the converted bytes, where a no-break space is 0xFF.
  if (out.text.find('\xFF') == std::string::npos) return;
  if (!lenient) {
    out.problem = _("a no-break space (U+00A0), which no field holds; --lenient stores a blank");
    return;
  }
  std::replace(out.text.begin(), out.text.end(), '\xFF', ' ');
  addChange(out, _("U+00A0 stored as \" \""));
}

}  // namespace

void importedText(std::string_view utf8, ImportedText& out, TextRule rule) {
  out.text.clear();
  out.changes.clear();
  out.problem.clear();
  out.badUtf8 = false;
  if (rule == TextRule::exported) {
    exportedText(utf8, out);
    return;
  }
  // A spreadsheet's cell of several lines, a tab pasted with the text: blanks, when lenient.
  std::string joined;
  if (rule == TextRule::lenient && utf8.find_first_of("\r\n\t") != std::string_view::npos) {
    bool lineEnd = false;
    bool tab = false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const char c = utf8[i];
      // The CR of a CR LF pair is passed over and its LF gives the blank, so "a\r\nb" becomes "a
      // b" with one blank; a lone CR gives a blank of its own.
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
      lineEnd = lineEnd || c == '\r' || c == '\n';
      tab = tab || c == '\t';
      joined += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
    }
    utf8 = joined;
    // joined holds no CR, LF or tab any more, so this second call cannot come back to this branch.
    // It also resets out, which is why the note on the blanks is added only after it returns.
    importedText(utf8, out, rule);
    const std::string told = lineEnd && tab ? _("a line end and U+0009 stored as \" \"")
                             : lineEnd      ? _("a line end stored as \" \"")
                                            : _("U+0009 stored as \" \"");
    out.changes = out.changes.empty() ? told : told + ", " + out.changes;
    return;
  }
  if (lineEndOrControl(utf8, out)) return;
  // Most texts are plain ASCII.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 127; })) {
    out.text.assign(utf8);
    return;
  }
  typedText(utf8, out, rule == TextRule::lenient);
  // typedText may stop with earlier pieces already appended.
  if (!out.problem.empty()) out.text.clear();
}

std::string shownCharacters(std::string_view utf8) {
  // One character (a base and its marks) is named by its numbers; in a longer text only what
  // shows nothing is, in angle brackets, so that the rest reads as it is.
  std::string numbers;
  std::string mixed = "\"";
  bool invisible = false;
  bool oneCharacter = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = decodeUtf8(utf8.substr(i));
    // At least one byte is passed over even if the decoder reports a length of 0, so the loop ends
    // on malformed input too.
    const std::size_t length = std::max<std::size_t>(step.length, 1);
    const char32_t cp = step.kind == Utf8Step::Kind::character ? step.codePoint : 0xFFFD;
    const bool hidden = step.kind != Utf8Step::Kind::character || isInvisible(cp);
    // Stays true while all that follows the first character is combining marks; this decides
    // between the two forms at the end. A lone malformed byte gives U+FFFD, while the same byte
    // after an a gives "a<U+FFFD>" in quotes.
    oneCharacter = oneCharacter && (i == 0 || isCombiningMark(cp));
    invisible = invisible || hidden;
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(cp));
    numbers += (numbers.empty() ? "" : " ") + std::string(number);
    mixed += hidden ? "<" + std::string(number) + ">" : std::string(utf8.substr(i, length));
    i += length;
  }
  if (!invisible) return "\"" + std::string(utf8) + "\"";
  return oneCharacter ? numbers : mixed + "\"";
}
void appendGlyphs(std::string& out, std::string_view cp437Text) {
  const auto& table = glyphTable();
  std::size_t at = out.size();
  // Room for the longest case, cut back at the end to what was used. Growing may move the string,
  // so p is taken only afterwards, and cp437Text must not be a view into out.
  out.resize(at + cp437Text.size() * 3);
  char* p = out.data() + at;
  for (char c : cp437Text) {
    const GlyphBytes& g = table[static_cast<unsigned char>(c)];
    // Three bytes copied whatever the size: the room made above takes the surplus.
    p[0] = g.bytes[0];
    p[1] = g.bytes[1];
    p[2] = g.bytes[2];
    // Moves on by the glyph's real size, so the next glyph overwrites the surplus: after a
    // one-byte A, the two spare bytes are written over or cut off by the last resize.
    p += g.size;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string glyphsOf(std::string_view cp437Text) {
  std::string out;
  appendGlyphs(out, cp437Text);
  return out;
}
