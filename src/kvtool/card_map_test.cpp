#include "kvtool/card_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"

namespace {

std::vector<std::string> cp437Names(std::initializer_list<const char*> utf8) {
  std::vector<std::string> out;
  for (const char* n : utf8) out.push_back(cp437(n));
  return out;
}

std::vector<CardField> fieldsOf(std::initializer_list<const char*> names) {
  return defaultCardMap(cp437Names(names)).fields;
}

TEST(CardMap, CommonGermanAndEnglishLineNames) {
  EXPECT_EQ(fieldsOf({"Name", "Straße", "PLZ Ort", "Telefon", "Bemerkung"}),
            (std::vector<CardField>{CardField::name, CardField::adrStreet, CardField::adrLocality, CardField::tel,
                                    CardField::note}));
  EXPECT_EQ(fieldsOf({"Nachname", "Vorname", "Firma", "Strasse", "PLZ", "Ort", "Handy", "E-Mail"}),
            (std::vector<CardField>{CardField::nFamily, CardField::nGiven, CardField::org, CardField::adrStreet,
                                    CardField::adrCode, CardField::adrLocality, CardField::telCell, CardField::email}));
  EXPECT_EQ(fieldsOf({"Last name", "First name", "Mobile", "Fax", "Homepage", "Notes", "Tel.", "Mail"}),
            (std::vector<CardField>{CardField::nFamily, CardField::nGiven, CardField::telCell, CardField::telFax,
                                    CardField::url, CardField::note, CardField::tel, CardField::email}));
  // A second line of a field that takes one, a clash with the name's parts, and an unknown
  // name: into NOTE with their names.
  EXPECT_EQ(fieldsOf({"Name", "Vorname", "Ort", "Ort", "Kundennr"}),
            (std::vector<CardField>{CardField::name, CardField::none, CardField::adrLocality, CardField::none,
                                    CardField::none}));
}

TEST(CardMap, MapOverTheDefaults) {
  struct Case {
    std::vector<std::string> items;
    std::vector<CardField> fields;  // empty: refused
    std::string error;
  };
  const Case cases[] = {
      {{"Kundennr=note,2=tel.cell"}, {CardField::name, CardField::telCell, CardField::note}, ""},
      // A field asked for moves to its line, away from the line the defaults gave it to.
      {{"kundennr=name"}, {CardField::none, CardField::tel, CardField::name}, ""},
      {{"Telefon=-"}, {CardField::name, CardField::none, CardField::none}, ""},
      {{"Fax=tel"}, {}, "--map: no line \"Fax\" (1 to 3 or a line name; a name with a comma by its number)"},
      {{"2=phone"}, {}, "--map: \"phone\" is no field"},
      {{"2=org,3=org"}, {}, "--map: lines 2 and 3 would both be org, which one line holds"},
      {{"2=n.family"}, {CardField::none, CardField::nFamily, CardField::none}, ""},
      {{"1=name,2=n.family"}, {}, "--map: lines 1 and 2 would both be the name's parts, which one line holds"},
      {{"2"}, {}, "--map: \"2\" is no LINE=FIELD"},
  };
  for (const Case& c : cases) {
    CardMap map = defaultCardMap(cp437Names({"Name", "Telefon", "Kundennr"}));
    std::string error;
    const bool ok = applyCardMap(c.items, map, error);
    EXPECT_EQ(ok, c.error.empty()) << c.items[0] << ": " << error;
    if (ok) {
      EXPECT_EQ(map.fields, c.fields) << c.items[0];
    } else {
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.items[0];
    }
  }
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

TEST(CardMap, PostcodesAreFourOrFiveDigitsPerhapsAfterACountry) {
  for (const char* yes : {"24103", "8001", "D-79098", "CH-8001", "A-1010"}) EXPECT_TRUE(isPostcode(yes)) << yes;
  for (const char* no : {"123", "123456", "d-79098", "-7909", "ABCD-1234", "2410a", ""}) EXPECT_FALSE(isPostcode(no)) << no;
}

// The lines of a new database are the common ones the cards fill, in their order, at most 8.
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
