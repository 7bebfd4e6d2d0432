#include "terminal/glyph_forms.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace {

constexpr std::uint8_t aUmlaut = 132;
constexpr std::uint8_t sharpS = 225;
constexpr std::uint8_t middleDot = 250;
constexpr std::uint8_t half = 171;
constexpr std::uint8_t line = 196;
constexpr std::uint8_t doubleLine = 205;
constexpr std::uint8_t doubleCorner = 201;
constexpr std::uint8_t shade = 176;
constexpr std::uint8_t upArrow = 24;

// What each set has of its own, what it lacks, and what its typed bytes are.
TEST(GlyphForms, EachSetShowsWhatItHasAndTypesItsCharacters) {
  const struct {
    const char* codeset;
    std::string own;      // bytes whose glyph the set has
    std::string lacking;  // bytes whose glyph it does not
    unsigned char typedByte;
    char32_t typedCharacter;  // 0: none
  } cases[] = {
      {"ISO-8859-1", {char(aUmlaut), char(sharpS), char(middleDot), char(half), 'A'},
       {char(line), char(doubleLine), char(shade), char(upArrow)}, 0xFC, U'ü'},
      {"ISO-8859-15", {char(aUmlaut), char(sharpS), char(middleDot)}, {char(half), char(line)}, 0xA4, U'€'},
      {"ANSI_X3.4-1968", {'A', '~'}, {char(aUmlaut), char(middleDot), char(line)}, 0xFC, 0},
      {"KOI8-R", {char(line), char(doubleLine), char(shade), 'z'}, {char(aUmlaut), char(half)}, 0xC1, U'а'},
      // A set of several bytes a character: ASCII of its own, nothing typed above it.
      {"EUC-JP", {'A'}, {char(aUmlaut), char(line)}, 0xA4, 0},
      {"NO-SUCH-SET", {'A'}, {char(aUmlaut)}, 0xFC, 0},
  };
  for (const auto& c : cases) {
    const GlyphForms forms = glyphFormsFor(c.codeset);
    EXPECT_FALSE(forms.utf8) << c.codeset;
    for (unsigned char b : c.own) {
      EXPECT_EQ(forms.own[b], cp437Glyph(b)) << c.codeset << " byte " << int{b};
    }
    for (unsigned char b : c.lacking) {
      EXPECT_EQ(forms.own[b], 0u) << c.codeset << " byte " << int{b};
    }
    EXPECT_EQ(forms.typed[c.typedByte - 128u], c.typedCharacter) << c.codeset;
  }
}

TEST(GlyphForms, Utf8ShowsEveryGlyph) {
  for (const char* name : {"UTF-8", "utf8", "UTF8"}) {
    const GlyphForms forms = glyphFormsFor(name);
    EXPECT_TRUE(forms.utf8) << name;
    for (int b = 0; b < 256; ++b) EXPECT_EQ(forms.own[b], cp437Glyph(static_cast<std::uint8_t>(b))) << name << " " << b;
  }
  EXPECT_FALSE(isUtf8Codeset("ISO-8859-1"));
}

// What a set lacks is drawn from the alternate character set or as ASCII, one column each; a
// double line as the single one, since the alternate set has only that.
TEST(GlyphForms, WhatASetLacksHasAnAlternateOrAPlainForm) {
  const GlyphForms forms = glyphFormsFor("ISO-8859-1");
  const std::string acsc = "+,-.0`afghijklmnopqrstuvwxyz{|}~";
  for (int b = 0; b < 256; ++b) {
    const char plain = forms.plain[static_cast<std::size_t>(b)];
    EXPECT_TRUE(plain >= 0x20 && plain < 0x7F) << b;
    const char alternate = forms.alternate[static_cast<std::size_t>(b)];
    EXPECT_TRUE(alternate == 0 || acsc.find(alternate) != std::string::npos) << b;
    // Below 128 the code page is ASCII, which is its own plain form.
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(plain, static_cast<char>(b));
    }
  }
  const struct {
    std::uint8_t byte;
    char alternate;
    char plain;
  } forms437[] = {
      {line, 'q', '-'},       {doubleLine, 'q', '='},   {doubleCorner, 'l', '+'}, {179, 'x', '|'},
      {shade, 'a', '#'},      {upArrow, '-', '^'},      {aUmlaut, 0, 'a'},        {sharpS, 0, 's'},
      {129, 0, 'u'},          {154, 0, 'U'},            {0, 0, ' '},              {255, 0, ' '},
  };
  for (const auto& f : forms437) {
    EXPECT_EQ(forms.alternate[f.byte], f.alternate) << int{f.byte};
    EXPECT_EQ(forms.plain[f.byte], f.plain) << int{f.byte};
  }
}

}  // namespace
