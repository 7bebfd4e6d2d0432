#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Texts inside the program are code page 437 bytes; the host speaks UTF-8. Every conversion
// between the two lives here, on the one UTF-8 decoder of platform/utf8.h.

// The Unicode code point of the glyph that code page 437 shows for a byte (0 shows as blank).
char32_t cp437Glyph(std::uint8_t byte);

// The program's own UTF-8 literals ("löschen") in code page 437; characters the code page lacks
// are dropped.
std::string cp437(std::string_view utf8);

// Code page 437 to UTF-8, every byte as its glyph (control bytes too).
std::string utf8FromCp437(std::string_view text);

// ---- Names on the host ----------------------------------------------------------------------
// A program name becomes a host name byte by byte: below 128 the byte itself, above it the
// glyph in UTF-8. Only a host name that this gives back exactly is a program name, so one
// program name never stands for two host names, nor a host name for another.

std::string hostName(std::string_view programName);

// The program name of a host name: when the host name is valid UTF-8 and every character in it
// has a code page 437 form. nullopt for any other ("foreign") host name.
std::optional<std::string> programName(std::string_view hostName);

// How a foreign host name is shown: what has a form as itself, every character without one
// and every byte that is no UTF-8 as `foreignMark`. Only a wildcard matches the mark.
constexpr char foreignMark = '?';
std::string foreignNameShown(std::string_view hostName);

// ---- Text from outside: typed keys, pasted text, imported rows ------------------------------
// A character is a base with the combining marks that follow it. It is composed first (NFC);
// when the code page has no form for the result, it gets its closest letters (Ł -> L, ę -> e,
// œ -> oe, ...: Unicode's decompositions without their marks, and a short table for letters
// that have none); only what has no sensible form at all (日, a lone mark) is dropped.

// Whether a code point is a combining mark, which belongs to the character before it.
bool isCombiningMark(char32_t cp);

// Whether a code point shows no glyph of its own, or none that tells it from another: controls,
// format characters (soft hyphen, zero-width space, direction marks), spaces other than the
// blank, marks, and what is unassigned or private. Messages name such a character by its
// number (U+00AD), never as itself.
bool isInvisible(char32_t cp);

enum class TextChangeKind {
  composed,  // decomposed input put together; the letter itself came through
  closest,   // no form in the code page: the closest letters were taken
  dropped,   // no sensible form: left out
  invalid,   // bytes that are no UTF-8: left out
};

// One character of the input that did not come through as it was.
struct TextChange {
  std::size_t offset = 0;  // where it starts in the UTF-8 input, in bytes
  std::size_t length = 0;  // its bytes in the input
  std::string to;          // what it became, code page 437 ("" when left out)
  TextChangeKind kind = TextChangeKind::dropped;
};

struct TypedText {
  std::string text;                  // code page 437
  std::vector<TextChange> changes;   // in input order; empty when every character came through
};

// UTF-8 text to code page 437 the way typed and pasted text is taken. Bytes below 128 come
// through as themselves, control bytes included: what to do with those is the caller's rule.
TypedText cp437FromText(std::string_view utf8);

// One character (a base code point and its marks) as typed text takes it; "" when left out.
std::string cp437FromCharacter(std::u32string_view character, TextChangeKind* kind = nullptr);

// A name given on the command line: composed like typed text, but a character without an exact
// form becomes `foreignMark`, never another letter: a name the user has not seen must not
// reach a file of another name. A name with the mark reaches no file.
std::string cp437FromCommandLine(std::string_view utf8);

// Case-blind means: ASCII letters and the umlauts (ä/Ä 132/142, ö/Ö 148/153, ü/Ü 129/154) fold
// to upper case; ß and the accented letters stay as they are.
unsigned char foldCase(unsigned char c);
