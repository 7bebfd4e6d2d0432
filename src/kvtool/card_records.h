#pragma once
#include "kvtool/layer.h"

// An address card and a record, one made of the other under a card map (kvtool/card_map.h).
#include <string>
#include <string_view>
#include <vector>

#include "kvtool/card_map.h"

// A card's texts in UTF-8: what a record gives under a map, and what a vCard gives a record.
struct CardTel {
  CardField kind = CardField::tel;  // tel, telHome, telWork, telCell or telFax
  std::string number;
};

struct CardNamedNote {
  std::string label;
  std::string text;
};

struct Card {
  std::string fn, family, given, additional, prefix, suffix, org, title, bday;
  std::string street, code, locality, region, country;
  std::vector<CardTel> tels;
  std::vector<std::string> emails, urls, notes;
  std::vector<CardNamedNote> namedNotes;  // of the lines without a field
};

// The card of a record: texts, one per line, in code page 437.
Card cardOfRecord(const CardMap& map, const std::string_view* texts);

// The texts of the lines, UTF-8, that a card gives under the map, and what of the card no line
// takes ("EMAIL", "TEL (work)").
void recordOfCard(const CardMap& map, const Card& card, std::vector<std::string>& lines,
                  std::vector<std::string>& leftOut);

// The lines a new database gets for these cards: the common ones among Name, Firma, Straße,
// Ort, Land, Telefon, Tel. dienstlich, Handy, Fax, E-Mail, Homepage, Geburtstag, Bemerkung that
// some card fills (Name always), at most 8.
CardMap cardMapForCards(const std::vector<Card>& cards);
