/*
 * Writes one card with appendVcard, checks the raw lines, then gives the same text to readVcards
 * to see that escapes and folds are undone. linesOf leaves folded lines unjoined, so their lengths
 * can be checked.
 */
#include "kvtool/vcard_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvtool/card_records.h"
#include "kvtool/vcard_reader.h"

namespace {

// Text after the last CR LF leaves from short of the size and fails the check; empty text gives no
// lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  EXPECT_EQ(from, text.size()) << "every line ends in CR LF";
  return lines;
}

TEST(Vcard, WritesFourPointOWithEscapesAndFoldedLines) {
  Card c;
  c.fn = "Ute Zander";
  c.family = "Zander";
  c.given = "Ute";
  c.street = "Weg 1; Hof, links";
  c.tels = {{CardField::telCell, "0171"}};
  // 40 umlauts: 80 octets, folded without cutting one.
  c.notes.assign(1, "");
  for (int i = 0; i < 40; ++i) c.notes[0] += "\xC3\xA4";
  c.namedNotes = {{"Kundennr", "4711"}};
  std::string out;
  appendVcard(c, out);
  const std::vector<std::string> lines = linesOf(out);
  // "NOTE:" and 80 octets make 85, so that note takes two lines, the tenth being END.
  ASSERT_GE(lines.size(), 10U);
  EXPECT_EQ(lines[0], "BEGIN:VCARD");
  EXPECT_EQ(lines[1], "VERSION:4.0");
  EXPECT_EQ(lines[2], "FN:Ute Zander");
  EXPECT_EQ(lines[3], "N:Zander;Ute;;;");
  EXPECT_EQ(lines[4], "ADR:;;Weg 1\\; Hof\\, links;;;;");
  EXPECT_EQ(lines[5], "TEL;TYPE=cell:0171");
  for (const std::string& l : lines) {
    EXPECT_LE(l.size(), 75U) << l;
    // A folded line never begins inside a character.
    if (l.size() > 1 && l[0] == ' ') {
      // UTF-8 continuation bytes are 10xxxxxx: 0xA4 & 0xC0 is 0x80 and fails, the lead byte 0xC3
      // gives 0xC0.
      EXPECT_NE(static_cast<unsigned char>(l[1]) & 0xC0, 0x80) << l;
    }
  }
  EXPECT_EQ(lines.back(), "END:VCARD");
  EXPECT_EQ(lines[lines.size() - 2], "NOTE:Kundennr: 4711");
  // And it reads back.
  std::vector<ReadCard> cards;
  std::vector<VcardProblem> problems;
  ASSERT_TRUE(readVcards(out, true, cards, problems));
  ASSERT_EQ(cards.size(), 1U);
  EXPECT_EQ(cards[0].card.street, "Weg 1; Hof, links");
  // The named note comes back as a plain one, its name now part of the text.
  EXPECT_EQ(cards[0].card.notes, (std::vector<std::string>{c.notes[0], "Kundennr: 4711"}));
}

}  // namespace
