#pragma once
#include "kvtool/layer.h"

// vCards (RFC 6350) written, as 4.0.
#include <string>

#include "kvtool/card_records.h"

// One vCard 4.0: CRLF after each line, lines folded after 75 octets, never inside a character.
// FN always; N, ADR and the rest where the card has them.
void appendVcard(const Card& card, std::string& out);
