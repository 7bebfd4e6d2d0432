#pragma once
#include "kvtool/layer.h"

// vCards read: 4.0 (RFC 6350), 3.0 (RFC 2426) and 2.1, as phones and mail programs export them:
// folded lines, groups ("item1.TEL"), TYPE in any of its three forms, quoted-printable and a
// CHARSET of 2.1.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvtool/card_records.h"

struct ReadCard {
  Card card;
  std::int64_t line = 0;              // of its BEGIN:VCARD
  std::vector<std::string> leftOut;   // properties no field of a card holds ("PHOTO", "ADR")
};

struct VcardProblem {
  std::int64_t line = 0;
  std::string text;
};

// Every card of a file in UTF-8. With charsets, a 2.1 value's CHARSET is followed (the file was
// read as bytes); without, the file's charset was given and the values are its text already.
// False with the problems (each with its line) when the file is no vCard file.
bool readVcards(std::string_view text, bool charsets, std::vector<ReadCard>& cards, std::vector<VcardProblem>& problems);
