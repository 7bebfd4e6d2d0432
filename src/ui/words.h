#pragma once
#include "ui/layer.h"

#include <string>
#include <string_view>

// The words that the titles, the main screen and the messages are built from.
inline constexpr std::string_view recordWord = "Datensatz ";
inline constexpr std::string_view databaseWord = "Datenbank ";

// The dots (code 250) that fill a name or a field to its width: the widest there is.
inline constexpr std::string_view fillDots =
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA"
    "\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA";
static_assert(fillDots.size() == 50);

// A word and what follows it, as one text: "Datensatz " + "drucken".
inline std::string withWord(std::string_view word, std::string_view rest) {
  std::string text(word);
  text += rest;
  return text;
}
