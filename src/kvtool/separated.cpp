#include "kvtool/separated.h"

#include <cstring>

#include "platform/message.h"
#include "platform/translate.h"

namespace {

// start counts from the beginning of r.bytes, or of row.unquoted when inUnquoted is set.
struct FieldSpan {
  std::size_t start = 0;
  std::size_t size = 0;
  bool inUnquoted = false;
};

// One CSV row from r.position; the line count follows every line end, quoted ones too.
void readCsvRow(RowReader& r, Row& row, std::vector<FieldSpan>& spans) {
  const std::string_view s = r.bytes;
  const char sep = separatorOf(r.format);
  const char stops[] = {sep, '\r', '\n', '\0'};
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
          if (row.problem.empty()) row.problem = _("a quoted field is never closed");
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
      if (p < s.size() && s[p] != sep && s[p] != '\r' && s[p] != '\n' && row.problem.empty()) {
        row.problem = messageText(_("text after the closing quote of field %zu"), spans.size() + 1);
      }
      std::size_t stop = s.find_first_of(stops, p);
      p = stop == std::string_view::npos ? s.size() : stop;
    } else {
      std::size_t stop = s.find_first_of(stops, p);
      if (stop == std::string_view::npos) stop = s.size();
      span.start = p;
      span.size = stop - p;
      p = stop;
    }
    spans.push_back(span);
    if (p < s.size() && s[p] == sep) {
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

char escapedByte(char c) {
  switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return c;  // "\\" and any other: the character itself, as PostgreSQL reads it
  }
}

// One row of the escaped dialect: fields up to each tab, the row up to LF (a CR before it is a
// Windows line end). A backslash takes the byte after it, so an escaped tab or line end stays
// inside its field. "\N" alone is PostgreSQL's NULL: an empty text.
void readEscapedRow(RowReader& r, Row& row, std::vector<FieldSpan>& spans) {
  const std::string_view s = r.bytes;
  const char sep = separatorOf(r.format);
  const char stops[] = {sep, '\n', '\\', '\0'};
  std::size_t p = r.position;
  for (;;) {
    FieldSpan span;
    span.start = p;
    std::size_t stop = s.find_first_of(stops, p);
    if (stop != std::string_view::npos && s[stop] == '\\') {
      // Decoded into unquoted from the first backslash on.
      span.inUnquoted = true;
      const std::size_t at = row.unquoted.size();
      row.unquoted.append(s.substr(p, stop - p));
      std::size_t q = stop;
      while (q < s.size() && s[q] != sep && s[q] != '\n') {
        if (s[q] == '\\' && q + 1 < s.size()) {
          row.unquoted += escapedByte(s[q + 1]);
          q += 2;
        } else {
          row.unquoted += s[q++];
        }
      }
      span.start = at;
      span.size = row.unquoted.size() - at;
      if (std::string_view(s).substr(p, q - p) == "\\N") span.size = 0;
      p = q;
    } else {
      if (stop == std::string_view::npos) stop = s.size();
      span.size = stop - p;
      p = stop;
    }
    const bool last = p >= s.size() || s[p] != sep;
    // A CR before the row's LF, unescaped, is the line end of a Windows file.
    if (last && !span.inUnquoted && span.size > 0 && s[span.start + span.size - 1] == '\r') --span.size;
    if (last && span.inUnquoted && p > 0 && s[p - 1] == '\r' && (p < 2 || s[p - 2] != '\\') && span.size > 0) {
      row.unquoted.pop_back();
      --span.size;
    }
    spans.push_back(span);
    if (!last) {
      ++p;
      continue;
    }
    break;
  }
  if (p < s.size()) {
    ++p;
    ++r.line;
  }
  r.position = p;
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
  if (r.escaped) {
    readEscapedRow(r, row, spans);
  } else {
    readCsvRow(r, row, spans);
  }
  for (const FieldSpan& f : spans) {
    row.fields.push_back(f.inUnquoted ? std::string_view(row.unquoted).substr(f.start, f.size)
                                      : r.bytes.substr(f.start, f.size));
  }
  return true;
}

bool takeSeparatorLine(RowReader& r, std::string& problem) {
  const std::string_view rest = r.bytes.substr(r.position);
  if (!rest.starts_with("sep=")) return false;
  const std::size_t end = rest.find_first_of("\r\n");
  const std::string_view named = rest.substr(4, end == std::string_view::npos ? end : end - 4);
  if (named != "," && named != ";" && named != "\t") {
    problem = messageText(_("the first line names the separator \"%s\"; kvtool takes , ; or a tab"),
                          std::string(named).c_str());
    return true;
  }
  r.format = static_cast<Separated>(named[0]);
  r.position += 4 + named.size();
  if (r.position < r.bytes.size() && r.bytes[r.position] == '\r') ++r.position;
  if (r.position < r.bytes.size() && r.bytes[r.position] == '\n') ++r.position;
  ++r.line;
  return true;
}

// Blanks at either end are part of the field in RFC 4180, but some readers drop them unless the
// field is quoted.
bool needsQuotes(std::string_view field, Separated format) {
  const char special[] = {separatorOf(format), '"', '\r', '\n', '\0'};
  return field.find_first_of(special) != std::string_view::npos ||
         (!field.empty() && (field.front() == ' ' || field.back() == ' '));
}

void putPlain(std::string& out, std::string_view text) { out += text; }

void appendField(std::string& out, std::string_view text, Separated format, PutText put) {
  if (!needsQuotes(text, format)) {
    put(out, text);
    return;
  }
  out += '"';
  std::size_t from = 0;
  for (std::size_t q = text.find('"'); q != std::string_view::npos; q = text.find('"', from)) {
    // Each piece runs up to and including a quote, and the second quote follows it. The pieces go
    // through put, the quotes that are added do not.
    put(out, text.substr(from, q + 1 - from));
    out += '"';
    from = q + 1;
  }
  put(out, text.substr(from));
  out += '"';
}

void appendSeparator(std::string& out, Separated format) { out += separatorOf(format); }

void appendRowEnd(std::string& out, Separated format) { out += format == Separated::tsv ? "\n" : "\r\n"; }

void appendEscapedField(std::string& out, std::string_view text, PutText put) {
  thread_local std::string piece;
  piece.clear();
  put(piece, text);
  std::size_t from = 0;
  for (std::size_t i = piece.find_first_of("\\\t\n\r"); i != std::string::npos; i = piece.find_first_of("\\\t\n\r", from)) {
    out.append(piece, from, i - from);
    const char c = piece[i];
    out += '\\';
    out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
    from = i + 1;
  }
  out.append(piece, from);
}

void appendEscapedRow(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '\t';
    appendEscapedField(out, fields[i]);
  }
  out += '\n';
}
