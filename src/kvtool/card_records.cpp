/*
 * Turns a record into an address card and a card back into a record, and picks the lines of a new
 * database from a set of cards. A CardMap steers both directions: its fields and the record's
 * texts share one index, so line l always has the field map.fields[l]. On the way back, single
 * values are placed first, then telephones, mail and web addresses, and notes last, and a line
 * that has text is not filled again. Values that find no line are named in leftOut.
 */
#include "kvtool/card_records.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "core/field_limits.h"
#include "kvtool/text_forms.h"
#include "platform/codepage.h"
#include "platform/text.h"
#include "platform/translate.h"

namespace {

// Empty parts add no blank, so a card with only a given and a family name yields "Claudia Weber"
// and not a text with gaps.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace

// texts must point to at least map.fields.size() views, as there is no count to check against.
// Empty lines are skipped and leave their part of the card empty.
Card cardOfRecord(const CardMap& map, const std::string_view* texts) {
  Card card;
  std::string nameFn;
  // A postcode is cut from the place only when no line has the postal code. Otherwise "53111 Bonn"
  // stays whole and cannot overwrite the code from its own line.
  const bool split = !mapHasField(map, CardField::adrCode);
  for (std::size_t l = 0; l < map.fields.size(); ++l) {
    const std::string_view text = texts[l];
    if (text.empty()) continue;
    const std::string u = glyphsOf(text);
    switch (map.fields[l]) {
      case CardField::none: card.namedNotes.push_back({noteLabel(map, l), u}); break;
      case CardField::name: {
        // The text is cut while still in code page 437, and the pieces are converted one by one.
        // Without a comma, substr(0, npos) is the whole text and given stays empty.
        const std::size_t comma = text.find(',');
        const std::string_view family = trimBlanks(text.substr(0, comma));
        const std::string_view given = comma == std::string_view::npos ? "" : trimBlanks(text.substr(comma + 1));
        // A comma with nothing on one side does not split: "Meier," is kept whole, comma included,
        // as both the family name and FN.
        if (family.empty() || given.empty()) {
          card.family = u;
          nameFn = u;
        } else {
          card.family = glyphsOf(family);
          card.given = glyphsOf(given);
          nameFn = card.given + " " + card.family;
        }
        break;
      }
      case CardField::fn: card.fn = u; break;
      case CardField::nFamily: card.family = u; break;
      case CardField::nGiven: card.given = u; break;
      case CardField::nAdditional: card.additional = u; break;
      case CardField::nPrefix: card.prefix = u; break;
      case CardField::nSuffix: card.suffix = u; break;
      case CardField::org: card.org = u; break;
      case CardField::title: card.title = u; break;
      case CardField::bday: card.bday = u; break;
      case CardField::adrStreet: card.street = u; break;
      case CardField::adrCode: card.code = u; break;
      case CardField::adrLocality: {
        const std::size_t blank = text.find(' ');
        // Something must follow the postcode. "D-24103 Kiel" gives the code "D-24103" and the
        // place "Kiel", while "123 Kiel" or a lone "24103" remains the place.
        if (split && blank != std::string_view::npos && isPostcode(text.substr(0, blank)) &&
            !trimBlanks(text.substr(blank)).empty()) {
          card.code = glyphsOf(text.substr(0, blank));
          card.locality = glyphsOf(trimBlanks(text.substr(blank)));
        } else {
          card.locality = u;
        }
        break;
      }
      case CardField::adrRegion: card.region = u; break;
      case CardField::adrCountry: card.country = u; break;
      case CardField::tel:
      case CardField::telHome:
      case CardField::telWork:
      case CardField::telCell:
      case CardField::telFax: card.tels.push_back({map.fields[l], u}); break;
      case CardField::email: card.emails.push_back(u); break;
      case CardField::url: card.urls.push_back(u); break;
      case CardField::note: card.notes.push_back(u); break;
    }
  }
  // An FN line wins, wherever it stands in the record, which is why this waits until all lines are
  // read. Next comes the name line turned round, then the parts in spoken order, and last the
  // organisation.
  if (card.fn.empty()) card.fn = !nameFn.empty() ? nameFn : joined({card.prefix, card.given, card.additional, card.family, card.suffix});
  if (card.fn.empty()) card.fn = card.org;
  return card;
}

namespace {

// Takes the card's values of one kind into the lines of one field, in order; the rest stays.
void fill(const CardMap& map, CardField field, std::vector<std::string>& values, std::vector<std::string>& lines) {
  // Each empty line of the field takes the front value, which is then removed. What is left in
  // values afterwards found no line, and the caller reports it.
  for (std::size_t l = 0; l < map.fields.size() && !values.empty(); ++l) {
    if (map.fields[l] != field || !lines[l].empty()) continue;
    lines[l] = values.front();
    values.erase(values.begin());
  }
}

const char* telShown(CardField kind) {
  switch (kind) {
    case CardField::telHome: return _("TEL (home)");
    case CardField::telWork: return _("TEL (work)");
    case CardField::telCell: return _("TEL (cell)");
    case CardField::telFax: return _("TEL (fax)");
    default: return "TEL";
  }
}

}  // namespace

void recordOfCard(const CardMap& map, const Card& card, std::vector<std::string>& lines,
                  std::vector<std::string>& leftOut) {
  // lines starts afresh with one empty text per map line, and the steps below rely on that to see
  // which are free. leftOut is only appended to.
  lines.assign(map.fields.size(), {});
  const bool split = !mapHasField(map, CardField::adrCode);
  // Gives "Weber, Claudia" when both parts are there, the form cardOfRecord splits again. With one
  // part it is that part alone, and with neither it is FN.
  std::string name = !card.family.empty() && !card.given.empty() ? card.family + ", " + card.given
                     : !card.family.empty()                      ? card.family
                     : !card.given.empty()                       ? card.given
                                                                 : card.fn;
  const bool nameLine = mapHasField(map, CardField::name);
  const bool partLines = mapHasField(map, CardField::nFamily) || mapHasField(map, CardField::nGiven);
  // Puts the code back in front of the place, as in "53111 Bonn", when the map has no line for it.
  // With no place, the code stands alone.
  std::string locality = split && !card.code.empty() ? joined({card.code, card.locality}) : card.locality;
  // The single values, each to its line; what no line takes is told.
  struct One {
    CardField field;
    // Points into the card or at the local name and locality, so these must outlive the table.
    const std::string* value;
    const char* shown;
  };
  const One ones[] = {
      {CardField::name, &name, "N"},
      {CardField::fn, &card.fn, "FN"},
      {CardField::nFamily, &card.family, N_("N (family)")},
      {CardField::nGiven, &card.given, N_("N (given)")},
      {CardField::nAdditional, &card.additional, N_("N (additional)")},
      {CardField::nPrefix, &card.prefix, N_("N (prefix)")},
      {CardField::nSuffix, &card.suffix, N_("N (suffix)")},
      {CardField::org, &card.org, "ORG"},
      {CardField::title, &card.title, "TITLE"},
      {CardField::bday, &card.bday, "BDAY"},
      {CardField::adrStreet, &card.street, N_("ADR (street)")},
      {CardField::adrCode, &card.code, N_("ADR (postal code)")},
      {CardField::adrLocality, &locality, N_("ADR (locality)")},
      {CardField::adrRegion, &card.region, N_("ADR (region)")},
      {CardField::adrCountry, &card.country, N_("ADR (country)")},
  };
  for (const One& o : ones) {
    bool taken = false;
    for (std::size_t l = 0; l < map.fields.size(); ++l) {
      if (map.fields[l] == o.field && lines[l].empty()) {
        lines[l] = *o.value;
        taken = true;
        break;
      }
    }
    // An empty value is never reported, since nothing of the card is lost by it.
    if (taken || o.value->empty()) continue;
    // A name is held whole by the name line, its parts by their lines, FN by either.
    const bool held = (o.field == CardField::name && (partLines || mapHasField(map, CardField::fn))) ||
                      (o.field == CardField::fn && (nameLine || partLines)) ||
                      ((o.field == CardField::nFamily || o.field == CardField::nGiven) && nameLine) ||
                      (o.field == CardField::adrCode && split && mapHasField(map, CardField::adrLocality));
    // With only a name line, "Claudia" is already inside "Weber, Claudia" and goes unreported, but
    // a prefix such as "Dr." is in no line and is told. The N_ texts of the table are translated
    // here.
    if (!held) leftOut.emplace_back(_(o.shown));
  }
  // Telephones: first each to a line of its own kind, then to a plain one, then a voice number
  // to an empty line for home or work.
  std::vector<CardTel> tels = card.tels;
  std::vector<bool> telTaken(tels.size(), false);
  // Puts number t into the first free telephone line whose field passes the test, and marks it as
  // taken. If none fits, the number stays open for the next pass.
  const auto place = [&](std::size_t t, auto&& fits) {
    for (std::size_t l = 0; l < map.fields.size(); ++l) {
      if (isTelField(map.fields[l]) && lines[l].empty() && fits(map.fields[l])) {
        lines[l] = tels[t].number;
        telTaken[t] = true;
        return;
      }
    }
  };
  // Each pass covers all numbers before the next begins, so a number never loses the line of its
  // own kind to another kind. With the lines Telefon and Handy, a cell number goes to Handy and
  // the first of the others to Telefon.
  for (std::size_t t = 0; t < tels.size(); ++t) place(t, [&](CardField f) { return f == tels[t].kind; });
  for (std::size_t t = 0; t < tels.size(); ++t) {
    if (!telTaken[t]) place(t, [](CardField f) { return f == CardField::tel; });
  }
  for (std::size_t t = 0; t < tels.size(); ++t) {
    // Cell and fax numbers may use a plain line but not one for home or work.
    const bool voice = tels[t].kind != CardField::telCell && tels[t].kind != CardField::telFax;
    if (!telTaken[t] && voice) place(t, [](CardField f) { return f == CardField::telHome || f == CardField::telWork; });
  }
  for (std::size_t t = 0; t < tels.size(); ++t) {
    if (!telTaken[t]) leftOut.emplace_back(telShown(tels[t].kind));
  }
  // fill removes what it places, so it works on a copy of the card's list.
  std::vector<std::string> emails = card.emails;
  fill(map, CardField::email, emails, lines);
  if (!emails.empty()) leftOut.emplace_back("EMAIL");
  std::vector<std::string> urls = card.urls;
  fill(map, CardField::url, urls, lines);
  if (!urls.empty()) leftOut.emplace_back("URL");
  // A NOTE that begins with the label of a line without a field is that line's text again.
  std::vector<std::string> notes;
  for (const std::string& n : card.notes) {
    bool taken = false;
    for (std::size_t l = 0; l < map.fields.size() && !taken; ++l) {
      const std::string label = noteLabel(map, l) + ": ";
      // With a line "Kundennr" without a field, the note "Kundennr: 4711" puts "4711" into it. A
      // second such note finds the line filled and is treated as an ordinary one.
      if (map.fields[l] == CardField::none && lines[l].empty() && n.starts_with(label)) {
        lines[l] = n.substr(label.size());
        taken = true;
      }
    }
    if (!taken) notes.push_back(n);
  }
  fill(map, CardField::note, notes, lines);
  if (!notes.empty()) leftOut.emplace_back("NOTE");
  // Merges equal neighbours only, so two mobile numbers left over in a row are named once and the
  // order stays.
  leftOut.erase(std::unique(leftOut.begin(), leftOut.end()), leftOut.end());
}

CardMap cardMapForCards(const std::vector<Card>& cards) {
  struct Candidate {
    const char* name;  // UTF-8
    CardField field;
    int rank;  // which stay when more than 8 are filled: the lower the rank the sooner
  };
  // The order here is the order of the lines in the new database. The filled table below is
  // matched to it by index, so both must change together.
  const Candidate candidates[] = {
      {"Name", CardField::name, 0},          {"Firma", CardField::org, 6},
      {"Straße", CardField::adrStreet, 3},   {"Ort", CardField::adrLocality, 4},
      {"Land", CardField::adrCountry, 10},   {"Telefon", CardField::tel, 1},
      {"Tel. dienstlich", CardField::telWork, 12}, {"Handy", CardField::telCell, 5},
      {"Fax", CardField::telFax, 9},         {"E-Mail", CardField::email, 2},
      {"Homepage", CardField::url, 8},       {"Geburtstag", CardField::bday, 11},
      {"Bemerkung", CardField::note, 7},
  };
  std::array<bool, std::size(candidates)> used{};
  // Name is there even when there are no cards at all.
  used[0] = true;
  for (const Card& c : cards) {
    int voice = 0;
    bool work = false;
    for (const CardTel& t : c.tels) {
      if (t.kind != CardField::telCell && t.kind != CardField::telFax) ++voice;
      work = work || t.kind == CardField::telWork;
    }
    // A code without a place still needs the Ort line, because recordOfCard writes it there. The
    // line for work is wanted only if the same card has a second voice number, as a single one
    // fits Telefon.
    const bool filled[] = {true, !c.org.empty(), !c.street.empty(), !c.locality.empty() || !c.code.empty(),
                           !c.country.empty(), voice > 0, work && voice > 1,
                           std::any_of(c.tels.begin(), c.tels.end(), [](const CardTel& t) { return t.kind == CardField::telCell; }),
                           std::any_of(c.tels.begin(), c.tels.end(), [](const CardTel& t) { return t.kind == CardField::telFax; }),
                           !c.emails.empty(), !c.urls.empty(), !c.bday.empty(),
                           !c.notes.empty()};
    for (std::size_t i = 0; i < used.size(); ++i) used[i] = used[i] || filled[i];
  }
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < used.size(); ++i) {
    if (used[i]) kept.push_back(i);
  }
  // Sorted by rank only for the cut. If all 13 are used, ranks 0 to 7 stay, and Homepage, Fax,
  // Land, Geburtstag and Tel. dienstlich go.
  std::sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return candidates[a].rank < candidates[b].rank; });
  if (kept.size() > static_cast<std::size_t>(maxLinesPerRecord)) kept.resize(static_cast<std::size_t>(maxLinesPerRecord));
  // Fewer than two means only Name was kept, so this cannot add Bemerkung twice.
  if (kept.size() < 2) kept.push_back(std::size(candidates) - 1);  // Bemerkung
  // Back from rank order to table order, which puts Firma before Telefon again.
  std::sort(kept.begin(), kept.end());
  CardMap map;
  for (std::size_t i : kept) {
    map.lineNames.push_back(cp437(candidates[i].name));
    map.fields.push_back(candidates[i].field);
  }
  return map;
}
