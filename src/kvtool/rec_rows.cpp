// kvtool's rec export read back as rows: one record type, records apart by empty lines, a field
// a line ("Name: value", "+ " going on in the next), and in the descriptor the fields in their
// order (%allowed) and the line names that their field names had to spell otherwise.
#include <algorithm>
#include <map>

#include "kvtool/import_formats.h"
#include "platform/message.h"
#include "platform/translate.h"

namespace {

bool fieldNameChar(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (!first && ((c >= '0' && c <= '9') || c == '_'));
}

// "Name: value" split; false for a line that is no field.
bool splitField(std::string_view line, std::string_view& name, std::string_view& value) {
  std::size_t i = 0;
  while (i < line.size() && fieldNameChar(line[i], i == 0)) ++i;
  if (i == 0 || i >= line.size() || line[i] != ':') return false;
  name = line.substr(0, i);
  value = line.substr(i + 1);
  // One blank after the colon belongs to the form, as recutils reads it.
  if (value.starts_with(' ')) value.remove_prefix(1);
  return true;
}

struct RecReader {
  RecReader(MadeRows& m, ImportReport& t) : rows(m), report(t) {}
  MadeRows& rows;
  ImportReport& report;
  std::vector<std::string> fields;         // in column order
  std::map<std::string, std::string> lineNames;  // field name -> line name, from the comments
  bool fieldsFixed = false;                // by %allowed or the first record
  bool descriptor = false;                 // the lines after "%rec:" up to the first empty one
  bool types = false;
  std::vector<std::string> row;
  std::vector<bool> seen;
  std::int64_t rowLine = 0;
  std::size_t lastColumn = 0;

  bool refuse(std::int64_t line, const std::string& text) {
    ++report.refusals;
    if (report.refused) report.refused({line, text});
    return false;
  }
  void endRecord() {
    if (rowLine == 0) return;
    row.resize(fields.size());
    rows.rows.push_back(std::move(row));
    rows.lines.push_back(rowLine);
    fieldsFixed = true;
    rowLine = 0;
    row.clear();
    seen.clear();
  }
  bool field(std::int64_t line, std::string_view name, std::string_view value) {
    auto at = std::find(fields.begin(), fields.end(), name);
    if (at == fields.end()) {
      if (fieldsFixed) return refuse(line, messageText(_("the field %s is none of the lines"), std::string(name).c_str()));
      fields.emplace_back(name);
      at = fields.end() - 1;
    }
    const auto column = static_cast<std::size_t>(at - fields.begin());
    if (rowLine == 0) {
      rowLine = line;
      if (rows.rows.empty() && rows.headerLine == 0) rows.headerLine = line;
    }
    row.resize(fields.size());
    seen.resize(fields.size(), false);
    if (seen[column]) return refuse(line, messageText(_("the field %s twice in one record"), std::string(name).c_str()));
    seen[column] = true;
    row[column] = std::string(value);
    lastColumn = column;
    return true;
  }
  bool line(std::int64_t n, std::string_view l) {
    if (l.empty()) {
      descriptor = false;
      endRecord();
      return true;
    }
    if (l.front() == '#') {
      std::string_view name;
      std::string_view value;
      if (descriptor && splitField(l.substr(std::min<std::size_t>(2, l.size())), name, value)) {
        lineNames[std::string(name)] = std::string(value);
      }
      return true;
    }
    if (l.starts_with("%rec:")) {
      if (types || !rows.rows.empty()) return refuse(n, _("a second record type: kvtool reads one"));
      types = true;
      descriptor = true;
      rows.headerLine = n;
      return true;
    }
    if (l.front() == '%') {
      if (!descriptor) return refuse(n, /* xgettext:no-c-format */ _("a line of the record descriptor outside it (after %rec:)"));
      std::string_view name;
      std::string_view value;
      if (l.starts_with("%allowed:") && splitField(l.substr(1), name, value)) {
        fields.clear();
        for (std::size_t from = 0; from < value.size();) {
          const std::size_t blank = std::min(value.find(' ', from), value.size());
          if (blank > from) fields.emplace_back(value.substr(from, blank - from));
          from = blank + 1;
        }
        fieldsFixed = true;
      }
      return true;
    }
    if (l.front() == '+') {
      if (rowLine == 0 || lastColumn >= row.size()) return refuse(n, _("a \"+\" line with no field before it"));
      row[lastColumn] += '\n';
      row[lastColumn] += l.substr(l.starts_with("+ ") ? 2 : 1);
      return true;
    }
    std::string_view name;
    std::string_view value;
    if (!splitField(l, name, value)) return refuse(n, _("not a line of a rec file (FIELD: value)"));
    descriptor = false;
    return field(n, name, value);
  }
};

}  // namespace

bool rowsFromRec(std::string_view utf8, MadeRows& rows, ImportReport& report) {
  RecReader r(rows, report);
  const std::int64_t refusalsBefore = report.refusals;
  std::int64_t n = 1;
  while (!utf8.empty()) {
    const std::size_t end = utf8.find('\n');
    std::string_view l = utf8.substr(0, end);
    if (l.ends_with('\r')) l.remove_suffix(1);
    r.line(n++, l);
    if (end == std::string_view::npos) break;
    utf8.remove_prefix(end + 1);
  }
  r.endRecord();
  if (report.refusals > refusalsBefore) return false;
  if (r.fields.empty()) return r.refuse(1, /* xgettext:no-c-format */ _("no field names a line (%allowed: or a record)"));
  for (const std::string& f : r.fields) {
    const auto named = r.lineNames.find(f);
    rows.header.push_back(named != r.lineNames.end() ? named->second : f);
    rows.labels.push_back(f);
  }
  for (std::vector<std::string>& row : rows.rows) row.resize(r.fields.size());
  return true;
}
