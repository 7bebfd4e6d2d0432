// kvtool's JSON export read back as rows, through nlohmann-json's event parser: the records are
// taken one by one as the parser meets them, with the line each begins on.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

#include "kvtool/import_formats.h"
#include "kvtool/record_layout.h"
#include "kvtool/text_forms.h"
#include "platform/message.h"
#include "platform/translate.h"

namespace {

// The text's characters for the parser, counting the lines it passes.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  // Copies share the counter through this pointer, so just one of them may walk the text; a second
  // walk would count the same line ends again.
  const char* at = nullptr;
  std::int64_t* line = nullptr;
  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    // The line goes up only when the line end itself is passed, so a character is still counted to
    // the line it stands on.
    if (*at == '\n') ++*line;
    ++at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Only the position decides, so the end iterator works although it carries the same counter.
  bool operator==(const CountingIterator& o) const { return at == o.at; }
  bool operator!=(const CountingIterator& o) const { return at != o.at; }
};

// What the parser is inside of at the moment; the innermost one is on top of the handler's stack.
enum class Inside { topObject, lines, records, record };

// The parser calls one method for each event, and a false return ends the parse. start_object
// opens an empty row, key picks the column, the value that follows lands there through text(), and
// end_object hands the row to rows.
struct JsonRows : nlohmann::json_sax<nlohmann::json> {
  JsonRows(MadeRows& r, ImportReport& t, const std::int64_t& l) : rows(r), report(t), line(l) {}
  MadeRows& rows;
  ImportReport& report;
  // A reference to the count the iterator moves on, so it has the parser's current line whenever
  // an event arrives.
  const std::int64_t& line;
  std::vector<Inside> stack;
  std::string topKey;          // of the top object: "lines" or "records"
  bool linesGiven = false;     // the export's shape; else the first record's keys are the lines
  // A key's index here is its column; row and seen run parallel to it and must grow together with
  // it.
  std::vector<std::string> keys;
  std::vector<std::string> row;
  std::vector<bool> seen;
  std::size_t column = 0;

  // Counts the refusal, passes it on if a receiver is set, and returns false so that a caller can
  // return the result directly and stop the parser.
  bool refuse(const std::string& text) {
    ++report.refusals;
    if (report.refused) report.refused({line, text});
    return false;
  }
  bool expected() {
    return refuse(_("not the JSON kvtool exports: an object {\"lines\": [...], \"records\": [{...}, ...]} or an "
                    "array of records was expected"));
  }
  // Takes every value that can count as text. Outside "lines" and a record there is no place for
  // one, so a bare value at the top or between records is refused.
  bool text(std::string s) {
    if (stack.empty()) return expected();
    if (stack.back() == Inside::lines) {
      rows.header.push_back(std::move(s));
      return true;
    }
    if (stack.back() != Inside::record) return expected();
    // key() has set column just before, since the parser reports a key ahead of its value.
    row[column] = std::move(s);
    return true;
  }

  bool null() override { return text({}); }
  bool boolean(bool) override { return refuse(_("true or false where a text is wanted")); }
  bool number_integer(number_integer_t v) override { return text(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return text(std::to_string(v)); }
  // The number's spelling in the file is kept, so 1.50 stays "1.50". Integers too large for 64
  // bits come this way too and lose no digit.
  bool number_float(number_float_t, const string_t& s) override { return text(s); }
  bool string(string_t& s) override { return text(std::move(s)); }
  bool binary(binary_t&) override { return expected(); }

  bool start_object(std::size_t) override {
    if (stack.empty()) {
      stack.push_back(Inside::topObject);
      return true;
    }
    if (stack.back() != Inside::records) return refuse(_("an object where a text is wanted"));
    // Without "lines" the names come from the first record, so the header is said to be on the
    // line where that record begins. rows.rows stays empty until that record ends.
    if (!linesGiven && rows.rows.empty()) rows.headerLine = line;
    stack.push_back(Inside::record);
    // A key the record leaves out keeps its empty text. In the first record of a bare array both
    // start with no column and grow in key().
    row.assign(keys.size(), {});
    seen.assign(keys.size(), false);
    // Noted at the opening brace, so that later messages about the row name the line it begins on.
    rows.lines.push_back(line);
    return true;
  }
  bool key(string_t& k) override {
    if (stack.back() == Inside::topObject) {
      if (k != "lines" && k != "records") {
        return refuse(messageText(_("the key %s: kvtool's export has \"lines\" and \"records\""), shownCharacters(k).c_str()));
      }
      // Without "lines" first, the records' keys could not be checked against the names.
      if (k == "records" && !linesGiven) return refuse(_("\"records\" before \"lines\", which name the keys"));
      topKey = k;
      return true;
    }
    const auto at = std::find(keys.begin(), keys.end(), k);
    if (at == keys.end()) {
      // The first record of an array names the lines.
      if (linesGiven || !rows.rows.empty()) return refuse(messageText(_("the key %s is none of the lines"), shownCharacters(k).c_str()));
      // A new name gets a column in all four lists at once, keeping the indexes in step.
      keys.push_back(k);
      rows.header.push_back(k);
      row.emplace_back();
      seen.push_back(false);
    }
    // Searched again, because the push_back above may have moved the elements and left the
    // iterator invalid.
    column = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), k) - keys.begin());
    if (seen[column]) return refuse(messageText(_("the key %s twice in one record"), shownCharacters(k).c_str()));
    seen[column] = true;
    return true;
  }
  bool end_object() override {
    const Inside was = stack.back();
    stack.pop_back();
    // The row is left moved from; start_object assigns it anew before it is used again.
    if (was == Inside::record) rows.rows.push_back(std::move(row));
    return true;
  }
  bool start_array(std::size_t) override {
    if (stack.empty()) {
      // An array at the top is the short form, records without "lines".
      stack.push_back(Inside::records);
      return true;
    }
    if (stack.back() != Inside::topObject) return refuse(_("an array where a text is wanted"));
    if (topKey == "lines") {
      rows.headerLine = line;
      stack.push_back(Inside::lines);
      linesGiven = true;
    } else {
      stack.push_back(Inside::records);
    }
    return true;
  }
  bool end_array() override {
    // The names are complete only here. From now on each record is matched against these keys and
    // gets one column for each.
    if (stack.back() == Inside::lines) keys = jsonKeys(rows.header);
    stack.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ...": the
    // line is told before it, as with every refusal.
    std::string what = e.what();
    // Cuts through the first colon and blank, so the example above is told as "syntax error ...".
    if (const std::size_t colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    // The parser's own words are English.
    return refuse(messageText(_("not JSON: %s"), what.c_str()));
  }
};

}  // namespace

bool rowsFromJson(std::string_view utf8, MadeRows& rows, ImportReport& report) {
  std::int64_t line = 1;
  // The report may come with refusals already counted, so only an increase speaks against this
  // text.
  const std::int64_t refusalsBefore = report.refusals;
  JsonRows handler(rows, report, line);
  // Both iterators and the handler use the local line, which therefore has to outlive the parse.
  const CountingIterator first{utf8.data(), &line};
  const CountingIterator last{utf8.data() + utf8.size(), &line};
  const bool parsed = nlohmann::json::sax_parse(first, last, &handler);
  if (!parsed || report.refusals > refusalsBefore) return false;
  // Reached by well-formed input that names nothing, such as {"lines": []}, [] or [{}].
  if (rows.header.empty()) {
    return handler.refuse(handler.linesGiven ? _("\"lines\" names no line")
                                             : _("no record names the lines (an export of a database without "
                                                 "records has \"lines\")"));
  }
  rows.labels.clear();
  // One label for each key, in column order.
  for (const std::string& k : handler.keys) rows.labels.push_back(shownCharacters(k));
  return true;
}
