#include "kvtool/separated.h"

#include <cstring>

namespace {

struct FieldSpan {
  std::size_t start = 0;
  std::size_t size = 0;
  bool inUnquoted = false;
};

// Where the row ends: the CR LF, LF or lone CR from `at`; sets next to the byte behind it.
std::size_t lineEndFrom(std::string_view s, std::size_t at, std::size_t& next) {
  std::size_t end = s.find_first_of("\r\n", at);
  if (end == std::string_view::npos) {
    next = s.size();
    return s.size();
  }
  next = end + 1;
  if (s[end] == '\r' && next < s.size() && s[next] == '\n') ++next;
  return end;
}

void readTsvRow(RowReader& r, std::vector<FieldSpan>& spans) {
  std::size_t next = 0;
  std::size_t end = lineEndFrom(r.bytes, r.position, next);
  std::size_t start = r.position;
  for (;;) {
    const void* tab = std::memchr(r.bytes.data() + start, '\t', end - start);
    std::size_t stop = tab == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(tab) - r.bytes.data());
    spans.push_back({start, stop - start, false});
    if (tab == nullptr) break;
    start = stop + 1;
  }
  r.position = next;
  ++r.line;
}

// One CSV row from r.position; the line count follows every line end, quoted ones too.
void readCsvRow(RowReader& r, Row& row, std::vector<FieldSpan>& spans) {
  const std::string_view s = r.bytes;
  std::size_t p = r.position;
  for (;;) {
    FieldSpan span;
    if (p < s.size() && s[p] == '"') {
      ++p;
      span.start = p;
      bool doubled = false;
      std::size_t from = p;
      for (;;) {
        std::size_t q = s.find('"', from);
        if (q == std::string_view::npos) {
          if (row.problem.empty()) row.problem = "a quoted field is never closed";
          for (std::size_t i = p; i < s.size(); ++i) r.line += s[i] == '\n' ? 1 : 0;
          r.position = s.size();
          return;
        }
        if (q + 1 < s.size() && s[q + 1] == '"') {
          doubled = true;
          from = q + 2;
          continue;
        }
        for (std::size_t i = p; i < q; ++i) {
          // A lone CR counts as a line end outside quotes only; inside, LF counts lines.
          r.line += s[i] == '\n' ? 1 : 0;
        }
        span.size = q - p;
        p = q + 1;
        break;
      }
      if (doubled) {
        std::size_t at = row.unquoted.size();
        for (std::size_t i = span.start; i < span.start + span.size; ++i) {
          row.unquoted += s[i];
          if (s[i] == '"') ++i;
        }
        span.start = at;
        span.size = row.unquoted.size() - at;
        span.inUnquoted = true;
      }
      if (p < s.size() && s[p] != ',' && s[p] != '\r' && s[p] != '\n' && row.problem.empty()) {
        row.problem = "text after the closing quote of field " + std::to_string(spans.size() + 1);
      }
      std::size_t stop = s.find_first_of(",\r\n", p);
      p = stop == std::string_view::npos ? s.size() : stop;
    } else {
      std::size_t stop = s.find_first_of(",\r\n", p);
      if (stop == std::string_view::npos) stop = s.size();
      span.start = p;
      span.size = stop - p;
      p = stop;
    }
    spans.push_back(span);
    if (p < s.size() && s[p] == ',') {
      ++p;
      continue;
    }
    break;
  }
  // p is at a line end or at the end of the text.
  std::size_t next = p;
  if (p < s.size()) {
    next = p + 1;
    if (s[p] == '\r' && next < s.size() && s[next] == '\n') ++next;
    ++r.line;
  }
  r.position = next;
}

}  // namespace

RowReader rowReader(std::string_view bytes, Separated format) {
  RowReader r;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  r.bytes = bytes;
  r.format = format;
  return r;
}

bool readRow(RowReader& r, Row& row) {
  // Empty lines hold no row: skipped, counted.
  while (r.position < r.bytes.size() && (r.bytes[r.position] == '\n' || r.bytes[r.position] == '\r')) {
    if (r.bytes[r.position] == '\r' && r.position + 1 < r.bytes.size() && r.bytes[r.position + 1] == '\n') {
      ++r.position;
    }
    ++r.position;
    ++r.line;
  }
  if (r.position >= r.bytes.size()) return false;
  row.line = r.line;
  row.fields.clear();
  row.unquoted.clear();
  row.problem.clear();
  // Spans first: the unquoted texts grow while the row is read, views into them come last.
  thread_local std::vector<FieldSpan> spans;
  spans.clear();
  if (r.format == Separated::tsv) {
    readTsvRow(r, spans);
  } else {
    readCsvRow(r, row, spans);
  }
  for (const FieldSpan& f : spans) {
    row.fields.push_back(f.inUnquoted ? std::string_view(row.unquoted).substr(f.start, f.size)
                                      : r.bytes.substr(f.start, f.size));
  }
  return true;
}

// Blanks at either end are part of the field in RFC 4180, but some readers drop them unless the
// field is quoted.
bool needsQuotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos ||
         (!field.empty() && (field.front() == ' ' || field.back() == ' '));
}

void appendField(std::string& out, std::string_view field, Separated format) {
  if (format == Separated::tsv || !needsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendSeparator(std::string& out, Separated format) { out += format == Separated::csv ? ',' : '\t'; }

void appendRowEnd(std::string& out, Separated format) { out += format == Separated::csv ? "\r\n" : "\n"; }
