#include "kvtool/check.h"

#include <algorithm>
#include <cstdio>

#include "core/field_limits.h"
#include "core/format.h"
#include "core/store.h"
#include "kvtool/database_file.h"
#include "platform/message.h"

namespace {

constexpr char endOfFileMark = 26;

struct Checker {
  std::vector<CheckProblem> problems;
  void add(std::int64_t line, std::string text) { problems.push_back({line, std::move(text)}); }
};

// The codes of a stored text once shifted back by `shift`: those that leave 0..255 and those
// no text field takes (below 32, 255). One problem of each kind per line.
void checkCodes(Checker& c, std::int64_t line, std::string_view stored, int shift) {
  bool unshiftable = false;
  bool untypable = false;
  for (char ch : stored) {
    int code = static_cast<unsigned char>(ch) + shift;
    if (code > 255) {
      if (!unshiftable) {
        c.add(line, "byte " + std::to_string(static_cast<unsigned char>(ch)) + " cannot be shifted back by " +
                        std::to_string(shift) + " (the password's length)");
      }
      unshiftable = true;
    } else if ((code < 32 || code == 255) && !untypable) {
      untypable = true;
      if (static_cast<unsigned char>(ch) == '\n' && shift == 0) {
        c.add(line, "a line feed without CR inside the line (line ends changed to LF?)");
      } else {
        c.add(line, "code " + std::to_string(code) + " is no character a field holds");
      }
    }
  }
}

void checkLength(Checker& c, std::int64_t line, std::string_view text, std::size_t limit, const char* what) {
  if (text.size() > limit) {
    c.add(line, std::string(what) + " longer than " + std::to_string(limit) + " characters (" +
                    std::to_string(text.size()) + ")");
  }
}

// Line 2 exactly as the program writes it: "-1,2", no blanks, no signs but the minus, no
// leading zeros.
bool writtenForm(std::string_view item) {
  if (item.starts_with('-')) item.remove_prefix(1);
  if (item.empty() || (item.size() > 1 && item.front() == '0')) return false;
  return std::all_of(item.begin(), item.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool number(std::string_view item, std::int64_t& value) {
  while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
  while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
  bool negative = item.starts_with('-');
  if (negative) item.remove_prefix(1);
  if (item.empty() || item.size() > 18) return false;
  std::int64_t v = 0;
  for (char ch : item) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + (ch - '0');
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

std::vector<CheckProblem> checkDatabaseBytes(std::string_view bytes) {
  Checker c;
  if (bytes.empty()) {
    c.add(1, "empty file: the password line and the counts are missing");
    return c.problems;
  }
  // The program reads a file with LF line ends as the file it was; the rest is checked so.
  std::string unix(bytes);
  if (takeUnixLineEnds(unix)) {
    c.add(1, "the lines end in LF alone, not in CR LF (the program reads it so, and saves it with CR LF)");
    std::vector<CheckProblem> rest = checkDatabaseBytes(unix);
    c.problems.insert(c.problems.end(), rest.begin(), rest.end());
    return c.problems;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    c.add(1, "a UTF-8 byte-order mark before line 1: the program refuses the file");
    return c.problems;
  }
  if (bytes.find("\r\n") == std::string_view::npos && bytes.find('\r') != std::string_view::npos) {
    c.add(1, "the lines end in CR alone, not in CR LF: the program refuses the file");
    return c.problems;
  }
  FileReader in;
  in.bytes = bytes;
  std::string_view text;
  std::int64_t line = 1;
  readLine(in, text);
  const int shift = static_cast<int>(text.size());
  checkLength(c, 1, text, maxPasswordLength, "the password");
  checkCodes(c, 1, text, shift);

  ++line;
  if (!readLine(in, text)) {
    c.add(2, "the file ends after line 1: the counts are missing");
    return c.problems;
  }
  std::size_t comma = text.find(',');
  std::int64_t lastRecord = 0;
  std::int64_t lastLine = 0;
  if (comma == std::string_view::npos || !number(text.substr(0, comma), lastRecord) ||
      !number(text.substr(comma + 1), lastLine)) {
    c.add(2, "the counts must read LASTRECORD,LASTLINE (as \"-1,2\"), not \"" + std::string(text.substr(0, 40)) + "\"");
    return c.problems;
  }
  if (lastLine < minLinesPerRecord - 1 || lastLine > maxLinesPerRecord - 1 || lastRecord < -1) {
    c.add(2, "the counts " + std::string(text) + " are out of range: the last line 1 to 7, the last record -1 or more");
    return c.problems;
  }
  if (!writtenForm(text.substr(0, comma)) || !writtenForm(text.substr(comma + 1))) {
    c.add(2, "the counts are not in the form the program writes (blanks, signs or leading zeros)");
  }

  for (std::int64_t l = 0; l <= lastLine; ++l) {
    ++line;
    if (!readLine(in, text)) {
      c.add(2, "the counts announce " + std::to_string(lastLine + 1) + " line names; the file ends at line " +
                   std::to_string(line - 1));
      return c.problems;
    }
    checkLength(c, line, text, maxLineNameLength, "the line name");
    checkCodes(c, line, text, 0);
  }

  struct Name {
    std::string_view stored;
    std::int64_t line;
  };
  std::vector<Name> names;
  std::vector<std::int64_t> toldTwice;  // lines found twice beside their first: ascending
  bool ordered = true;
  std::int64_t records = 0;
  bool complete = true;
  for (std::int64_t r = 0; r <= lastRecord && complete; ++r) {
    for (std::int64_t l = 0; l <= lastLine; ++l) {
      ++line;
      if (!readLine(in, text)) {
        complete = false;
        --line;
        break;
      }
      checkLength(c, line, text, maxTextLength, "the text");
      checkCodes(c, line, text, shift);
      if (l != 0) continue;
      // Shifting adds the same amount to every code: the stored names are in the same order.
      if (!names.empty()) {
        const Name& before = names.back();
        if (text == before.stored) {
          c.add(line, "the record name of line " + std::to_string(before.line) + " again: names are unique");
          toldTwice.push_back(line);
        } else if (nameOrderLess(text, before.stored)) {
          if (ordered) c.add(line, "out of name order: the record name comes before that of line " + std::to_string(before.line));
          ordered = false;
        }
      }
      names.push_back({text, line});
    }
    if (complete) ++records;
  }
  if (!complete) {
    c.add(2, "the counts announce " + std::to_string(lastRecord + 1) + " records of " + std::to_string(lastLine + 1) +
                 " lines; the file holds " + std::to_string(records) + " and ends at line " + std::to_string(line));
  } else {
    // Empty lines (an editor's last line end) and an end-of-file mark may follow, as the
    // program reads them.
    std::string_view rest = bytes.substr(in.position);
    while (rest.starts_with("\r\n")) rest.remove_prefix(2);
    if (!rest.empty() && rest != std::string_view(&endOfFileMark, 1) && rest != "\x1a\r\n") {
      c.add(line + 1, "lines after the last record that the counts of line 2 announce");
    }
  }
  if (!ordered) {
    // Out of order, two equal names need not stand side by side.
    std::stable_sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return nameOrderLess(a.stored, b.stored); });
    for (std::size_t i = 1; i < names.size(); ++i) {
      if (names[i].stored != names[i - 1].stored) continue;
      // Stable: of equal names the earlier line stands first.
      if (std::binary_search(toldTwice.begin(), toldTwice.end(), names[i].line)) continue;
      c.add(names[i].line, "the record name of line " + std::to_string(names[i - 1].line) + " again: names are unique");
    }
  }
  if (!bytes.ends_with("\r\n") && !bytes.ends_with(std::string_view(&endOfFileMark, 1))) {
    c.add(line, "the last line has no CR LF at its end");
  }
  std::stable_sort(c.problems.begin(), c.problems.end(),
                   [](const CheckProblem& a, const CheckProblem& b) { return a.line < b.line; });
  if (c.problems.empty()) {
    // A last word from the loader itself, should it see what the lines above did not.
    Database db;
    if (ErrorCode e = decodeDatabase(bytes, std::int64_t{1} << 62, db); e != ErrorCode::none && e != ErrorCode::outOfMemory) {
      c.add(1, "the program refuses the file: " + errorText(e));
    }
  }
  return c.problems;
}

int runCheck(const std::string& name) {
  DatabasePlace place;
  std::string error;
  if (!placeDatabase(name, place, error)) {
    writeMessage("kvtool: %s", error.c_str());
    return 2;
  }
  std::string bytes;
  if (ErrorCode e = readWholeFile(place.disk, place.name, bytes); e != ErrorCode::none) {
    writeMessage("kvtool: %s: %s", place.shown.c_str(), errorText(e).c_str());
    return 2;
  }
  std::vector<CheckProblem> problems = checkDatabaseBytes(bytes);
  for (const CheckProblem& p : problems) {
    std::printf("%s:%lld: %s\n", place.shown.c_str(), static_cast<long long>(p.line), p.text.c_str());
  }
  return problems.empty() ? 0 : 1;
}
