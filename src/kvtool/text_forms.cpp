#include "kvtool/text_forms.h"

#include <array>
#include <cstdint>

#include "platform/codepage.h"
#include "platform/utf8.h"

namespace {

// The UTF-8 form of every glyph, made once: export converts every byte of a database.
struct GlyphBytes {
  std::array<char, 4> bytes{};
  std::uint8_t size = 0;
};

std::array<GlyphBytes, 256> makeGlyphTable() {
  std::array<GlyphBytes, 256> table{};
  for (int b = 0; b < 256; ++b) {
    std::string s;
    appendUtf8(s, cp437Glyph(static_cast<std::uint8_t>(b)));
    GlyphBytes& g = table[static_cast<std::size_t>(b)];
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
  std::size_t n = 1;
  for (std::size_t i = 0; i < offset && i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string quoted(std::string_view utf8) { return "\"" + std::string(utf8) + "\""; }

}  // namespace

void importedText(std::string_view utf8, ImportedText& out) {
  out.text.clear();
  out.changes.clear();
  out.problem.clear();
  bool plain = true;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b == '\r' || b == '\n') {
      out.problem = "a line end inside the text (character " + std::to_string(characterAt(utf8, i)) +
                    "), which no field holds";
      return;
    }
    if (b < 32 || b == 127) {
      out.problem = "character " + std::to_string(characterAt(utf8, i)) + " is a control character (code " +
                    std::to_string(b) + ")";
      return;
    }
    plain = plain && b < 127;
  }
  if (plain) {  // most texts are plain ASCII
    out.text.assign(utf8);
    return;
  }
  TypedText typed = cp437FromText(utf8);
  for (const TextChange& c : typed.changes) {
    const std::string at = "character " + std::to_string(characterAt(utf8, c.offset));
    switch (c.kind) {
      case TextChangeKind::invalid:
        out.problem = "bad UTF-8 at " + at;
        return;
      case TextChangeKind::dropped:
        out.problem = at + " (" + quoted(utf8.substr(c.offset, c.length)) + ") has no form in code page 437";
        return;
      case TextChangeKind::closest: {
        std::string to;
        appendGlyphs(to, c.to);
        if (!out.changes.empty()) out.changes += ", ";
        out.changes += quoted(utf8.substr(c.offset, c.length)) + " stored as " + quoted(to);
        break;
      }
      case TextChangeKind::composed: break;
    }
  }
  if (typed.text.find('\xFF') != std::string::npos) {
    out.problem = "a no-break space (code 255), which no field holds";
    return;
  }
  out.text = std::move(typed.text);
}

void appendGlyphs(std::string& out, std::string_view cp437Text) {
  const auto& table = glyphTable();
  std::size_t at = out.size();
  out.resize(at + cp437Text.size() * 3);
  char* p = out.data() + at;
  for (char c : cp437Text) {
    const GlyphBytes& g = table[static_cast<unsigned char>(c)];
    // Three bytes copied whatever the size: the room made above takes the surplus.
    p[0] = g.bytes[0];
    p[1] = g.bytes[1];
    p[2] = g.bytes[2];
    p += g.size;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}
