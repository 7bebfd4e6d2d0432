/*
 * Turns one address card at a time into an LDIF entry appended to a string. appendLdifEntry first
 * settles the names and the DN, then writes the attributes in a fixed order, and puts what has no
 * attribute into descriptions. Each attribute goes through appendLine, which picks plain text or
 * base64 and folds the result. DN values and postal lines are escaped before that, each by its own
 * rules. The caller keeps usedNames from entry to entry, because a name's second use is recognised
 * only there.
 */
#include "kvtool/ldif.h"

#include <vector>

#include "kvtool/card_records.h"
#include "kvtool/folded_line.h"

namespace {

// Padded base64 without line breaks. The five UTF-8 bytes of "Köln" give "S8O2bG4=": three bytes
// make "S8O2", the other two "bG4" and one "=".
std::string base64(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char keep bytes from 128 up from being sign-extended into the higher
    // bits.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  // One or two bytes are left. Missing bits count as zero, and "=" fills the group up to four: two
  // of them after one byte, one after two.
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += two ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// RFC 2849's SAFE-STRING, and no blank at the end (which readers may drop).
bool safe(std::string_view v) {
  if (v.empty()) return true;
  const auto first = static_cast<unsigned char>(v.front());
  // At the start, a colon would read as the mark of base64 and a "<" as that of a URL, while a
  // blank would be taken for part of the separator.
  if (first == ' ' || first == ':' || first == '<' || v.back() == ' ') return false;
  for (char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0 || c == '\n' || c == '\r' || c >= 128) return false;
  }
  return true;
}

void appendLine(std::string& out, std::string_view name, std::string_view value) {
  std::string line(name);
  if (safe(value)) {
    // One colon announces plain text, two announce base64. An empty value ends right after its
    // colon, so that no blank trails.
    line += value.empty() ? ":" : ": ";
    line += value;
  } else {
    line += ":: ";
    line += base64(value);
  }
  appendFolded(out, line, 76, "\n");
}

// An attribute value in a DN, as RFC 4514 escapes it.
std::string rdnValue(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // A "#" matters only in front and a blank only at either end; the other characters are escaped
    // wherever they stand. "Meier, Bonn" becomes "Meier\, Bonn", its inner blank untouched.
    const bool special = c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\' ||
                         c == '=' || (i == 0 && (c == ' ' || c == '#')) || (i + 1 == v.size() && c == ' ');
    if (special) out += '\\';
    out += c;
  }
  return out;
}

// postalAddress lines, "$" between them, with "$" and "\" escaped as RFC 4517 says.
std::string postalLine(std::string_view v) {
  std::string out;
  // Going byte by byte is enough for UTF-8, since the bytes of a longer character are never "$" or
  // "\".
  for (char c : v) {
    if (c == '$') {
      out += "\\24";
    } else if (c == '\\') {
      out += "\\5C";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string ldifDefaultBase(std::string_view title) { return "ou=" + rdnValue(title); }

void appendLdifVersion(std::string& out) { out += "version: 1\n"; }

void appendLdifEntry(const Card& c, std::string_view base, std::int64_t record, std::set<std::string>& usedNames,
                     std::string& out) {
  // cn and sn may not be empty in inetOrgPerson: a record without a name is called by its number,
  // as the program calls its records.
  const std::string number = std::to_string(record + 1);
  // Records count from 0 but are shown from 1, so record 0 without a name is called "Datensatz 1".
  const std::string cn = !c.fn.empty() ? c.fn : "Datensatz " + number;
  const std::string sn = !c.family.empty() ? c.family : cn;
  // insert reports false in second when the name is already in the set, so the first card with a
  // name keeps the plain DN.
  const bool twice = !usedNames.insert(cn).second;
  // A second "Meier" at record 6 gets "cn=Meier+uid=7". The base is added as it is, being a DN
  // already, not a value to escape.
  std::string dn = "cn=" + rdnValue(cn) + (twice ? "+uid=" + number : "");
  if (!base.empty()) dn += "," + std::string(base);
  // The blank line separates the entry from whatever stands before it.
  out += '\n';
  appendLine(out, "dn", dn);
  for (const char* oc : {"top", "person", "organizationalPerson", "inetOrgPerson"}) appendLine(out, "objectClass", oc);
  appendLine(out, "cn", cn);
  appendLine(out, "sn", sn);
  // An attribute used in the RDN has to be in the entry as well.
  if (twice) appendLine(out, "uid", number);
  if (!c.given.empty()) appendLine(out, "givenName", c.given);
  if (!c.org.empty()) appendLine(out, "o", c.org);
  if (!c.title.empty()) appendLine(out, "title", c.title);
  if (!c.street.empty()) appendLine(out, "street", c.street);
  if (!c.code.empty()) appendLine(out, "postalCode", c.code);
  if (!c.locality.empty()) appendLine(out, "l", c.locality);
  if (!c.region.empty()) appendLine(out, "st", c.region);
  std::vector<std::string> postal;
  if (!c.street.empty()) postal.push_back(postalLine(c.street));
  // The blank appears only between two values: "53111 Bonn", but "Bonn" alone without a code.
  const std::string place = c.code + (c.code.empty() || c.locality.empty() ? "" : " ") + c.locality;
  if (!place.empty()) postal.push_back(postalLine(place));
  if (!c.region.empty()) postal.push_back(postalLine(c.region));
  if (!c.country.empty()) postal.push_back(postalLine(c.country));
  if (!postal.empty()) {
    std::string joined;
    // Each part is escaped already, so the "$" added here are the only bare ones.
    for (const std::string& p : postal) joined += (joined.empty() ? "" : "$") + p;
    appendLine(out, "postalAddress", joined);
  }
  for (const CardTel& t : c.tels) {
    // Kinds other than home, cell and fax, a work number among them, become telephoneNumber.
    const char* attribute = t.kind == CardField::telHome   ? "homePhone"
                            : t.kind == CardField::telCell ? "mobile"
                            : t.kind == CardField::telFax  ? "facsimileTelephoneNumber"
                                                           : "telephoneNumber";
    appendLine(out, attribute, t.number);
  }
  for (const std::string& e : c.emails) appendLine(out, "mail", e);
  for (const std::string& u : c.urls) appendLine(out, "labeledURI", u);
  for (const std::string& n : c.notes) appendLine(out, "description", n);
  for (const CardNamedNote& n : c.namedNotes) appendLine(out, "description", n.label + ": " + n.text);
  // Pointers to the card's own strings, so nothing is copied; the label keeps the values apart
  // within description.
  const std::pair<const char*, const std::string*> without[] = {
      {"Honorific prefix", &c.prefix}, {"Additional names", &c.additional},
      {"Honorific suffix", &c.suffix}, {"Birthday", &c.bday}};
  for (const auto& [label, value] : without) {
    if (!value->empty()) appendLine(out, "description", std::string(label) + ": " + *value);
  }
}
