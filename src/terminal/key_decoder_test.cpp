#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include "terminal/glyph_forms.h"

#include <random>
#include <string>
#include <vector>

// Readable failures; Key lives in the global namespace, so gtest looks here.
static void PrintTo(const Key& k, std::ostream* os) { *os << (k.extended ? "ext " : "ch ") << int{k.code}; }

namespace {

// Takes an int so that code page values above 127, such as 132 for ä, can be written without a
// cast; the value must fit in a byte.
Key ch(int c) { return Key::character(static_cast<std::uint8_t>(c)); }
Key ext(int s) { return Key::scan(static_cast<std::uint8_t>(s)); }

// Empties `ready` but does not advance time, so a lone ESC still waiting gives nothing here.
std::vector<Key> drain(KeyDecoder& d) {
  std::vector<Key> out;
  Key k;
  while (takeKey(d, k)) out.push_back(k);
  return out;
}

// Bytes arriving in one burst, then a pause long enough to resolve a lone ESC.
std::vector<Key> decode(const std::string& bytes) {
  KeyDecoder d;
  feedBytes(d, bytes, 1000);
  // Exactly `escapeWaitMs` after the burst is the earliest moment at which a lone ESC resolves;
  // without this call a case ending in ESC would lose its last key.
  feedTime(d, 1000 + escapeWaitMs);
  return drain(d);
}

struct Case {
  const char* name;
  // Built from a plain literal, so a zero byte inside a case would cut it short.
  std::string bytes;
  std::vector<Key> keys;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << ":";
  // Going through unsigned char prints 0xc3 as 195, not as -61 where char is signed.
  for (unsigned char b : c.bytes) *os << " " << int{b};
}

class KeyDecoderTable : public testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, DecodesBurst) { EXPECT_EQ(decode(GetParam().bytes), GetParam().keys); }

const Case cases[] = {
    {"Plain", "a1+-", {ch('a'), ch('1'), ch('+'), ch('-')}},
    {"EnterCrLf", "\r\n", {ch(13), ch(13)}},
    {"KeypadEnter", "\x1bOM", {ch(13)}},
    {"Backspace8And127", "\x08\x7f", {ch(8), ch(8)}},
    {"TabAndControls", "\t\x03\x01", {ch(9), ch(3), ch(1)}},
    {"Umlauts", "äöüßÄ", {ch(132), ch(148), ch(129), ch(225), ch(142)}},
    {"OutsideCodePageClosestOrIgnored", "a€b😀c", {ch('a'), ch('E'), ch('U'), ch('R'), ch('b'), ch('c')}},
    {"ClosestLetters", "Łę", {ch('L'), ch('e')}},
    {"DecomposedComposed", "Mu\xcc\x88ller", {ch('M'), ch(129), ch('l'), ch('l'), ch('e'), ch('r')}},
    {"DecomposedWithoutFormClosest", "s\xcc\xa7", {ch('s')}},
    {"MarkAloneDropped", "\xcc\x88x", {ch('x')}},
    {"MarkAfterKeyDropped", "\x1b[C\xcc\x88", {ext(77)}},
    {"OverlongNoCharacter", "\xc1\x81\xe0\x80\x81\xf0\x80\x80\x81z", {ch('z')}},
    {"MiddleDot", "·", {ch(250)}},
    {"InvalidUtf8Ignored", "\x80\xff\xc0\xafz\xed\xa0\x80y", {ch('z'), ch('y')}},
    {"BrokenUtf8KeepsNextByte", "\xc3z", {ch('z')}},
    {"EscAlone", "\x1b", {ch(27)}},
    {"EscTwiceAtOnce", "\x1b\x1b", {ch(27), ch(27)}},
    {"EscThenAltX", "\x1b\x1bx", {ch(27), ext(45)}},
    {"AltXLower", "\x1bx", {ext(45)}},
    {"AltXUpper", "\x1bX", {ext(45)}},
    {"AltOtherIgnored", "\x1b" "a\x1b" "5\x1b\r", {ext(ignoredAltScan), ext(ignoredAltScan), ext(ignoredAltScan)}},
    {"AltUmlautSwallowed", "\x1bäq", {ext(ignoredAltScan), ch('q')}},
    {"AltArrow", "\x1b\x1b[A", {ext(ignoredAltScan)}},
    {"HomeAllForms", "\x1b[1~\x1b[H\x1bOH\x1b[7~", {ext(71), ext(71), ext(71), ext(71)}},
    {"EndAllForms", "\x1b[4~\x1b[F\x1bOF\x1b[8~", {ext(79), ext(79), ext(79), ext(79)}},
    {"HomeEndModified", "\x1b[1;5H\x1b[1;2F\x1b[7^\x1b[8$", {ext(71), ext(79), ext(71), ext(79)}},
    {"Arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
    {"ArrowsSs3", "\x1bOA\x1bOB\x1bOC\x1bOD", {ext(72), ext(80), ext(77), ext(75)}},
    {"ArrowsModified", "\x1b[1;5C\x1b[1;3D\x1b[1;2A\x1bO5B\x1b[c", {ext(77), ext(75), ext(72), ext(80), ext(77)}},
    {"InsDelPages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[3;5~", {ext(82), ext(83), ext(73), ext(81), ext(83)}},
    {"F1ToF4Ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
    {"F1ToF10Tilde",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {ext(59), ext(60), ext(61), ext(62), ext(63), ext(64), ext(65), ext(66), ext(67), ext(68)}},
    {"FKeysModifiedAndLinux", "\x1b[1;2P\x1b[15;5~\x1b[[A\x1b[[E", {ext(59), ext(63), ext(59), ext(63)}},
    {"UnknownSwallowed", "\x1b[23~\x1b[99z\x1b[Z\x1b[E\x1bOz1", {ch('1')}},
    {"GarbageSwallowed", "\x1b[?1;2;3$yq\x1b[<0;12;5M\x1b[1 ;;9#~r", {ch('q'), ch('r')}},
    {"ControlBreaksSequence", "\x1b[12\r", {ch(13)}},
    {"EscBreaksSequence", "\x1b[1;\x1bx", {ext(45)}},
    {"BracketedPasteMarkers", "\x1b[200~ab\x1b[201~", {ch('a'), ch('b')}},
    {"Overlong", "\x1b[" + std::string(200, '1') + "~z", {ch('z')}},
    {"KeypadApplication", "\x1bOp\x1bOy\x1bOk\x1bOm", {ch('0'), ch('9'), ch('+'), ch('-')}},
    {"UnfinishedSequenceDropped", "x\x1b[1;5", {ch('x')}},
    {"UnfinishedUtf8Dropped", "x\xe2\x82", {ch('x')}},
    // xterm's Meta without ESC: Alt-x and Alt-X as bytes that are no UTF-8, and at the end of
    // the input 216, which a continuation byte would have made a character.
    {"EightBitMetaAltX", "\xf8z\xd8" "a\xd8", {ext(45), ch('z'), ext(45), ch('a'), ext(45)}},
    {"EightBitMetaInUtf8StaysALetter", "\xc3\xb8\xc3\x98", {ch('o'), ch('O')}},
    // The answer about the cursor's style, come late: no text typed.
    {"LateAnswerSwallowed", "\x1bP1$r2 q\x1b\\a\x1bP0$r\x1b\\b\x1bPx\x07" "c", {ch('a'), ch('b'), ch('c')}},
    {"AnswerCutByEsc", "\x1bP1$r\x1bx", {ext(45)}},
};

// Each case name becomes part of a test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(KeyDecoder, KeyDecoderTable, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal of one byte a character: the set's characters as their code page 437 keys (or
// their closest letters), xterm's 8-bit Meta form where the set has no character there.
TEST(KeyDecoder, EightBitSetsTypeTheirCharacters) {
  const struct {
    const char* codeset;
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"ISO-8859-1", "M\xfc\xdf\xe9\xb7", {ch('M'), ch(129), ch(225), ch(130), ch(250)}},
      {"ISO-8859-1", "\xf8\xd8\x1bx", {ch('o'), ch('O'), ext(45)}},  // letters of the set
      {"ISO-8859-15", "\xa4\xbd\xe4", {ch('E'), ch('U'), ch('R'), ch('o'), ch('e'), ch(132)}},
      {"ANSI_X3.4-1968", "\xfc\xf8\xd8" "a", {ext(45), ext(45), ch('a')}},
      {"KOI8-R", "\xf8\xc1", {}},  // letters of the set (Ь, а) without a form of the code page
  };
  for (const auto& c : cases) {
    const GlyphForms forms = glyphFormsFor(c.codeset);
    KeyDecoder d;
    d.utf8 = false;
    d.upperHalf = forms.typed;
    feedBytes(d, c.bytes, 1000);
    feedTime(d, 1000 + escapeWaitMs);
    EXPECT_EQ(drain(d), c.keys) << c.codeset;
  }
}

TEST(KeyDecoder, EscWaitsForTheRestThenResolves) {
  KeyDecoder d;
  feedBytes(d, "\x1b", 100);
  EXPECT_TRUE(drain(d).empty());
  EXPECT_EQ(msUntilTimeout(d, 100), escapeWaitMs);
  EXPECT_EQ(msUntilTimeout(d, 110), escapeWaitMs - 10);
  // At 124 ms the ESC has waited 24 ms, one short of the limit; at 125 ms it resolves.
  feedTime(d, 100 + escapeWaitMs - 1);
  EXPECT_TRUE(drain(d).empty());
  feedTime(d, 100 + escapeWaitMs);
  EXPECT_EQ(drain(d), std::vector<Key>{ch(27)});
  // With nothing pending there is no deadline, so the caller may block without limit.
  EXPECT_EQ(msUntilTimeout(d, 200), -1);
}

TEST(KeyDecoder, EscAndXApartAreTwoKeys) {
  // The caller did not wake up in between: the late byte itself resolves the ESC.
  KeyDecoder d;
  feedBytes(d, "\x1b", 100);
  // The gap is 30 ms against a wait of 25, so ESC is settled before x is read.
  feedBytes(d, "x", 100 + escapeWaitMs + 5);
  EXPECT_EQ(drain(d), (std::vector<Key>{ch(27), ch('x')}));
}

TEST(KeyDecoder, EscAndXCloseTogetherAreAltX) {
  KeyDecoder d;
  feedBytes(d, "\x1b", 100);
  // Only 10 ms have passed, so x still joins the waiting ESC.
  feedBytes(d, "x", 110);
  EXPECT_EQ(drain(d), std::vector<Key>{ext(45)});
}

TEST(KeyDecoder, SplitInputByteByByte) {
  const std::string input = "ä\x1b[1;5Cßo\xcc\x88\x1bOF\x1b[15~";
  KeyDecoder d;
  std::int64_t now = 0;
  // The 2 ms steps stay far below the wait, so no sequence times out between its bytes.
  for (char c : input) feedBytes(d, std::string(1, c), now += 2);
  feedTime(d, now + escapeWaitMs);
  // The o and its mark come in separate calls yet give the single key 148; draining in between
  // would take the o away before the mark could join it.
  EXPECT_EQ(drain(d), (std::vector<Key>{ch(132), ext(77), ch(225), ch(148), ext(79), ext(63)}));
}

TEST(KeyDecoder, ArbitraryBytesStayBounded) {
  // The fixed seed repeats the same input on every run, so a failure can be reproduced.
  std::mt19937 random(7);
  KeyDecoder d;
  std::int64_t now = 0;
  for (int round = 0; round < 20000; ++round) {
    // Zero to seven bytes, so empty feeds are covered too.
    std::string chunk(random() % 8, '\0');
    // Mostly the bytes sequences are made of, so that the parser gets deep.
    for (char& c : chunk) c = static_cast<char>(random() % 3 ? "\x1b[O;1~\xc3\xa4"[random() % 9] : random() % 256);
    // Steps of 0 to 39 ms fall on both sides of the 25 ms wait, so sequences are sometimes
    // continued and sometimes expire.
    now += static_cast<std::int64_t>(random() % 40);
    feedBytes(d, chunk, now);
    if (random() % 5 == 0) feedTime(d, now);
    // Checked after every round, since `pending` must stay within the limit between calls and not
    // just at the end.
    ASSERT_LE(d.pending.size(), longestSequence);
    drain(d);
  }
}

}  // namespace
