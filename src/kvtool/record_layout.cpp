#include "kvtool/record_layout.h"

#include <nlohmann/json.hpp>
#include <set>

#include "core/store.h"
#include "kvtool/card_records.h"
#include "kvtool/ldif.h"
#include "kvtool/text_forms.h"
#include "kvtool/vcard_writer.h"
#include "platform/message.h"
#include "platform/translate.h"

namespace {

// JSON keys and rec field names must differ, or a later line would hide an earlier one: a
// repeated name gets a number ("Ort", "Ort 2"; "Ort", "Ort_2").
std::vector<std::string> uniqueNames(std::vector<std::string> keys, char joint) {
  std::set<std::string> seen;
  for (std::string& k : keys) {
    if (seen.insert(k).second) continue;
    for (int n = 2;; ++n) {
      std::string candidate = k + joint + std::to_string(n);
      if (seen.insert(candidate).second) {
        k = std::move(candidate);
        break;
      }
    }
  }
  return keys;
}

Separated separatorOfLayout(const RecordFormatter& f) {
  return f.layout == Layout::tsv || f.layout == Layout::tab ? Separated::tsv : f.separator;
}

void separatedRow(const RecordFormatter& f, const std::string_view* cells, PutText put, std::string& out) {
  const Separated s = separatorOfLayout(f);
  for (std::size_t l = 0; l < f.keys.size(); ++l) {
    if (l > 0) appendSeparator(out, s);
    // The glyphs of code page 437 hold no line ends or tabs, and the separators and '"' are the
    // same bytes in both: the quoting is decided on the stored text.
    if (f.layout == Layout::tab) {
      appendEscapedField(out, cells[l], put);
    } else {
      appendField(out, cells[l], s, put);
    }
  }
  appendRowEnd(out, s);
}

void separatedHead(RecordFormatter& f, std::string& out) {
  std::vector<std::string_view> cells(f.keys.begin(), f.keys.end());
  const std::size_t start = out.size();
  separatedRow(f, cells.data(), putPlain, out);
  if (f.layout == Layout::tab) return;
  // A head that begins as a spreadsheet's "sep=X" line would be read back as one: its first
  // name is quoted then. Unquoted, that name holds no separator, quote or line end.
  if (std::string_view(out).substr(start).starts_with("sep=")) {
    const char ends[] = {separatorOf(separatorOfLayout(f)), '\r', '\n'};
    out.insert(std::string_view(out).find_first_of(std::string_view(ends, sizeof ends), start), 1, '"');
    out.insert(start, 1, '"');
  }
}

void separatedRecord(RecordFormatter& f, const std::string_view* texts, std::string& out) {
  separatedRow(f, texts, appendGlyphs, out);
}

std::string jsonText(std::string_view utf8) { return nlohmann::json(utf8).dump(); }

// The line names first, so that a database without records keeps them, and an import takes the
// names as they are whatever the keys had to be made into.
void jsonHead(RecordFormatter& f, std::string& out) {
  out += "{\n  \"lines\": [";
  for (std::size_t l = 0; l < f.lineNames.size(); ++l) {
    if (l > 0) out += ',';
    out += jsonText(f.lineNames[l]);
  }
  out += "],\n  \"records\": [";
}

void jsonArrayHead(RecordFormatter&, std::string& out) { out += '['; }

void jsonRecord(RecordFormatter& f, const std::string_view* texts, std::string& out) {
  // Strings alone, no object of them: a JSON object's destructor allocates, and memory that
  // runs out while one is built would end the program instead of failing the export.
  const char* indent = f.layout == Layout::json ? "    " : "  ";
  out += f.written == 0 ? "\n" : ",\n";
  out += indent;
  out += '{';
  for (std::size_t l = 0; l < f.keys.size(); ++l) {
    if (l > 0) out += ',';
    out += nlohmann::json(f.keys[l]).dump();
    out += ':';
    out += nlohmann::json(glyphsOf(texts[l])).dump();
  }
  out += '}';
}

void jsonTail(RecordFormatter& f, std::string& out) { out += f.written == 0 ? "]\n}\n" : "\n  ]\n}\n"; }
void jsonArrayTail(RecordFormatter& f, std::string& out) { out += f.written == 0 ? "]\n" : "\n]\n"; }

// The fields in their order, so that a database without records keeps its lines; and, as
// comments, the line names that the field names had to spell otherwise.
void recHead(RecordFormatter& f, std::string& out) {
  out += "%rec: " + f.recordType + "\n%allowed:";
  for (const std::string& k : f.keys) out += " " + k;
  out += '\n';
  for (std::size_t l = 0; l < f.keys.size(); ++l) {
    if (f.keys[l] == f.lineNames[l]) continue;
    out += "# " + f.keys[l] + ":";
    if (!f.lineNames[l].empty()) out += " " + f.lineNames[l];
    out += '\n';
  }
}

void vcardRecord(RecordFormatter& f, const std::string_view* texts, std::string& out) {
  appendVcard(cardOfRecord(f.cards, texts), out);
}

void ldifHead(RecordFormatter&, std::string& out) { appendLdifVersion(out); }

void ldifRecord(RecordFormatter& f, const std::string_view* texts, std::string& out) {
  appendLdifEntry(cardOfRecord(f.cards, texts), f.ldifBase, f.written, f.ldifNames, out);
}

// mutt's query_command: address, name and something more, a tab between them, for each address
// of the record.
void muttRecord(RecordFormatter& f, const std::string_view* texts, std::string& out) {
  const Card card = cardOfRecord(f.cards, texts);
  const std::string& other = !card.org.empty() ? card.org : card.locality;
  for (const std::string& e : card.emails) out += e + "\t" + card.fn + "\t" + other + "\n";
}

void recRecord(RecordFormatter& f, const std::string_view* texts, std::string& out) {
  out += '\n';
  for (std::size_t l = 0; l < f.keys.size(); ++l) {
    out += f.keys[l];
    out += ':';
    if (!texts[l].empty()) {
      out += ' ';
      appendGlyphs(out, texts[l]);
    }
    out += '\n';
  }
}

void textRecord(RecordFormatter& f, const std::string_view* texts, std::string& out) {
  if (f.written > 0) out += '\n';
  for (std::size_t l = 0; l < f.keys.size(); ++l) {
    out += f.keys[l];
    out += ": ";
    appendGlyphs(out, texts[l]);
    out += '\n';
  }
}

void nothing(RecordFormatter&, std::string&) {}

const char* anyText(std::string_view) { return nullptr; }
const char* endsInBackslash(std::string_view text) {
  return text.ends_with('\\') ? _("a text ends in a backslash, which recutils reads as a line that goes on") : nullptr;
}

// What each layout does, in the order of Layout.
struct LayoutRules {
  bool recNames;      // keys are recutils field names, else the line names' glyphs
  char uniqueJoint;   // keys made unique with this before a number; 0: left as they are
  void (*head)(RecordFormatter&, std::string&);
  void (*record)(RecordFormatter&, const std::string_view* texts, std::string&);
  void (*tail)(RecordFormatter&, std::string&);
  const char* (*unwritable)(std::string_view text);  // why not, or nullptr
};

constexpr LayoutRules layoutRules[] = {
    /* csv   */ {false, 0, separatedHead, separatedRecord, nothing, anyText},
    /* tsv   */ {false, 0, separatedHead, separatedRecord, nothing, anyText},
    /* tab   */ {false, 0, separatedHead, separatedRecord, nothing, anyText},
    /* json  */ {false, ' ', jsonHead, jsonRecord, jsonTail, anyText},
    /* rec   */ {true, '_', recHead, recRecord, nothing, endsInBackslash},
    /* vcard */ {false, 0, nothing, vcardRecord, nothing, anyText},
    /* ldif  */ {false, 0, ldifHead, ldifRecord, nothing, anyText},
    /* mutt  */ {false, 0, nothing, muttRecord, nothing, anyText},
    /* jsonArray */ {false, ' ', jsonArrayHead, jsonRecord, jsonArrayTail, anyText},
    /* text  */ {false, 0, nothing, textRecord, nothing, anyText},
};

const LayoutRules& rulesOf(Layout layout) { return layoutRules[static_cast<std::size_t>(layout)]; }

}  // namespace

std::vector<std::string> jsonKeys(const std::vector<std::string>& lineNames) { return uniqueNames(lineNames, ' '); }

std::string recFieldName(std::string_view cp437Name, std::size_t line) {
  std::string out;
  for (char ch : cp437Name) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case 132: out += "ae"; break;
      case 148: out += "oe"; break;
      case 129: out += "ue"; break;
      case 142: out += "Ae"; break;
      case 153: out += "Oe"; break;
      case 154: out += "Ue"; break;
      case 225: out += "ss"; break;
      default:
        if (!out.empty() && out.back() != '_') out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.empty()) return "Line" + std::to_string(line + 1);
  char first = out.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) out = "L" + out;
  return out;
}

RecordFormatter recordFormatter(Layout layout, const Database& db, std::string_view title, Separated separator) {
  const LayoutRules& rules = rulesOf(layout);
  RecordFormatter f;
  f.layout = layout;
  f.separator = separator;
  for (std::size_t l = 0; l < db.lineNames.size(); ++l) {
    f.lineNames.push_back(glyphsOf(db.lineNames[l]));
    f.keys.push_back(rules.recNames ? recFieldName(db.lineNames[l], l) : f.lineNames.back());
  }
  f.cards = defaultCardMap(db.lineNames);
  if (rules.uniqueJoint != 0) f.keys = uniqueNames(std::move(f.keys), rules.uniqueJoint);
  if (rules.recNames) f.recordType = recFieldName(title, 0);
  return f;
}

void writeHead(RecordFormatter& f, std::string& out) { rulesOf(f.layout).head(f, out); }

void writeRecord(RecordFormatter& f, const Database& db, std::int64_t record, std::string& out) {
  std::string_view texts[8];
  recordLines(db, record, texts);
  rulesOf(f.layout).record(f, texts, out);
  ++f.written;
}

void writeTail(RecordFormatter& f, std::string& out) { rulesOf(f.layout).tail(f, out); }

namespace {

std::string missingGlyph(const RecordFormatter& f, std::string_view cp437Text) {
  for (char c : cp437Text) {
    if (!f.missingInCharset[static_cast<unsigned char>(c)]) continue;
    std::string glyph;
    appendGlyphs(glyph, std::string_view(&c, 1));
    return messageText(_("%s has no form in %s"), shownCharacters(glyph).c_str(), f.charsetShown.c_str());
  }
  return {};
}

}  // namespace

std::string whyNotWritten(const RecordFormatter& f, const Database& db, std::int64_t record) {
  std::string_view texts[8];
  recordLines(db, record, texts);
  for (std::size_t l = 0; l < f.keys.size(); ++l) {
    if (const char* why = rulesOf(f.layout).unwritable(texts[l])) return why;
    if (std::string why = missingGlyph(f, texts[l]); !why.empty()) return why;
  }
  return {};
}

std::string whyLineNamesNotWritten(const RecordFormatter& f) {
  for (std::size_t l = 0; l < f.lineNames.size(); ++l) {
    ImportedText back;
    importedText(f.lineNames[l], back, TextRule::exported);
    if (std::string why = missingGlyph(f, back.text); !why.empty()) {
      return messageText(_("line name %zu: %s"), l + 1, why.c_str());
    }
  }
  return {};
}
