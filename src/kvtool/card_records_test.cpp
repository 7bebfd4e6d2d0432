#include "kvtool/card_records.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace {

std::vector<std::string> cp437Names(std::initializer_list<const char*> utf8) {
  std::vector<std::string> out;
  for (const char* n : utf8) out.push_back(cp437(n));
  return out;
}

Card cardOf(const CardMap& map, std::initializer_list<const char*> utf8Texts) {
  std::vector<std::string> texts;
  for (const char* t : utf8Texts) texts.push_back(cp437(t));
  std::vector<std::string_view> views(texts.begin(), texts.end());
  return cardOfRecord(map, views.data());
}

TEST(CardMap, ARecordsCard) {
  const CardMap map = defaultCardMap(cp437Names({"Name", "Straße", "Ort", "Telefon", "Handy", "Kundennr"}));
  Card c = cardOf(map, {"Achterberg, Jörg", "Lindenallee 4", "D-24103 Kiel", "0431 555", "0171 555", "4711"});
  EXPECT_EQ(c.fn, "Jörg Achterberg");
  EXPECT_EQ(c.family, "Achterberg");
  EXPECT_EQ(c.given, "Jörg");
  EXPECT_EQ(c.code, "D-24103");
  EXPECT_EQ(c.locality, "Kiel");
  ASSERT_EQ(c.tels.size(), 2U);
  EXPECT_EQ(c.tels[1].kind, CardField::telCell);
  ASSERT_EQ(c.namedNotes.size(), 1U);
  EXPECT_EQ(c.namedNotes[0].label, "Kundennr");
  // No comma, or nothing after it: one name, which is FN too; no postcode in front: the place.
  c = cardOf(map, {"Bäckerei Schmidt", "", "Bad Homburg vor der Höhe", "", "", ""});
  EXPECT_EQ(c.fn, "Bäckerei Schmidt");
  EXPECT_EQ(c.family, "Bäckerei Schmidt");
  EXPECT_EQ(c.given, "");
  EXPECT_EQ(c.code, "");
  EXPECT_EQ(c.locality, "Bad Homburg vor der Höhe");
  c = cardOf(map, {"Meier,", "", "123 Kiel", "", "", ""});
  EXPECT_EQ(c.fn, "Meier,");
  EXPECT_EQ(c.locality, "123 Kiel");
  // With a line for the postal code, the place is left whole; FN made of the parts.
  const CardMap parts = defaultCardMap(cp437Names({"Nachname", "Vorname", "PLZ", "Ort"}));
  c = cardOf(parts, {"Weber", "Claudia", "53111", "53111 Bonn"});
  EXPECT_EQ(c.fn, "Claudia Weber");
  EXPECT_EQ(c.locality, "53111 Bonn");
}

// A card into the lines of a database: every telephone to the line of its kind where there is
// one, else to a plain one; what no line takes is told.
TEST(CardMap, ACardsRecord) {
  const CardMap map = defaultCardMap(cp437Names({"Name", "Ort", "Telefon", "Handy", "Kundennr", "Bemerkung"}));
  Card c;
  c.family = "Weber";
  c.given = "Claudia";
  c.fn = "Dr. Claudia Weber";
  c.prefix = "Dr.";
  c.code = "53111";
  c.locality = "Bonn";
  c.country = "Deutschland";
  c.tels = {{CardField::telCell, "0171"}, {CardField::telWork, "0228 1"}, {CardField::telFax, "0228 2"},
            {CardField::telHome, "0228 3"}};
  c.emails = {"c@example.com"};
  c.notes = {"Kundennr: 4711", "Termine vormittags"};
  std::vector<std::string> lines;
  std::vector<std::string> leftOut;
  recordOfCard(map, c, lines, leftOut);
  EXPECT_EQ(lines, (std::vector<std::string>{"Weber, Claudia", "53111 Bonn", "0228 1", "0171", "4711",
                                             "Termine vormittags"}));
  EXPECT_EQ(leftOut, (std::vector<std::string>{"N (prefix)", "ADR (country)", "TEL (fax)", "TEL (home)", "EMAIL"}));
  // Without N, the name line takes FN.
  Card plain;
  plain.fn = "Hausmeister";
  recordOfCard(map, plain, lines, leftOut);
  EXPECT_EQ(lines[0], "Hausmeister");
}

TEST(CardMap, ANewDatabasesLinesFromTheCards) {
  Card a;
  a.family = "A";
  a.tels = {{CardField::tel, "1"}};
  a.notes = {"x"};
  EXPECT_EQ(cardMapForCards({a}).lineNames, cp437Names({"Name", "Telefon", "Bemerkung"}));
  Card full = a;
  full.org = "o";
  full.street = "s";
  full.locality = "l";
  full.country = "c";
  full.tels = {{CardField::telHome, "1"}, {CardField::telWork, "2"}, {CardField::telCell, "3"}, {CardField::telFax, "4"}};
  full.emails = {"e"};
  full.urls = {"u"};
  full.bday = "b";
  const CardMap map = cardMapForCards({full});
  EXPECT_EQ(map.lineNames, cp437Names({"Name", "Firma", "Straße", "Ort", "Telefon", "Handy", "E-Mail", "Bemerkung"}));
  EXPECT_EQ(cardMapForCards({}).lineNames, cp437Names({"Name", "Bemerkung"}));
}

}  // namespace
