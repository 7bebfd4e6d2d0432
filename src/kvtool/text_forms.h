#pragma once
// Texts crossing between the database (code page 437) and the world of scripts (UTF-8).
#include <string>
#include <string_view>

// A text from outside as a field of the program takes it.
struct ImportedText {
  std::string text;     // code page 437
  std::string changes;  // what went in as other characters ('"Ł" stored as "L"'); empty when nothing
  std::string problem;  // why the text cannot be stored; empty when it can
};

// UTF-8 to code page 437 as typed text is taken (composed, then the closest letters), with the
// program's field rule on top: only codes 32 to 254. What typing would drop is refused here
// instead, so that an import never loses a character unseen: bad UTF-8, a control character, a
// character without any sensible form. The problem names the first one, counted in characters
// from 1.
void importedText(std::string_view utf8, ImportedText& out);

// Appends a code page 437 text as UTF-8, every byte as the glyph the program shows for it, so
// control bytes from damaged or foreign files come out as visible characters, never as controls.
void appendGlyphs(std::string& out, std::string_view cp437Text);
