#include "kvtool/text_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ImportedText, StoredAsAFieldTakesItOrRefusedWithTheReason) {
  struct Case {
    std::string utf8;
    std::string text;
    std::string changes;
    std::string problem;
  };
  const Case cases[] = {
      {"Meier", "Meier", "", ""},
      {"K\xC3\xB6ln \xC3\x9F \xC3\x84", "K\x94ln \xE1 \x8E", "", ""},
      {"Cafe\xCC\x81", "Caf\x82", "", ""},  // composed: the letter itself came through
      {"\xC5\x81" "eba", "Leba", "\"\xC5\x81\" stored as \"L\"", ""},
      {"\xC3", "", "", "bad UTF-8 at character 1"},           // cut short
      {"ab\xC0\xAF", "", "", "bad UTF-8 at character 3"},      // over-long "/"
      {"\xED\xA0\x80", "", "", "bad UTF-8 at character 1"},    // a surrogate
      {"a\tb", "", "", "character 2 is a control character (code 9)"},
      {"two\nlines", "", "", "a line end inside the text (character 4), which no field holds"},
      {"\xC3\xA4\x7F", "", "", "character 2 is a control character (code 127)"},
      {"x\xE6\x97\xA5", "", "", "character 2 (\"\xE6\x97\xA5\") has no form in code page 437; --lenient leaves it out"},
      {"\xC2\xA0", "", "", "a no-break space (U+00A0), which no field holds; --lenient stores a blank"},
      // A character that shows nothing is named by its number.
      {"a\xE2\x80\x8B", "", "", "character 2 (U+200B) has no form in code page 437; --lenient leaves it out"},
  };
  for (const Case& c : cases) {
    ImportedText t;
    importedText(c.utf8, t);
    EXPECT_EQ(t.problem, c.problem) << c.utf8;
    if (c.problem.empty()) {
      EXPECT_EQ(t.text, c.text) << c.utf8;
      EXPECT_EQ(t.changes, c.changes) << c.utf8;
    }
  }
}

// 127 is no typed character (its key is Backspace), but a field holds it, and its glyph "⌂"
// comes back as it.
TEST(ImportedText, EveryCodeAFieldHoldsComesBackFromItsGlyph) {
  std::string all;
  for (int b = 32; b <= 254; ++b) all += static_cast<char>(b);
  std::string utf8;
  appendGlyphs(utf8, all);
  ImportedText t;
  importedText(utf8, t);
  EXPECT_EQ(t.problem, "");
  EXPECT_EQ(t.changes, "");
  EXPECT_EQ(t.text, all);
}

TEST(ImportedText, ControlBytesLeaveAsVisibleGlyphs) {
  std::string out;
  appendGlyphs(out, std::string("\r\n\t\0", 4));
  // Byte 0, shown as a blank, has a glyph of its own in an export: "␀".
  EXPECT_EQ(out, "\xE2\x99\xAA\xE2\x97\x99\xE2\x97\x8B\xE2\x90\x80");
}

// An export's text, every byte a file can hold, back through the glyphs exactly.
TEST(ImportedText, AnExportsGlyphsAreEveryByte) {
  std::string all;
  for (int b = 0; b <= 255; ++b) all += static_cast<char>(b);
  std::string utf8;
  appendGlyphs(utf8, all);
  ImportedText t;
  importedText(utf8, t, TextRule::exported);
  EXPECT_EQ(t.problem, "");
  EXPECT_EQ(t.text, all);
  importedText("a\xC5\x81", t, TextRule::exported);
  EXPECT_EQ(t.problem, "character 2 (\"\xC5\x81\") is the glyph of no byte: not from kvtool export");
}

}  // namespace

namespace {

// A message shows every character it quotes; one that shows nothing, by its number.
TEST(ShownCharacters, InvisibleOnesByNumber) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xC5\x81", "\"\xC5\x81\""},
      {"\xC2\xAD", "U+00AD"},
      {"\xE2\x80\x8B", "U+200B"},
      {"\x1B", "U+001B"},
      {"e\xCC\x81", "U+0065 U+0301"},
      {"Ort\xC2\xAD", "\"Ort<U+00AD>\""},
      {"a\xC2\xA0" "b", "\"a<U+00A0>b\""},
  };
  for (const auto& [utf8, shown] : cases) EXPECT_EQ(shownCharacters(utf8), shown) << shown;
}

}  // namespace
