/*
 * Checks readVcards from the outside, on whole files given as strings. One test reads well-formed
 * cards of versions 2.1 and 3.0 and compares fields, telephone kinds and left-out properties; the
 * other feeds broken files and compares the problems with their line numbers. The vectors are only
 * appended to, so a test that reads again must clear them or use fresh ones.
 */
#include "kvtool/vcard_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvtool/card_records.h"

namespace {

// What phones (2.1) and mail programs (3.0) write.
TEST(Vcard, ReadsTwoPointOneAndThreePointO) {
  // The three cards mix CRLF with bare LF, and the last one has its BEGIN and VERSION in lower
  // case. The note's soft break falls inside a word, and the second PHOTO line is not folded, so
  // it tests the skipping of BASE64 lines.
  const std::string file =
      "BEGIN:VCARD\r\nVERSION:2.1\r\n"
      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
      "TEL;CELL;PREF:+49 171 5550123\r\nTEL;HOME;VOICE:0221 555\r\n"
      "NOTE;ENCODING=QUOTED-PRINTABLE:ruft abe=\r\nnds an\r\n"
      "PHOTO;ENCODING=BASE64;JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD\r\n/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8U\r\n\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Sch=F6n;Anna\nEND:VCARD\n"
      "begin:vcard\r\nversion:3.0\r\nitem1.ADR;TYPE=WORK,PREF:;;Hauptstra\xC3\x9F" "e 12;Bonn;;53111;Deutschla\r\n nd\r\n"
      "item1.X-ABLabel:B\xC3\xBCro\r\nTEL;TYPE=WORK;TYPE=VOICE:0228 555\r\nTEL;TYPE=\"fax\":0228 556\r\n"
      "ORG:Weber & Partner;Buchhaltung\r\nNICKNAME:Clau\r\nEND:VCARD\r\n";
  std::vector<ReadCard> cards;
  std::vector<VcardProblem> problems;
  ASSERT_TRUE(readVcards(file, true, cards, problems)) << problems[0].text;
  ASSERT_EQ(cards.size(), 3U);
  const Card& phone = cards[0].card;
  EXPECT_EQ(phone.family, "M\xC3\xBCller");
  EXPECT_EQ(phone.given, "J\xC3\xBCrgen");
  ASSERT_EQ(phone.tels.size(), 2U);
  EXPECT_EQ(phone.tels[0].kind, CardField::telCell);
  EXPECT_EQ(phone.tels[1].kind, CardField::telHome);
  EXPECT_EQ(phone.notes, (std::vector<std::string>{"ruft abends an"}));
  EXPECT_EQ(cards[0].leftOut, (std::vector<std::string>{"PHOTO"}));
  EXPECT_EQ(cards[1].card.family, "Sch\xC3\xB6n");
  // Physical lines are counted: the first card takes 11, including the note's second line and the
  // blank one after the photo.
  EXPECT_EQ(cards[1].line, 12);
  const Card& mail = cards[2].card;
  EXPECT_EQ(mail.street, "Hauptstra\xC3\x9F" "e 12");
  EXPECT_EQ(mail.country, "Deutschland");
  EXPECT_EQ(mail.org, "Weber & Partner, Buchhaltung");
  ASSERT_EQ(mail.tels.size(), 2U);
  EXPECT_EQ(mail.tels[0].kind, CardField::telWork);
  EXPECT_EQ(mail.tels[1].kind, CardField::telFax);
  // X-ABLabel is missing here on purpose, as extensions are dropped without being told.
  EXPECT_EQ(cards[2].leftOut, (std::vector<std::string>{"NICKNAME"}));
  // A file whose charset was given is text already: a CHARSET of 2.1 is not followed again.
  cards.clear();
  // With charsets false the two UTF-8 bytes of "ö" must come through unchanged; followed as
  // ISO-8859-1 they would turn into two characters.
  ASSERT_TRUE(readVcards("BEGIN:VCARD\nN;CHARSET=ISO-8859-1:Sch\xC3\xB6n\nEND:VCARD\n", false, cards, problems));
  EXPECT_EQ(cards[0].card.family, "Sch\xC3\xB6n");
}

TEST(Vcard, WhatIsNoVcardIsToldWithItsLine) {
  struct Case {
    std::string file;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"Name,Ort\r\nMeier,Bonn\r\n", {"1: outside a card (BEGIN:VCARD ... END:VCARD): not a vCard file",
                                      "2: outside a card (BEGIN:VCARD ... END:VCARD): not a vCard file"}},
      {"BEGIN:VCARD\r\nFN:A\r\n", {"1: the card has no END:VCARD"}},
      {"BEGIN:VCARD\r\nFN:A\r\nkein Doppelpunkt\r\nEND:VCARD\r\nEND:VCARD\r\n",
       {"3: no colon: not a line of a vCard", "5: END:VCARD without its BEGIN:VCARD"}},
  };
  for (const Case& c : cases) {
    std::vector<ReadCard> cards;
    std::vector<VcardProblem> problems;
    EXPECT_FALSE(readVcards(c.file, true, cards, problems));
    std::vector<std::string> told;
    // Line and text are joined into one string so that a single comparison covers the number, the
    // wording and the order of the problems.
    for (const VcardProblem& p : problems) told.push_back(std::to_string(p.line) + ": " + p.text);
    EXPECT_EQ(told, c.problems) << c.file;
  }
  // An empty file is an address book without cards.
  std::vector<ReadCard> cards;
  // No lines means no problems, so the result is true.
  std::vector<VcardProblem> problems;
  EXPECT_TRUE(readVcards("", true, cards, problems));
  EXPECT_TRUE(cards.empty());
}

}  // namespace
