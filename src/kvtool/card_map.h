#pragma once
#include "kvtool/layer.h"

// Which record line is which part of an address card (vCard, LDIF, mutt's query): a field for
// every line, made from the line names or given as --map LINE=FIELD,... A line without a field
// goes into a NOTE of its own that begins with its name, so that no text is lost on the way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class CardField : std::uint8_t {
  none,  // a NOTE "LINENAME: text"
  name,  // "Family, Given", split at the first comma into N's parts; FN is "Given Family"
  fn,
  nFamily,
  nGiven,
  nAdditional,
  nPrefix,
  nSuffix,
  org,
  title,
  adrStreet,
  adrCode,
  adrLocality,  // with no line for the postal code, a postcode in front of the place is it
  adrRegion,
  adrCountry,
  tel,
  telHome,
  telWork,
  telCell,
  telFax,
  email,
  url,
  note,
  bday,
};

struct CardMap {
  std::vector<std::string> lineNames;  // code page 437, one per line
  std::vector<CardField> fields;       // one per line
};

// The field a line name commonly stands for, in German or English ("Straße", "PLZ", "E-Mail",
// "Handy", "Mobile", "PLZ Ort"), case-blind and without blanks, hyphens and dots; none for any
// other name.
CardField fieldOfLineName(std::string_view cp437Name);

// Every line by its name; a field that takes one line only (N's parts, the address's, FN, ORG,
// ...) goes to the first line of such a name, and the others to NOTE.
CardMap defaultCardMap(const std::vector<std::string>& lineNames);

// --map items ("Ort=adr.locality,5=tel.cell"; a line by its name, case-blind, or its number 1 to
// 8) over the map's lines. False with the reason: an unknown line or field, or a field that takes
// one line given to two.
bool applyCardMap(const std::vector<std::string>& items, CardMap& map, std::string& error);
// --map items that name the lines of a new database, in their order, with the fields they take.
bool cardMapOfItems(const std::vector<std::string>& items, CardMap& map, std::string& error);

// The field's name as --map takes it ("adr.street"); "-" for none.
const char* cardFieldKey(CardField field);
std::optional<CardField> cardFieldNamed(std::string_view key);
// What the field is in a vCard ("ADR: street", "TEL;TYPE=cell").
const char* cardFieldShown(CardField field);

// The map, one line per record line ("Ort  adr.locality  ADR: locality, a postcode in front as
// the postal code"), and last the --map that gives it. UTF-8.
std::string describeCardMap(const CardMap& map);

// The label of a line in a NOTE: its name, or "Line N" for a line without one. UTF-8.
std::string noteLabel(const CardMap& map, std::size_t line);

// Whether a line of the map is the field.
bool mapHasField(const CardMap& map, CardField field);
// tel, telHome, telWork, telCell or telFax.
bool isTelField(CardField field);

// Whether the first word of a place is a postcode: 4 or 5 digits, perhaps after a country's
// letters and a hyphen ("D-79098", "CH-8001").
bool isPostcode(std::string_view word);
