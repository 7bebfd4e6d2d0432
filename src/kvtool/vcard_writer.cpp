#include "kvtool/vcard_writer.h"

#include <initializer_list>
#include <string_view>

namespace {

// A content line and its CRLF, folded so that no line is longer than 75 octets; a folded line
// goes on after one blank, and a character is never cut.
void appendFolded(std::string& out, std::string_view line) {
  std::size_t limit = 75;
  while (line.size() > limit) {
    std::size_t cut = limit;
    while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    limit = 74;
  }
  out.append(line);
  out += "\r\n";
}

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
  appendFolded(out, "BEGIN:VCARD");
  appendFolded(out, "VERSION:4.0");
  appendFolded(out, "FN:" + escaped(c.fn));
  if (!(c.family + c.given + c.additional + c.prefix + c.suffix).empty()) {
    appendFolded(out, "N:" + compound({&c.family, &c.given, &c.additional, &c.prefix, &c.suffix}));
  }
  if (!c.org.empty()) appendFolded(out, "ORG:" + escaped(c.org));
  if (!c.title.empty()) appendFolded(out, "TITLE:" + escaped(c.title));
  if (!(c.street + c.locality + c.region + c.code + c.country).empty()) {
    const std::string none;
    appendFolded(out, "ADR:" + compound({&none, &none, &c.street, &c.locality, &c.region, &c.code, &c.country}));
  }
  for (const CardTel& t : c.tels) appendFolded(out, std::string("TEL;TYPE=") + telType(t.kind) + ":" + escaped(t.number));
  for (const std::string& e : c.emails) appendFolded(out, "EMAIL:" + escaped(e));
  // A URI, whose commas are its own.
  for (const std::string& u : c.urls) appendFolded(out, "URL:" + u);
  if (!c.bday.empty()) appendFolded(out, "BDAY;VALUE=text:" + escaped(c.bday));
  for (const std::string& n : c.notes) appendFolded(out, "NOTE:" + escaped(n));
  for (const CardNamedNote& n : c.namedNotes) appendFolded(out, "NOTE:" + escaped(n.label + ": " + n.text));
  appendFolded(out, "END:VCARD");
}
