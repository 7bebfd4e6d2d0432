/*
 * Writes one Card as a vCard 4.0 at the end of a string. Each property is built as one whole line,
 * its text values escaped, and then folded on its way out, so folding sees the final length. Apart
 * from FN, properties without content are left out.
 */
#include "kvtool/vcard_writer.h"

#include <initializer_list>
#include <string_view>

#include "kvtool/folded_line.h"

namespace {

// A content line and its CRLF, folded so that no line is longer than 75 octets.
void appendCardLine(std::string& out, std::string_view line) { appendFolded(out, line, 75, "\r\n"); }

// A text value with RFC 6350's escapes: backslash, comma, semicolon, line end.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == ',' || c == ';') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Empty parts keep their separators, since a reader finds parts by position: family "Weber" alone
// gives "Weber;;;;".
std::string compound(std::initializer_list<const std::string*> parts) {
  std::string out;
  bool first = true;
  for (const std::string* p : parts) {
    if (!first) out += ';';
    first = false;
    out += escaped(*p);
  }
  return out;
}

// The comma separates two types and so must not be escaped. readVcards maps each of these strings
// back to the same kind, "voice" alone to tel.
const char* telType(CardField kind) {
  switch (kind) {
    case CardField::telHome: return "home,voice";
    case CardField::telWork: return "work,voice";
    case CardField::telCell: return "cell";
    case CardField::telFax: return "fax";
    default: return "voice";
  }
}

}  // namespace

void appendVcard(const Card& c, std::string& out) {
  appendCardLine(out, "BEGIN:VCARD");
  appendCardLine(out, "VERSION:4.0");
  appendCardLine(out, "FN:" + escaped(c.fn));
  // The joined string is empty only when all five parts are.
  if (!(c.family + c.given + c.additional + c.prefix + c.suffix).empty()) {
    appendCardLine(out, "N:" + compound({&c.family, &c.given, &c.additional, &c.prefix, &c.suffix}));
  }
  if (!c.org.empty()) appendCardLine(out, "ORG:" + escaped(c.org));
  if (!c.title.empty()) appendCardLine(out, "TITLE:" + escaped(c.title));
  if (!(c.street + c.locality + c.region + c.code + c.country).empty()) {
    // Fills the places of post office box and extended address, so that the street lands third:
    // ";;Ring 5;Bonn;;53111;".
    const std::string none;
    appendCardLine(out, "ADR:" + compound({&none, &none, &c.street, &c.locality, &c.region, &c.code, &c.country}));
  }
  for (const CardTel& t : c.tels) appendCardLine(out, std::string("TEL;TYPE=") + telType(t.kind) + ":" + escaped(t.number));
  for (const std::string& e : c.emails) appendCardLine(out, "EMAIL:" + escaped(e));
  // A URI, whose commas are its own.
  for (const std::string& u : c.urls) appendCardLine(out, "URL:" + u);
  if (!c.bday.empty()) appendCardLine(out, "BDAY;VALUE=text:" + escaped(c.bday));
  for (const std::string& n : c.notes) appendCardLine(out, "NOTE:" + escaped(n));
  // The label becomes part of the text, so read back this is an ordinary note.
  for (const CardNamedNote& n : c.namedNotes) appendCardLine(out, "NOTE:" + escaped(n.label + ": " + n.text));
  appendCardLine(out, "END:VCARD");
}
