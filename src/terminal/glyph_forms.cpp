#include "terminal/glyph_forms.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/codepage.h"
#include "platform/utf8.h"

namespace {

// Row n holds the forms of bytes 16n .. 16n + 15, in the order of the code page.
constexpr std::string_view kPlain =
    " oo****o#o#*****"
    "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "asGpSsutFOOd8fen"
    "=+><||/~o..vn2# ";
static_assert(kPlain.size() == 256);

// The alternate character set's letters (terminfo acsc) of the glyphs it has a likeness of.
struct Alternate {
  std::uint8_t byte;
  char letter;
};
constexpr Alternate kAlternates[] = {
    {4, '`'},   {7, '~'},   {16, '+'},  {17, ','},  {24, '-'},  {25, '.'},  {26, '+'},  {27, ','},
    {30, '-'},  {31, '.'},  {156, '}'}, {176, 'a'}, {177, 'a'}, {178, 'a'}, {179, 'x'}, {180, 'u'},
    {181, 'u'}, {182, 'u'}, {183, 'k'}, {184, 'k'}, {185, 'u'}, {186, 'x'}, {187, 'k'}, {188, 'j'},
    {189, 'j'}, {190, 'j'}, {191, 'k'}, {192, 'm'}, {193, 'v'}, {194, 'w'}, {195, 't'}, {196, 'q'},
    {197, 'n'}, {198, 't'}, {199, 't'}, {200, 'm'}, {201, 'l'}, {202, 'v'}, {203, 'w'}, {204, 't'},
    {205, 'q'}, {206, 'n'}, {207, 'v'}, {208, 'v'}, {209, 'w'}, {210, 'w'}, {211, 'm'}, {212, 'm'},
    {213, 'l'}, {214, 'l'}, {215, 'n'}, {216, 'n'}, {217, 'j'}, {218, 'l'}, {219, '0'}, {227, '{'},
    {241, 'g'}, {242, 'z'}, {243, 'y'}, {248, 'f'}, {249, '~'}, {250, '~'}, {254, '0'},
};

// One conversion from the start state; false where iconv refuses, with errno as it left it.
bool convert(iconv_t cd, std::string_view in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string source(in);
  char buffer[16];
  char* from = source.data();
  std::size_t fromLeft = source.size();
  char* to = buffer;
  std::size_t toLeft = sizeof buffer;
  if (iconv(cd, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) return false;
  // The end of the input: a set with shift states writes its way back to the start here.
  if (iconv(cd, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1)) return false;
  out.assign(buffer, static_cast<std::size_t>(to - buffer));
  return true;
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// The glyphs the set writes as one byte that is no control byte.
void findOwnGlyphs(iconv_t toSet, GlyphForms& forms) {
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = cp437Glyph(static_cast<std::uint8_t>(b));
    std::string utf8;
    appendUtf8(utf8, glyph);
    std::string inSet;
    if (!convert(toSet, utf8, inSet) || inSet.size() != 1) continue;
    const auto written = static_cast<unsigned char>(inSet[0]);
    if (written >= 0x20 && written != 0x7F) forms.own[static_cast<std::size_t>(b)] = glyph;
  }
}

// The characters of bytes 128..255 typed; none at all for a set where such a byte only begins
// a character.
void findTypedCharacters(iconv_t fromSet, GlyphForms& forms) {
  std::array<char32_t, 128> typed{};
  for (int b = 128; b < 256; ++b) {
    std::string utf8;
    if (!convert(fromSet, std::string(1, static_cast<char>(b)), utf8)) {
      if (errno == EINVAL) return;  // the start of a longer character
      continue;
    }
    const Utf8Step s = utf8.empty() ? Utf8Step{} : decodeUtf8(utf8);
    if (s.kind == Utf8Step::Kind::character && s.length == utf8.size() && !isControl(s.codePoint)) {
      typed[static_cast<std::size_t>(b - 128)] = s.codePoint;
    }
  }
  forms.typed = typed;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

bool isUtf8Codeset(std::string_view codeset) {
  std::string name;
  for (char c : codeset) {
    if (c != '-' && c != '_') name += lowerAscii(c);
  }
  return name == "utf8";
}

GlyphForms glyphFormsFor(std::string_view codeset) {
  GlyphForms forms;
  for (std::size_t b = 0; b < 256; ++b) forms.plain[b] = kPlain[b];
  for (const Alternate& a : kAlternates) forms.alternate[a.byte] = a.letter;
  if (isUtf8Codeset(codeset)) {
    forms.utf8 = true;
    for (int b = 0; b < 256; ++b) forms.own[static_cast<std::size_t>(b)] = cp437Glyph(static_cast<std::uint8_t>(b));
    return forms;
  }
  const std::string name(codeset);
  const auto failed = reinterpret_cast<iconv_t>(-1);
  iconv_t toSet = iconv_open(name.c_str(), "UTF-8");
  iconv_t fromSet = toSet == failed ? failed : iconv_open("UTF-8", name.c_str());
  if (toSet == failed || fromSet == failed) {
    if (toSet != failed) iconv_close(toSet);
    for (int b = 0x20; b < 0x7F; ++b) forms.own[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
    return forms;
  }
  findOwnGlyphs(toSet, forms);
  findTypedCharacters(fromSet, forms);
  iconv_close(toSet);
  iconv_close(fromSet);
  return forms;
}
