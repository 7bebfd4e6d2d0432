/*
 * Checks how line names become card fields, how --map items change that result, and which words
 * pass as postcodes. The names are written here in UTF-8 and turned into code page 437 before a
 * map is built, since that is what the map functions take. The override cases each begin with the
 * default map of the same three lines and compare either the resulting fields or the start of the
 * error text.
 */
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
  // Both spellings "Straße" and "Strasse" must give adrStreet. With a PLZ line present the place
  // keeps adrLocality, and the code gets a line of its own.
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
    // applyCardMap changes the map in place, so every case needs a fresh one.
    CardMap map = defaultCardMap(cp437Names({"Name", "Telefon", "Kundennr"}));
    std::string error;
    const bool ok = applyCardMap(c.items, map, error);
    EXPECT_EQ(ok, c.error.empty()) << c.items[0] << ": " << error;
    if (ok) {
      EXPECT_EQ(map.fields, c.fields) << c.items[0];
    } else {
      // Only as much of the message is compared as the case spells out, so the text may go on
      // after it.
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.items[0];
    }
  }
}

TEST(CardMap, PostcodesAreFourOrFiveDigitsPerhapsAfterACountry) {
  for (const char* yes : {"24103", "8001", "D-79098", "CH-8001", "A-1010"}) EXPECT_TRUE(isPostcode(yes)) << yes;
  // The near misses: three and six digits, a small country letter, a hyphen without letters, too
  // many letters, a letter after the digits, and nothing at all.
  for (const char* no : {"123", "123456", "d-79098", "-7909", "ABCD-1234", "2410a", ""}) EXPECT_FALSE(isPostcode(no)) << no;
}

// The lines of a new database are the common ones the cards fill, in their order, at most 8.

}  // namespace
