/*
 * Turns the text of a vCard file into ReadCard records in stages. The text is cut into numbered
 * physical lines, folded ones are joined into logical lines, each of these is parsed into a
 * Property, and its value is decoded and stored in the open card. readVcards drives this as a
 * small state machine over BEGIN and END, and keeps the state that outlives a line in its locals.
 * Problems are collected instead of ending the read, so one pass reports them all.
 */
#include "kvtool/vcard_reader.h"

#include <algorithm>
#include <optional>

#include "platform/charset.h"
#include "platform/translate.h"

namespace {

// A view into the caller's text, valid only while that text lives; lines count from 1.
struct Physical {
  std::string_view text;
  std::int64_t line = 0;
};

// CR, LF and CRLF each end one line, so "a\r\nb" gives a as 1 and b as 2. Empty lines inside the
// text are kept, because readVcards needs them to see where a BASE64 value ends.
std::vector<Physical> physicalLines(std::string_view text) {
  std::vector<Physical> lines;
  std::int64_t n = 1;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    lines.push_back({text.substr(0, end), n++});
    if (end == std::string_view::npos) break;
    std::size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    text.remove_prefix(next);
  }
  return lines;
}

// Changes ASCII letters only, so the bytes of UTF-8 characters pass untouched whatever the locale.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

// Where the head of a content line ends: its first colon outside a quoted parameter value.
std::size_t colonOf(std::string_view line) {
  // In TEL;TYPE="a:b":1 the quotes hide the first colon, and the second one ends the head.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

// Searches the raw head, since lines must be joined before they can be parsed; this finds the bare
// word of 2.1 as well as ENCODING=.
bool quotedPrintable(std::string_view line) {
  const std::size_t colon = colonOf(line);
  return colon != std::string_view::npos && upper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

struct Logical {
  std::string text;
  std::int64_t line = 0;
};

// Folded lines put together: a line that begins with a blank or a tab goes on the one before;
// after a quoted-printable line that ends in "=", the next line goes on it whole.
std::vector<Logical> logicalLines(std::string_view text) {
  std::vector<Logical> out;
  for (const Physical& p : physicalLines(text)) {
    // Exactly one blank goes: "Deutschla" and " nd" give "Deutschland". The first line of a file
    // has nothing to join and stands alone.
    if (!out.empty() && !p.text.empty() && (p.text[0] == ' ' || p.text[0] == '\t')) {
      out.back().text.append(p.text.substr(1));
      continue;
    }
    // Looks at the text joined so far, so a value may run over several lines. Without the check of
    // the head, the "=" that pads a BASE64 value would swallow the next property.
    if (!out.empty() && out.back().text.ends_with('=') && quotedPrintable(out.back().text)) {
      out.back().text.pop_back();
      out.back().text.append(p.text);
      continue;
    }
    out.push_back({std::string(p.text), p.line});
  }
  return out;
}

struct Property {
  std::string name;                // upper case, without its group
  std::vector<std::string> types;  // lower case, from TYPE=, its lists and 2.1's bare words
  std::string encoding;            // upper case
  std::string charset;
  std::string value;
};

// The parameters split at semicolons outside quotes.
std::vector<std::string_view> pieces(std::string_view head) {
  std::vector<std::string_view> out;
  bool quoted = false;
  std::size_t from = 0;
  // Runs one step past the end so that the last piece is closed like the others; even an empty
  // head gives one piece, which parseProperty relies on for parts[0].
  for (std::size_t i = 0; i <= head.size(); ++i) {
    if (i < head.size() && head[i] == '"') quoted = !quoted;
    if (i == head.size() || (head[i] == ';' && !quoted)) {
      out.push_back(head.substr(from, i - from));
      from = i + 1;
    }
  }
  return out;
}

std::string unquotedParameter(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// "WORK,PREF" adds "work" and "pref"; empty entries are skipped.
void addTypes(std::string_view list, std::vector<std::string>& types) {
  while (true) {
    const std::size_t comma = list.find(',');
    std::string t(list.substr(0, comma));
    for (char& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (!t.empty()) types.push_back(t);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

bool parseProperty(std::string_view line, Property& p) {
  const std::size_t colon = colonOf(line);
  if (colon == std::string_view::npos) return false;
  // readVcards reuses one Property for all lines, so types and encoding of the line before must be
  // cleared here.
  p = Property{};
  p.value = std::string(line.substr(colon + 1));
  const std::vector<std::string_view> parts = pieces(line.substr(0, colon));
  std::string_view name = parts[0];
  // Drops the group: "item1.TEL" becomes "TEL".
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  p.name = upper(name);
  if (p.name.empty()) return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view param = parts[i];
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) {
      // 2.1 gives bare words: an encoding, or a type.
      const std::string word = upper(param);
      if (word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "8BIT" || word == "7BIT") {
        p.encoding = word;
      } else {
        addTypes(param, p.types);
      }
      continue;
    }
    const std::string key = upper(param.substr(0, eq));
    const std::string value = unquotedParameter(param.substr(eq + 1));
    // Types add up over repeated parameters, TYPE=WORK;TYPE=VOICE giving both, while the last
    // ENCODING or CHARSET wins.
    if (key == "TYPE") addTypes(value, p.types);
    if (key == "ENCODING") p.encoding = upper(value);
    if (key == "CHARSET") p.charset = value;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string fromQuotedPrintable(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // "=C3" becomes the single byte C3; a "=" without two hex digits after it stays as it is.
    if (v[i] == '=' && i + 2 < v.size() && hexDigit(v[i + 1]) >= 0 && hexDigit(v[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(v[i + 1]) * 16 + hexDigit(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The value split at its unescaped semicolons, each part unescaped.
std::vector<std::string> components(std::string_view v) {
  // Begins with one part, so n separators give n + 1 parts and an empty value gives one empty
  // part.
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == ';') {
      out.emplace_back();
    } else if (c == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      if (n == 'n' || n == 'N') {
        out.back() += '\n';
      } else if (n == '\\' || n == ',' || n == ';' || n == ':') {
        out.back() += n;
      } else {
        // An unknown escape keeps its backslash: "\D" stays "\D".
        out.back() += '\\';
        out.back() += n;
      }
    } else {
      out.back() += c;
    }
  }
  return out;
}

// For values that are one text: semicolons that split it are put back, so "a;b\,c" becomes
// "a;b,c".
std::string textValue(std::string_view v) {
  std::string out;
  const std::vector<std::string> parts = components(v);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ';';
    out += parts[i];
  }
  return out;
}

// Lets a short value such as "N:Meier;Anna" be read by position; the static string keeps the
// returned reference valid.
const std::string& part(const std::vector<std::string>& parts, std::size_t i) {
  static const std::string none;
  return i < parts.size() ? parts[i] : none;
}

std::string joinedNonEmpty(std::initializer_list<std::string_view> parts, std::string_view joint) {
  std::string out;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += joint;
    out += p;
  }
  return out;
}

bool has(const std::vector<std::string>& types, std::string_view t) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

// The order decides when several types are given: "work" with "fax" is a fax, and "voice" alone
// falls through to tel.
CardField telKind(const std::vector<std::string>& types) {
  if (has(types, "cell") || has(types, "mobile")) return CardField::telCell;
  if (has(types, "fax")) return CardField::telFax;
  if (has(types, "home")) return CardField::telHome;
  if (has(types, "work")) return CardField::telWork;
  return CardField::tel;
}

// Properties that are about the file or the program that wrote it, or repeat another
// (LABEL is ADR as a label shows it): no record misses them.
bool aboutTheCard(const std::string& name) {
  static const char* const names[] = {"VERSION", "PRODID", "UID", "REV", "KIND", "SOURCE", "CLIENTPIDMAP",
                                      "LABEL", "NAME", "PROFILE", "MAILER", "SORT-STRING"};
  // The group is gone by now, so "item1.X-ABLabel" is caught here too.
  if (name.starts_with("X-")) return true;
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

// The value as UTF-8: quoted-printable undone, and a 2.1 CHARSET followed.
std::string decodedValue(const Property& p, bool charsets) {
  std::string bytes = p.encoding == "QUOTED-PRINTABLE" ? fromQuotedPrintable(p.value) : p.value;
  if (!charsets || p.charset.empty()) return bytes;
  const std::optional<Charset> c = charsetNamed(p.charset);
  CharsetDecoder decoder;
  std::string out;
  std::string error;
  // With an unknown charset or a failed conversion the bytes are handed on unconverted, and any
  // partial output is dropped.
  if (!c || !openDecoder(*c, decoder) || !decodeMore(decoder, bytes, true, out, error)) return bytes;
  return out;
}

// The addresses counter belongs to readVcards, which resets it for each card. Properties about the
// card are dropped first, so they do not show up in leftOut.
void takeProperty(const Property& p, bool charsets, ReadCard& read, int& addresses) {
  Card& c = read.card;
  const std::string& n = p.name;
  if (aboutTheCard(n)) return;
  // Binary values are only named in leftOut, not decoded, whatever the property.
  if (p.encoding == "BASE64" || p.encoding == "B") {
    read.leftOut.push_back(n);
    return;
  }
  const std::string v = decodedValue(p, charsets);
  if (n == "FN") {
    // The first FN wins, whereas a later N, TITLE or BDAY replaces the earlier one.
    if (c.fn.empty()) c.fn = textValue(v);
  } else if (n == "N") {
    const std::vector<std::string> parts = components(v);
    c.family = part(parts, 0);
    c.given = part(parts, 1);
    c.additional = part(parts, 2);
    c.prefix = part(parts, 3);
    c.suffix = part(parts, 4);
  } else if (n == "ORG") {
    const std::vector<std::string> parts = components(v);
    for (const std::string& unit : parts) {
      if (unit.empty()) continue;
      if (!c.org.empty()) c.org += ", ";
      c.org += unit;
    }
  } else if (n == "TITLE") {
    c.title = textValue(v);
  } else if (n == "BDAY") {
    c.bday = textValue(v);
  } else if (n == "ADR") {
    // A card has room for one address. Counting, rather than testing the fields, makes an empty
    // first ADR count as well.
    if (++addresses > 1) {
      read.leftOut.emplace_back("ADR");
      return;
    }
    const std::vector<std::string> parts = components(v);
    // Parts 0 to 2 are post office box, extended address and street; the street is put first, so
    // ";2. OG;Ring 5" gives "Ring 5, 2. OG".
    c.street = joinedNonEmpty({part(parts, 2), part(parts, 1), part(parts, 0)}, ", ");
    c.locality = part(parts, 3);
    c.region = part(parts, 4);
    c.code = part(parts, 5);
    c.country = part(parts, 6);
  } else if (n == "TEL") {
    std::string number = textValue(v);
    if (number.starts_with("tel:")) number.erase(0, 4);
    if (!number.empty()) c.tels.push_back({telKind(p.types), number});
  } else if (n == "EMAIL") {
    if (std::string e = textValue(v); !e.empty()) c.emails.push_back(e);
  } else if (n == "URL") {
    // Taken without unescaping, as commas and semicolons belong to the URI.
    if (!v.empty()) c.urls.push_back(v);
  } else if (n == "NOTE") {
    if (std::string note = textValue(v); !note.empty()) c.notes.push_back(note);
  } else {
    read.leftOut.push_back(n);
  }
}

}  // namespace

// Appends to both vectors without clearing them. The result is whether problems is empty, so it
// must be passed in empty.
bool readVcards(std::string_view text, bool charsets, std::vector<ReadCard>& cards, std::vector<VcardProblem>& problems) {
  // A byte order mark would otherwise become part of the first property name and hide BEGIN.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::optional<ReadCard> open;
  int depth = 0;  // of cards inside the card (2.1's AGENT): not taken apart
  int addresses = 0;
  bool binary = false;  // inside a 2.1 BASE64 value, whose lines need not be folded
  Property p;
  for (const Logical& l : logicalLines(text)) {
    if (l.text.find_first_not_of(" \t") == std::string::npos) {
      binary = false;
      continue;
    }
    if (!parseProperty(l.text, p)) {
      // BASE64 has no colon in its alphabet, so unfolded lines of such a value fail to parse and
      // are passed over until a blank line or the next property.
      if (binary && open) continue;
      problems.push_back({l.line, open ? _("no colon: not a line of a vCard")
                                       : _("outside a card (BEGIN:VCARD ... END:VCARD): not a vCard file")});
      continue;
    }
    binary = p.encoding == "BASE64" || p.encoding == "B";
    const std::string value = upper(p.value);
    if (p.name == "BEGIN" && value == "VCARD") {
      if (open) {
        // Counts nested cards so that each END closes the right one: BEGIN, BEGIN, END, END gives
        // a single card with "AGENT" in leftOut.
        ++depth;
        open->leftOut.push_back("AGENT");
      } else {
        open = ReadCard{};
        open->line = l.line;
        addresses = 0;
      }
      continue;
    }
    if (p.name == "END" && value == "VCARD") {
      if (depth > 0) {
        --depth;
      } else if (open) {
        cards.push_back(std::move(*open));
        // Moving from the card leaves the optional engaged; without the reset the next BEGIN would
        // count as nested.
        open.reset();
      } else {
        problems.push_back({l.line, _("END:VCARD without its BEGIN:VCARD")});
      }
      continue;
    }
    if (!open) {
      problems.push_back({l.line, _("outside a card (BEGIN:VCARD ... END:VCARD): not a vCard file")});
      continue;
    }
    if (depth == 0) takeProperty(p, charsets, *open, addresses);
  }
  // An unfinished card is reported at its BEGIN line and not added to cards.
  if (open) problems.push_back({open->line, _("the card has no END:VCARD")});
  for (ReadCard& c : cards) {
    // unique removes only neighbours, hence the sort: PHOTO, ADR, PHOTO becomes ADR, PHOTO.
    std::sort(c.leftOut.begin(), c.leftOut.end());
    c.leftOut.erase(std::unique(c.leftOut.begin(), c.leftOut.end()), c.leftOut.end());
  }
  return problems.empty();
}
