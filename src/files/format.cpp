#include "files/format.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "files/shift.h"
#include "records/store.h"

namespace {

constexpr std::string_view lineEnd = "\r\n";
// A lone end-of-file mark that DOS tools put behind the last line; tolerated after a sound file.
constexpr char endOfFileMark = 26;

// Shifts text into buffer and appends it with its line end.
ErrorCode appendLine(std::string& out, std::string& buffer, std::string_view text, int amount) {
  buffer.assign(text);
  if (amount != 0) {
    if (ErrorCode c = shiftText(buffer, amount); c != ErrorCode::none) return c;
  }
  // The reader ends a line at the first 13, 10: such a text would come back as two lines and
  // shift every later line. Only texts from elsewhere (codes below 32) can hold the pair.
  if (buffer.find(lineEnd) != std::string::npos) return ErrorCode::unstorableText;
  out += buffer;
  out += lineEnd;
  return ErrorCode::none;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A whole decimal number with an optional minus sign; blanks around it are skipped.
bool parseNumber(std::string_view item, std::int64_t& value) {
  item = trimBlanks(item);
  bool negative = !item.empty() && item.front() == '-';
  if (negative) item.remove_prefix(1);
  if (item.empty() || item.size() > 18) return false;  // 18 digits cannot overflow
  std::int64_t v = 0;
  for (char c : item) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// The lines from position to the end of the file (a last line without CR LF counts).
std::int64_t linesFrom(std::string_view bytes, std::size_t position) {
  std::int64_t lines = 0;
  while (position < bytes.size()) {
    std::size_t end = bytes.find(lineEnd, position);
    ++lines;
    if (end == std::string_view::npos) break;
    position = end + lineEnd.size();
  }
  return lines;
}

// A file from elsewhere may hold records out of name order; the store needs them in order.
// Stable, so records of equal names stay as the file had them (the caller refuses those).
void putInNameOrder(Database& db) {
  auto count = static_cast<std::size_t>(db.lastRecord + 1);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return nameOrderLess(recordText(db, 0, static_cast<std::int64_t>(a)),
                         recordText(db, 0, static_cast<std::int64_t>(b)));
  });
  // Reorders the record handles themselves: the texts stay where they are.
  auto& handles = db.records.handles;
  handles.resize(count, nullptr);
  std::vector<char*> sorted(count);
  for (std::size_t i = 0; i < count; ++i) sorted[i] = handles[order[i]];
  handles = std::move(sorted);
}

}  // namespace

ErrorCode encodeDatabase(const Database& db, std::string& bytes) {
  const int amount = -static_cast<int>(db.password.size());
  // The exact size first, so a large database is not copied while the text grows.
  std::size_t size = db.password.size() + 24 + 2;
  for (const std::string& name : db.lineNames) size += name.size() + 2;
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    for (std::int64_t l = 0; l <= db.lastLine; ++l) size += recordText(db, l, r).size() + 2;
  }
  bytes.clear();
  bytes.reserve(size);
  std::string buffer;
  if (ErrorCode c = appendLine(bytes, buffer, db.password, amount); c != ErrorCode::none) return c;
  bytes += std::to_string(db.lastRecord);
  bytes += ',';
  bytes += std::to_string(db.lastLine);
  bytes += lineEnd;
  for (std::int64_t l = 0; l <= db.lastLine; ++l) {
    auto index = static_cast<std::size_t>(l);
    std::string_view name = index < db.lineNames.size() ? std::string_view(db.lineNames[index]) : std::string_view();
    if (ErrorCode c = appendLine(bytes, buffer, name, 0); c != ErrorCode::none) return c;
  }
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    for (std::int64_t l = 0; l <= db.lastLine; ++l) {
      if (ErrorCode c = appendLine(bytes, buffer, recordText(db, l, r), amount); c != ErrorCode::none) return c;
    }
  }
  return ErrorCode::none;
}

bool readLine(FileReader& r, std::string_view& line) {
  if (r.position >= r.bytes.size()) return false;
  std::string_view rest = r.bytes.substr(r.position);
  std::size_t end = rest.find(lineEnd);
  if (end == std::string_view::npos) {
    line = rest;
    r.position = r.bytes.size();
  } else {
    line = rest.substr(0, end);
    r.position += end + lineEnd.size();
  }
  return true;
}

// Each step changes the reader only when it succeeds, so "Wiederholen" finds it as before.
ErrorCode readPassword(FileReader& r) {
  FileReader in = r;
  in.position = 0;
  std::string_view line;
  if (!readLine(in, line)) return ErrorCode::damagedFile;
  // Any code shifted up by 256 or more leaves 0..255.
  if (line.size() > 255) return ErrorCode::illegalCall;
  std::string password(line);
  int shift = static_cast<int>(line.size());
  if (ErrorCode c = shiftText(password, shift); c != ErrorCode::none) return c;
  r.position = in.position;
  r.password = std::move(password);
  r.shift = shift;
  return ErrorCode::none;
}

ErrorCode readCounts(FileReader& r) {
  FileReader in = r;
  std::string_view line;
  if (!readLine(in, line)) return ErrorCode::damagedFile;
  std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return ErrorCode::damagedFile;
  std::int64_t lastRecord = 0;
  std::int64_t lastLine = 0;
  if (!parseNumber(line.substr(0, comma), lastRecord) || !parseNumber(line.substr(comma + 1), lastLine)) {
    return ErrorCode::damagedFile;
  }
  if (lastLine < 1 || lastLine > 7 || lastRecord < -1) return ErrorCode::damagedFile;
  // Every line the counts announce must be there before the store is sized for them; a
  // damaged count must not pass for a lack of memory.
  const std::int64_t perRecord = lastLine + 1;
  std::int64_t lines = linesFrom(in.bytes, in.position);
  if (lines < perRecord) return ErrorCode::damagedFile;
  std::int64_t recordLines = lines - perRecord;
  if (lastRecord + 1 > recordLines / perRecord) return ErrorCode::damagedFile;
  // More lines than announced: a count that lost records; only the end-of-file mark may follow.
  if (recordLines - (lastRecord + 1) * perRecord > 1) return ErrorCode::damagedFile;
  r.position = in.position;
  r.lastRecord = lastRecord;
  r.lastLine = lastLine;
  return ErrorCode::none;
}

ErrorCode readContents(const FileReader& r, Database& fresh) {
  if (fresh.lastLine != r.lastLine || fresh.lastRecord != r.lastRecord) return ErrorCode::illegalCall;
  FileReader in = r;
  std::string_view line;
  for (std::int64_t l = 0; l <= in.lastLine; ++l) {
    if (!readLine(in, line)) return ErrorCode::damagedFile;
    fresh.lineNames[static_cast<std::size_t>(l)] = line;
  }
  // One record's texts at a time go straight into the store: no second copy of the file.
  std::vector<std::string> texts(static_cast<std::size_t>(in.lastLine + 1));
  std::string previous;
  bool ordered = true;
  bool unique = true;
  for (std::int64_t rec = 0; rec <= in.lastRecord; ++rec) {
    for (std::string& text : texts) {
      if (!readLine(in, line)) return ErrorCode::damagedFile;
      text.assign(line);
      if (in.shift != 0) {
        if (ErrorCode c = shiftText(text, in.shift); c != ErrorCode::none) return c;
      }
    }
    if (rec > 0 && ordered) {
      if (texts[0] == previous) {
        unique = false;
      } else if (nameOrderLess(texts[0], previous)) {
        ordered = false;
      }
    }
    if (ordered) previous = texts[0];
    setRecord(fresh, rec, texts);
  }
  std::string_view rest = in.bytes.substr(in.position);
  if (!rest.empty() && rest != std::string_view(&endOfFileMark, 1) &&
      rest != std::string(1, endOfFileMark) + std::string(lineEnd)) {
    return ErrorCode::damagedFile;
  }
  // KARVENTO never writes two records of one name; the store could not hold them apart.
  if (!unique) return ErrorCode::damagedFile;
  if (!ordered) {
    putInNameOrder(fresh);
    for (std::int64_t rec = 1; rec <= fresh.lastRecord; ++rec) {
      if (recordText(fresh, 0, rec) == recordText(fresh, 0, rec - 1)) return ErrorCode::damagedFile;
    }
  }
  fresh.password = in.password;
  fresh.unlockPassword = in.password;
  return ErrorCode::none;
}

ErrorCode decodeDatabase(std::string_view bytes, std::int64_t freeBytes, Database& fresh) {
  FileReader reader;
  reader.bytes = bytes;
  if (ErrorCode c = readPassword(reader); c != ErrorCode::none) return c;
  if (ErrorCode c = readCounts(reader); c != ErrorCode::none) return c;
  if (ErrorCode c = allocateStore(fresh, freeBytes, reader.lastLine, reader.lastRecord); c != ErrorCode::none) {
    return c;
  }
  return readContents(reader, fresh);
}
