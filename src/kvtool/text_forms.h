#pragma once
#include "kvtool/layer.h"

// Texts crossing between the database (code page 437) and the world of scripts (UTF-8).
#include <string>
#include <string_view>

// A text from outside as a field of the program takes it.
struct ImportedText {
  std::string text;     // code page 437
  std::string changes;  // what went in as other characters ('"Ł" stored as "L"'); empty when nothing
  std::string problem;  // why the text cannot be stored; empty when it can
  bool badUtf8 = false;  // the problem is a byte that is no UTF-8
};

enum class TextRule {
  // As typed text is taken (composed, then the closest letters), with the program's field rule
  // on top: only codes 32 to 254 (so also 127, whose glyph is "⌂"). What typing would drop is
  // refused instead, so that an import never loses a character unseen: bad UTF-8, a control
  // character, a character without any sensible form.
  typed,
  // What export wrote: every character is the glyph of the byte it stands for, the glyphs of
  // control bytes and of 255 included; anything else is refused. The inverse of appendGlyphs.
  exported,
  // As typed, but what spreadsheets and pasted text bring along unseen is taken with a change
  // told: a no-break space, a line end or a tab is a blank, a character without any form (a
  // soft hyphen, a zero-width space, an emoji) is left out. Other controls are refused all the
  // same.
  lenient,
};

// UTF-8 to code page 437 by the rule. The problem names the first character refused, counted
// in characters from 1.
void importedText(std::string_view utf8, ImportedText& out, TextRule rule = TextRule::typed);

// A piece of UTF-8 as a message quotes it: "Ł" in quotes, or, when any of it is invisible or a
// control (platform/codepage.h), by number: U+00AD, U+0065 U+0301.
std::string shownCharacters(std::string_view utf8);

// Appends a code page 437 text as UTF-8, every byte as the glyph the program shows for it, so
// control bytes from damaged or foreign files come out as visible characters, never as controls.
// Byte 0, which the program shows as a blank, is written as "␀" (U+2400), so that every byte has
// a glyph of its own and an export reads back exactly.
void appendGlyphs(std::string& out, std::string_view cp437Text);
// The same as a text of its own.
std::string glyphsOf(std::string_view cp437Text);
