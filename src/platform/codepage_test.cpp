/*
 * Checks the conversions between UTF-8 text from the host and the program's one-byte code page 437
 * text. The first table covers decoding a single step from the front of a byte string. The later
 * ones cover file names, typed or pasted text and command-line arguments, which treat a character
 * without a code page form differently: a name is refused, typed text takes a close spelling or
 * drops the character, and an argument gets a mark. The tables run as parameterized tests, and
 * plain tests add the round trip of single bytes and the details of a change record.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/utf8.h"

namespace {

// One input and the step expected at its front. Bytes behind that step may follow, as the x after
// the two-byte ä, and must not be counted.
struct Utf8Case {
  const char* label;
  std::string bytes;
  Utf8Step::Kind kind;
  // Compared only for Kind::character; the 0 in the other rows is a filler.
  char32_t codePoint;
  // Bytes the step covers, also for invalid and incomplete input, so it tells where decoding would
  // go on.
  std::size_t length;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing parameter
// instead of a dump of the struct.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }

class Utf8Table : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, DecodesTheFront) {
  const Utf8Case& c = GetParam();
  Utf8Step s = decodeUtf8(c.bytes);
  EXPECT_EQ(s.kind, c.kind);
  EXPECT_EQ(s.length, c.length);
  if (c.kind == Utf8Step::Kind::character) {
    EXPECT_EQ(s.codePoint, c.codePoint);
  }
}

using K = Utf8Step::Kind;
// E2 82 AC carries the bits 2, 02 and 2C, which make U+20AC. C1 81 would make U+0041, a second
// spelling of A, so it is invalid with length 1 and the 81 is left for the next step. E2 82 before
// an X covers 2 bytes, so the X survives; the same two bytes at the end of the input are
// incomplete, not invalid, since more could follow.
const Utf8Case utf8Cases[] = {
    {"Ascii", "A", K::character, U'A', 1},
    {"TwoBytes", "\xc3\xa4x", K::character, U'\u00E4', 2},
    {"ThreeBytes", "\xe2\x82\xac", K::character, U'\u20AC', 3},
    {"FourBytes", "\xf0\x9f\x98\x80", K::character, U'\U0001F600', 4},
    {"LargestCodePoint", "\xf4\x8f\xbf\xbf", K::character, U'\U0010FFFF', 4},
    {"OverlongTwoBytes", "\xc1\x81", K::invalid, 0, 1},
    {"OverlongSlash", "\xc0\xaf", K::invalid, 0, 1},
    {"OverlongThreeBytes", "\xe0\x81\x81", K::invalid, 0, 1},
    {"OverlongFourBytes", "\xf0\x80\x80\x81", K::invalid, 0, 1},
    {"Surrogate", "\xed\xa0\x80", K::invalid, 0, 1},
    {"BeyondUnicode", "\xf4\x90\x80\x80", K::invalid, 0, 1},
    {"NeverUsedByte", "\xff\xfe", K::invalid, 0, 1},
    {"StrayContinuation", "\x9b" "X", K::invalid, 0, 1},
    {"BrokenKeepsNextByte", "\xe2\x82X", K::invalid, 0, 2},
    {"Incomplete", "\xe2\x82", K::incomplete, 0, 2},
};

// The label becomes part of the test's name, so it must be unique within the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Utf8, Utf8Table, testing::ValuesIn(utf8Cases),
                         [](const testing::TestParamInfo<Utf8Case>& i) { return std::string(i.param.label); });

// Host name <-> program name: a host name is a program name only when the way back gives it.
struct NameCase {
  const char* label;
  std::string host;
  // nullopt marks a foreign name, one that the program cannot reach.
  std::optional<std::string> program;
  // Compared only when program is nullopt; the other rows leave it empty.
  std::string shown;  // in the listing
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class HostNameTable : public testing::TestWithParam<NameCase> {};

// A name with a program form must convert there and back to the same bytes. A foreign one must
// give no program name, and its shown form must not lead to the file either.
TEST_P(HostNameTable, ConvertsOnlyWhatComesBack) {
  const NameCase& c = GetParam();
  EXPECT_EQ(programName(c.host), c.program);
  if (c.program) {
    EXPECT_EQ(hostName(*c.program), c.host);
  } else {
    EXPECT_EQ(foreignNameShown(c.host), c.shown);
    // The name the listing shows does not lead back to the file: it maps to another host name.
    EXPECT_NE(hostName(foreignNameShown(c.host)), c.host);
  }
}

// In the Polish row Ł and ź have no form and turn into one mark each, while ó becomes A2. Invalid
// UTF-8 gets a mark per byte, so C1 81 shows as two. In the decomposed Köln the o stays and the
// combining U+0308 gets the mark: composing it would give a name whose way back spells other
// bytes. Literals are split where the next letter is a hex digit, since "\xa2d" would be read as
// one escape.
const NameCase nameCases[] = {
    {"Plain", "ADRESSEN.kvt", "ADRESSEN.kvt", ""},
    {"Umlauts", "K\xc3\xb6ln.kvt", "K\x94ln.kvt", ""},
    {"ControlByte", "a\x01" "b.kvt", "a\x01" "b.kvt", ""},
    {"Euro", "\xe2\x82\xacuro.kvt", std::nullopt, "?uro.kvt"},
    {"Polish", "\xc5\x81\xc3\xb3\x64\xc5\xba.kvt", std::nullopt, "?\xa2" "d?.kvt"},
    {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac.kvt", std::nullopt, "??.kvt"},
    {"OverlongA", "\xc1\x81.kvt", std::nullopt, "??.kvt"},
    {"NoUtf8", "\xff\xfe\x9bX.kvt", std::nullopt, "???X.kvt"},
    {"Decomposed", "Ko\xcc\x88ln.kvt", std::nullopt, "Ko?ln.kvt"},
    // The glyphs that 127 and the control bytes show: nobody types those bytes with them.
    {"HouseGlyph", "\xe2\x8c\x82.kvt", std::nullopt, "?.kvt"},
    {"SmileGlyph", "\xe2\x98\xba.kvt", std::nullopt, "?.kvt"},
};

INSTANTIATE_TEST_SUITE_P(Names, HostNameTable, testing::ValuesIn(nameCases),
                         [](const testing::TestParamInfo<NameCase>& i) { return std::string(i.param.label); });

// Byte 0 is left out because a host name cannot contain it. The counter is an int, as an 8-bit one
// would wrap before 256 and the loop would not end.
TEST(HostName, EveryByteComesBack) {
  for (int b = 1; b < 256; ++b) {
    const std::string name = "x" + std::string(1, static_cast<char>(b));
    EXPECT_EQ(programName(hostName(name)), name) << b;
  }
}

// Typed, pasted and imported text.
struct TextCase {
  const char* label;
  std::string utf8;
  std::string cp437;
  // Number of changes, not of letters written: œ becomes two letters but counts once.
  std::size_t changes;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class TypedTextTable : public testing::TestWithParam<TextCase> {};

// Checks the converted text together with the number of changes reported for it.
TEST_P(TypedTextTable, ComposesThenTakesClosestLetters) {
  const TextCase& c = GetParam();
  TypedText t = cp437FromText(c.utf8);
  EXPECT_EQ(t.text, c.cp437);
  EXPECT_EQ(t.changes.size(), c.changes);
}

// A letter and its combining mark join into one character and count as one change, so u with
// U+0308 gives 81. A mark with no letter before it is dropped. In the Czech row í has an exact
// form and does not count, which leaves 2 changes for Ř and č. The invalid row loses C1, 81 and
// FF, one change each.
const TextCase textCases[] = {
    {"Unchanged", "Meier, K\xc3\xb6ln \xc3\x9f", "Meier, K\x94ln \xe1", 0},
    {"Polish", "\xc5\x81ukasz Wa\xc5\x82\xc4\x99sa", "Lukasz Walesa", 3},
    {"Decomposed", "Mu\xcc\x88ller", "M\x81ller", 1},
    {"Turkish", "\xc5\x9f\xc4\xb1\xc4\x9f", "sig", 3},
    {"Czech", "\xc5\x98\xc3\xad\xc4\x8d", "R\xa1" "c", 2},
    {"Ligatures", "\xc5\x93uvre \xef\xac\x81n", "oeuvre fin", 2},
    {"Quotes", "\xe2\x80\x9eja\xe2\x80\x9c \xe2\x80\x93 \xe2\x82\xac", "\"ja\" - EUR", 4},
    {"NoSensibleForm", "a\xe6\x97\xa5" "b\xf0\x9f\x98\x80", "ab", 2},
    {"MarkAlone", "\xcc\x88" "a", "a", 1},
    {"Invalid", "a\xc1\x81" "b\xff", "ab", 3},
    {"Control", "a\tb", "a\tb", 0},
};

INSTANTIATE_TEST_SUITE_P(Text, TypedTextTable, testing::ValuesIn(textCases),
                         [](const testing::TestParamInfo<TextCase>& i) { return std::string(i.param.label); });

// Offsets and lengths count bytes of the UTF-8 input, not of the result: x is byte 0, Ł bytes 1
// and 2, y byte 3, and the three-byte character starts at 4, although the result "xLy" has only
// three bytes.
TEST(TypedText, ChangesTellWhereAndWhat) {
  TypedText t = cp437FromText("x\xc5\x81y\xe6\x97\xa5");
  // Stops the test here on a wrong count, since the indexing below would read past the end of the
  // vector.
  ASSERT_EQ(t.changes.size(), 2u);
  EXPECT_EQ(t.changes[0].offset, 1u);
  EXPECT_EQ(t.changes[0].length, 2u);
  EXPECT_EQ(t.changes[0].to, "L");
  EXPECT_EQ(t.changes[0].kind, TextChangeKind::closest);
  EXPECT_EQ(t.changes[1].offset, 4u);
  EXPECT_EQ(t.changes[1].length, 3u);
  EXPECT_EQ(t.changes[1].to, "");
  EXPECT_EQ(t.changes[1].kind, TextChangeKind::dropped);
}

struct CommandCase {
  const char* label;
  std::string utf8;
  std::string cp437;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }

class CommandLineTable : public testing::TestWithParam<CommandCase> {};

// Composes like typed text but takes no closest letter: Ł gives the mark here and L there, so an
// argument does not quietly turn into another plain name.
TEST_P(CommandLineTable, ExactFormsOrTheMark) { EXPECT_EQ(cp437FromCommandLine(GetParam().utf8), GetParam().cp437); }

// The decomposed ö ends as the same byte 94 as the composed one. Invalid input gives one mark per
// byte.
const CommandCase commandCases[] = {
    {"Plain", "ADRESSEN", "ADRESSEN"},
    {"Umlaut", "K\xc3\xb6ln", "K\x94ln"},
    {"Decomposed", "Ko\xcc\x88ln", "K\x94ln"},
    {"Path", "daten.alt\\ADR", "daten.alt\\ADR"},
    {"NoFormIsNoOtherLetter", "\xc5\x81\xc3\xb3" "d\xc5\xba", "?\xa2" "d?"},
    {"Euro", "\xe2\x82\xacuro", "?uro"},
    {"Invalid", "\xc1\x81", "??"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineTable, testing::ValuesIn(commandCases),
                         [](const testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.label); });

}  // namespace
