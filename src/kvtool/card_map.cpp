/*
 * Decides which vCard field the text of a database line goes to, and reads and prints that choice
 * as --map items. Either defaultCardMap guesses fields from line names and applyCardMap lays the
 * user's items over the guess, or cardMapOfItems builds names and fields for a new database from
 * the items alone. These three lean on one conflict check, whyNotOn, so that a single-valued field
 * does not land on two lines. A CardMap holds two parallel vectors, lineNames and fields, which
 * must stay equally long. Line names are in code page 437; messages and listings use glyphs.
 */
#include "kvtool/card_map.h"

#include <algorithm>
#include <array>

#include "core/field_limits.h"
#include "kvtool/text_forms.h"
#include "platform/codepage.h"
#include "platform/message.h"
#include "platform/text.h"
#include "platform/translate.h"

namespace {

// One row per card field: the key typed in --map, the text shown to the user, and whether the
// field may stand on one line only. Texts in N_ are merely marked for translation here;
// cardFieldShown translates them when asked.
struct FieldInfo {
  CardField field;
  const char* key;
  const char* shown;
  bool oneLine;  // a single value of the card: two lines cannot both be it
};

// In the order of CardField.
constexpr FieldInfo fieldInfo[] = {
    {CardField::none, "-", N_("NOTE \"LINENAME: text\""), false},
    {CardField::name, "name", N_("FN and N: \"Family, Given\" split at the comma"), true},
    {CardField::fn, "fn", "FN", true},
    {CardField::nFamily, "n.family", N_("N: family name"), true},
    {CardField::nGiven, "n.given", N_("N: given name"), true},
    {CardField::nAdditional, "n.additional", N_("N: additional names"), true},
    {CardField::nPrefix, "n.prefix", N_("N: honorific prefix"), true},
    {CardField::nSuffix, "n.suffix", N_("N: honorific suffix"), true},
    {CardField::org, "org", "ORG", true},
    {CardField::title, "title", "TITLE", true},
    {CardField::adrStreet, "adr.street", N_("ADR: street"), true},
    {CardField::adrCode, "adr.code", N_("ADR: postal code"), true},
    {CardField::adrLocality, "adr.locality", N_("ADR: locality"), true},
    {CardField::adrRegion, "adr.region", N_("ADR: region"), true},
    {CardField::adrCountry, "adr.country", N_("ADR: country"), true},
    {CardField::tel, "tel", "TEL;TYPE=voice", false},
    {CardField::telHome, "tel.home", "TEL;TYPE=home,voice", false},
    {CardField::telWork, "tel.work", "TEL;TYPE=work,voice", false},
    {CardField::telCell, "tel.cell", "TEL;TYPE=cell", false},
    {CardField::telFax, "tel.fax", "TEL;TYPE=fax", false},
    {CardField::email, "email", "EMAIL", false},
    {CardField::url, "url", "URL", false},
    {CardField::note, "note", "NOTE", false},
    {CardField::bday, "bday", "BDAY;VALUE=text", true},
};

// Indexes the table by the enumerator's value with no search and no bounds check, so a new
// CardField needs its row at the same position, or the fields after it get the wrong key and text.
const FieldInfo& infoOf(CardField f) { return fieldInfo[static_cast<std::size_t>(f)]; }

// Pairs a spelling of a line name with the field it suggests.
struct NameOfField {
  const char* name;  // as normalized: lower case, umlauts spelled out, letters and digits only
  CardField field;
};

// Compared with the output of normalized, so an entry with a capital, a blank, a hyphen or an
// umlaut would never match. "Straße/Nr." becomes "strassenr" and "PLZ/Ort" becomes "plzort", which
// is why such run-together forms stand here. The first match counts.
constexpr NameOfField commonNames[] = {
    {"name", CardField::name},
    {"anzeigename", CardField::fn}, {"displayname", CardField::fn}, {"fullname", CardField::fn},
    {"nachname", CardField::nFamily}, {"familienname", CardField::nFamily}, {"zuname", CardField::nFamily},
    {"lastname", CardField::nFamily}, {"surname", CardField::nFamily}, {"familyname", CardField::nFamily},
    {"vorname", CardField::nGiven}, {"rufname", CardField::nGiven}, {"firstname", CardField::nGiven},
    {"givenname", CardField::nGiven}, {"forename", CardField::nGiven},
    {"zweitname", CardField::nAdditional}, {"middlename", CardField::nAdditional},
    {"anrede", CardField::nPrefix}, {"titel", CardField::nPrefix}, {"salutation", CardField::nPrefix},
    {"title", CardField::nPrefix}, {"prefix", CardField::nPrefix},
    {"namenszusatz", CardField::nSuffix}, {"suffix", CardField::nSuffix},
    {"firma", CardField::org}, {"unternehmen", CardField::org}, {"organisation", CardField::org},
    {"organization", CardField::org}, {"company", CardField::org}, {"org", CardField::org},
    {"position", CardField::title}, {"funktion", CardField::title}, {"beruf", CardField::title},
    {"jobtitle", CardField::title}, {"job", CardField::title},
    {"strasse", CardField::adrStreet}, {"str", CardField::adrStreet}, {"strassenr", CardField::adrStreet},
    {"strasseundhausnummer", CardField::adrStreet}, {"strassehausnummer", CardField::adrStreet},
    {"anschrift", CardField::adrStreet}, {"adresse", CardField::adrStreet}, {"address", CardField::adrStreet},
    {"street", CardField::adrStreet}, {"streetaddress", CardField::adrStreet},
    {"plz", CardField::adrCode}, {"postleitzahl", CardField::adrCode}, {"zip", CardField::adrCode},
    {"zipcode", CardField::adrCode}, {"postcode", CardField::adrCode}, {"postalcode", CardField::adrCode},
    {"ort", CardField::adrLocality}, {"plzort", CardField::adrLocality}, {"stadt", CardField::adrLocality},
    {"wohnort", CardField::adrLocality}, {"city", CardField::adrLocality}, {"town", CardField::adrLocality},
    {"locality", CardField::adrLocality},
    {"bundesland", CardField::adrRegion}, {"kanton", CardField::adrRegion}, {"region", CardField::adrRegion},
    {"state", CardField::adrRegion}, {"province", CardField::adrRegion}, {"county", CardField::adrRegion},
    {"land", CardField::adrCountry}, {"staat", CardField::adrCountry}, {"country", CardField::adrCountry},
    {"telefon", CardField::tel}, {"tel", CardField::tel}, {"telefonnummer", CardField::tel},
    {"rufnummer", CardField::tel}, {"fon", CardField::tel}, {"phone", CardField::tel},
    {"telephone", CardField::tel}, {"phonenumber", CardField::tel},
    {"telefonprivat", CardField::telHome}, {"telprivat", CardField::telHome}, {"privat", CardField::telHome},
    {"homephone", CardField::telHome},
    {"telefondienstlich", CardField::telWork}, {"teldienstlich", CardField::telWork},
    {"telefongeschaeftlich", CardField::telWork}, {"telgeschaeftlich", CardField::telWork},
    {"dienstlich", CardField::telWork}, {"geschaeftlich", CardField::telWork}, {"workphone", CardField::telWork},
    {"businessphone", CardField::telWork},
    {"handy", CardField::telCell}, {"mobil", CardField::telCell}, {"mobiltelefon", CardField::telCell},
    {"mobilnummer", CardField::telCell}, {"handynummer", CardField::telCell}, {"natel", CardField::telCell},
    {"mobile", CardField::telCell}, {"mobilephone", CardField::telCell}, {"cell", CardField::telCell},
    {"cellphone", CardField::telCell},
    {"fax", CardField::telFax}, {"telefax", CardField::telFax}, {"faxnummer", CardField::telFax},
    {"faxnumber", CardField::telFax},
    {"email", CardField::email}, {"mail", CardField::email}, {"emailadresse", CardField::email},
    {"mailadresse", CardField::email}, {"emailaddress", CardField::email},
    {"homepage", CardField::url}, {"webseite", CardField::url}, {"website", CardField::url},
    {"internet", CardField::url}, {"internetseite", CardField::url}, {"url", CardField::url},
    {"web", CardField::url}, {"www", CardField::url},
    {"bemerkung", CardField::note}, {"bemerkungen", CardField::note}, {"notiz", CardField::note},
    {"notizen", CardField::note}, {"anmerkung", CardField::note}, {"anmerkungen", CardField::note},
    {"kommentar", CardField::note}, {"note", CardField::note}, {"notes", CardField::note},
    {"comment", CardField::note}, {"comments", CardField::note}, {"memo", CardField::note},
    {"info", CardField::note},
    {"geburtstag", CardField::bday}, {"geburtsdatum", CardField::bday}, {"birthday", CardField::bday},
    {"dateofbirth", CardField::bday}, {"birthdate", CardField::bday}, {"bday", CardField::bday},
};

// Reduces a name to what commonNames is written in: "E-Mail" gives "email". Characters with no
// branch below, blanks and punctuation among them, are dropped, so a name made of nothing else
// gives an empty string, which matches no entry.
std::string normalized(std::string_view cp437Name) {
  std::string out;
  for (char ch : cp437Name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // Digits are kept, so "Telefon 2" becomes "telefon2" and is not taken for "telefon".
      out += static_cast<char>(c);
    } else if (c == 132 || c == 142) {
      out += "ae";
    } else if (c == 148 || c == 153) {
      out += "oe";
    } else if (c == 129 || c == 154) {
      out += "ue";
    } else if (c == 225) {
      out += "ss";
    }
  }
  return out;
}

// The fields that fill the same part of the card as another one.
bool clashes(CardField a, CardField b) {
  // Only family and given name collide with "name", which is split into those two. Additional
  // names, prefix and suffix may stand beside it.
  const auto nPart = [](CardField f) { return f == CardField::nFamily || f == CardField::nGiven; };
  return (a == CardField::name && nPart(b)) || (b == CardField::name && nPart(a));
}

// Why a field may not go to line `line` of the map: "" when it may.
std::string whyNotOn(const CardMap& map, std::size_t line, CardField f) {
  // Compares f with what the other lines hold now. The line itself is skipped, so the check serves
  // both for a field not yet entered and for one already in the map.
  for (std::size_t l = 0; l < map.fields.size(); ++l) {
    if (l == line) continue;
    const CardField other = map.fields[l];
    // Fields with oneLine false, such as tel, email and none, may repeat without a conflict.
    if ((other == f && infoOf(f).oneLine) || clashes(other, f)) {
      const std::size_t first = std::min(l, line) + 1;
      const std::size_t second = std::max(l, line) + 1;
      return other == f ? messageText(_("lines %zu and %zu would both be %s, which one line holds"), first, second,
                                      infoOf(f).key)
                        : messageText(_("lines %zu and %zu would both be the name's parts, which one line holds"),
                                      first, second);
    }
  }
  return {};
}

// "LINE=FIELD" split; false with the reason.
bool splitItem(std::string_view item, std::string_view& line, CardField& field, std::string& error) {
  // The last equals sign separates, since a line name may contain one and no field key does:
  // "A=B=tel" is line "A=B" with field tel.
  const std::size_t eq = item.rfind('=');
  if (eq == std::string_view::npos) {
    error = messageText(_("--map: \"%s\" is no LINE=FIELD"), std::string(item).c_str());
    return false;
  }
  // A view into the item, so it lasts no longer than the option string behind it. It is set even
  // when the field then turns out to be unknown.
  line = trimBlanks(item.substr(0, eq));
  const std::optional<CardField> f = cardFieldNamed(trimBlanks(item.substr(eq + 1)));
  if (!f) {
    error = messageText(_("--map: \"%s\" is no field (fn, name, n.family, n.given, org, adr.street, adr.code, "
                          "adr.locality, adr.country, tel, tel.cell, tel.fax, email, url, note, ...; see kvtool(1))"),
                        std::string(item.substr(eq + 1)).c_str());
    return false;
  }
  field = *f;
  return true;
}

// Splits the options at commas, several options counting as one list. The pieces are views into
// the option strings, which must outlive them. Blank pieces are dropped, so "1=tel,,2=fax," gives
// two items. A comma cannot be quoted, hence a line with one in its name has to be given by
// number.
std::vector<std::string_view> itemsOf(const std::vector<std::string>& options) {
  std::vector<std::string_view> items;
  for (const std::string& o : options) {
    std::string_view rest = o;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      // Without a comma, find returns npos and substr takes all that is left; the break below then
      // ends the loop.
      if (std::string_view piece = trimBlanks(rest.substr(0, comma)); !piece.empty()) items.push_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return items;
}

// Used on both sides of a comparison, code by code, so the length does not change.
std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(foldCase(static_cast<unsigned char>(c)));
  return out;
}

// The line an item names: its number 1 to 8 or its name, case-blind; -1 for none.
std::int64_t lineNamed(const CardMap& map, std::string_view line) {
  // A single digit from 1 to 8 is read as a number first and last: with five lines, "7" names no
  // line, even if one is called "7". Longer digits such as "12" are looked up as names.
  if (line.size() == 1 && line[0] >= '1' && line[0] <= '8') {
    const auto l = static_cast<std::size_t>(line[0] - '1');
    return l < map.lineNames.size() ? static_cast<std::int64_t>(l) : -1;
  }
  // The typed name is converted to code page 437 before comparing, because the map holds its names
  // in that form. Of two lines with equal names the first is found; the second needs its number.
  const std::string wanted = folded(cp437FromCommandLine(line));
  for (std::size_t l = 0; l < map.lineNames.size(); ++l) {
    if (folded(map.lineNames[l]) == wanted) return static_cast<std::int64_t>(l);
  }
  return -1;
}

}  // namespace

bool mapHasField(const CardMap& map, CardField f) {
  return std::find(map.fields.begin(), map.fields.end(), f) != map.fields.end();
}

// Relies on the telephone kinds standing together in CardField, from tel to telFax. A kind added
// outside that range would not count as a telephone.
bool isTelField(CardField f) { return f >= CardField::tel && f <= CardField::telFax; }

// Accepts four or five digits, with or without a country prefix of one to three capitals and a
// hyphen: "53111", "D-53111" and "CH-8001" pass. "53111-1234" does not, since its hyphen stands at
// index 5.
bool isPostcode(std::string_view word) {
  const std::size_t hyphen = word.find('-');
  if (hyphen != std::string_view::npos) {
    if (hyphen == 0 || hyphen > 3) return false;
    for (std::size_t i = 0; i < hyphen; ++i) {
      if (word[i] < 'A' || word[i] > 'Z') return false;
    }
    word.remove_prefix(hyphen + 1);
  }
  // An empty rest, as after "D-", fails on its length.
  return (word.size() == 4 || word.size() == 5) &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The key is not translated, so what describeCardMap prints can be typed back in any language.
const char* cardFieldKey(CardField field) { return infoOf(field).key; }
const char* cardFieldShown(CardField field) { return _(infoOf(field).shown); }

// The reverse of cardFieldKey, blind to the case of ASCII letters. "none" is accepted beside the
// key "-". An unknown key gives nullopt, which is distinct from CardField::none.
std::optional<CardField> cardFieldNamed(std::string_view key) {
  std::string lower(key);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower == "none") return CardField::none;
  for (const FieldInfo& i : fieldInfo) {
    if (lower == i.key) return i.field;
  }
  return std::nullopt;
}

// The whole normalized name must match, not a part of it; a name that is not in the table becomes
// a note.
CardField fieldOfLineName(std::string_view cp437Name) {
  const std::string n = normalized(cp437Name);
  for (const NameOfField& c : commonNames) {
    if (n == c.name) return c.field;
  }
  return CardField::none;
}

CardMap defaultCardMap(const std::vector<std::string>& lineNames) {
  CardMap map;
  map.lineNames = lineNames;
  // Filled with none beforehand so that whyNotOn can look at lines not yet reached; none conflicts
  // with nothing.
  map.fields.assign(lineNames.size(), CardField::none);
  for (std::size_t l = 0; l < lineNames.size(); ++l) {
    const CardField f = fieldOfLineName(lineNames[l]);
    if (whyNotOn(map, l, f).empty()) map.fields[l] = f;
  }
  return map;
}

// Expects a map already filled, as by defaultCardMap, and changes it in place. It enters the
// items, lets guessed fields give way, then checks what remains. When it returns false, the map
// may be partly changed and must not be used further.
bool applyCardMap(const std::vector<std::string>& options, CardMap& map, std::string& error) {
  std::vector<bool> given(map.fields.size(), false);
  for (std::string_view item : itemsOf(options)) {
    std::string_view line;
    CardField field = CardField::none;
    if (!splitItem(item, line, field, error)) return false;
    const std::int64_t l = lineNamed(map, line);
    if (l < 0) {
      error = messageText(_("--map: no line \"%s\" (1 to %zu or a line name; a name with a comma by its number)"),
                          std::string(line).c_str(), map.lineNames.size());
      return false;
    }
    const auto at = static_cast<std::size_t>(l);
    map.fields[at] = field;
    given[at] = true;
  }
  // What the defaults gave the other lines yields to what was asked for.
  for (std::size_t l = 0; l < map.fields.size(); ++l) {
    // Only guessed fields yield, never requested ones.
    if (given[l] || map.fields[l] == CardField::none) continue;
    for (std::size_t g = 0; g < map.fields.size(); ++g) {
      if (given[g] && ((map.fields[g] == map.fields[l] && infoOf(map.fields[l]).oneLine) ||
                       clashes(map.fields[g], map.fields[l]))) {
        map.fields[l] = CardField::none;
        break;
      }
    }
  }
  // Catches conflicts between two requested lines, such as "1=org,2=org", which the loop above
  // leaves alone.
  for (std::size_t l = 0; l < map.fields.size(); ++l) {
    if (std::string why = whyNotOn(map, l, map.fields[l]); !why.empty()) {
      error = messageText(_("--map: %s"), why.c_str());
      return false;
    }
  }
  return true;
}

// Here the items themselves make the lines, in the order given, and the left side is a name even
// if it is a digit: "1=org" makes a line called "1". The map is emptied first and is left
// incomplete on failure.
bool cardMapOfItems(const std::vector<std::string>& options, CardMap& map, std::string& error) {
  map = CardMap{};
  for (std::string_view item : itemsOf(options)) {
    std::string_view line;
    CardField field = CardField::none;
    if (!splitItem(item, line, field, error)) return false;
    const std::string name = cp437FromCommandLine(line);
    // The length is measured after the conversion, where a character takes one byte.
    if (name.find(foreignMark) != std::string::npos || name.empty() || name.size() > maxLineNameLength) {
      error = messageText(_("--map: \"%s\" cannot be a line name (1 to 25 characters of code page 437)"),
                          std::string(line).c_str());
      return false;
    }
    map.lineNames.push_back(name);
    map.fields.push_back(field);
    // Checking the newest line against those before it is enough, since a pair is compared when
    // its second line joins.
    if (std::string why = whyNotOn(map, map.fields.size() - 1, field); !why.empty()) {
      error = messageText(_("--map: %s"), why.c_str());
      return false;
    }
  }
  // Counted after the loop, so a faulty item is reported before a wrong number of lines. No items
  // at all gives 0 and is refused here.
  const auto lines = static_cast<std::int64_t>(map.lineNames.size());
  if (lines < minLinesPerRecord || lines > maxLinesPerRecord) {
    error = messageText(P_("--map names %lld line for the new database; it takes 2 to 8",
                           "--map names %lld lines for the new database; it takes 2 to 8", lines),
                        static_cast<long long>(lines));
    return false;
  }
  return true;
}

std::string noteLabel(const CardMap& map, std::size_t line) {
  return map.lineNames[line].empty() ? "Line " + std::to_string(line + 1) : glyphsOf(map.lineNames[line]);
}

// Lists a row for each line with its number, label, field key and meaning, then closes with a
// --map option that gives the same map again.
std::string describeCardMap(const CardMap& map) {
  std::string out;
  std::string again;
  // When no line holds the postal code by itself, the listing says that a postcode in front of the
  // locality is taken as the postal code.
  const bool split = !mapHasField(map, CardField::adrCode);
  for (std::size_t l = 0; l < map.fields.size(); ++l) {
    const CardField f = map.fields[l];
    std::string line = std::to_string(l + 1) + " " + noteLabel(map, l);
    std::string shown = f == CardField::none ? messageText(_("NOTE \"%s: text\""), noteLabel(map, l).c_str())
                        : f == CardField::adrLocality && split
                            ? messageText(_("%s, a postcode in front as the postal code"), cardFieldShown(f))
                            : cardFieldShown(f);
    // Aligned by characters, not bytes: "Straße" is six wide.
    const auto width = static_cast<std::size_t>(
        std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    // The key starts after 30 characters, or one blank after a longer label. Capping the key
    // length at 13 keeps the subtraction from going below 1: "adr.locality" has 12 characters and
    // gets 2 blanks, "-" gets 13.
    out += line + std::string(width < 30 ? 30 - width : 1, ' ') + cardFieldKey(f) +
           std::string(14 - std::min<std::size_t>(13, std::string_view(cardFieldKey(f)).size()), ' ') + shown + "\n";
    if (!again.empty()) again += ',';
    // Names lines by number, so commas in line names do no harm, and includes lines with "-", so
    // that no guess replaces them when the option is used again: "1=n.family,2=n.given,3=-".
    again += std::to_string(l + 1) + "=" + cardFieldKey(f);
  }
  return out + "--map " + again + "\n";
}
