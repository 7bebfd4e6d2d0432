#include "core/format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "core/field_limits.h"
#include "core/line_splitter.h"
#include "core/name_order.h"
#include "core/name_sort.h"
#include "core/shift.h"
#include "core/store.h"
#include "platform/disk.h"
#include "platform/large_buffers.h"
#include "platform/processors.h"
#include "platform/safe_write.h"
#include "platform/text.h"

namespace {

constexpr std::string_view lineEnd = "\r\n";
// A lone end-of-file mark that DOS tools put behind the last line; tolerated after a sound file.
constexpr char endOfFileMark = 26;

// A file is cut into pieces of equal size that are worked on side by side, one per processor;
// the helpers are kept at hand, so that this pays from a few pieces of 64 KB on.
constexpr std::size_t bytesPerPiece = std::size_t{64} << 10;

unsigned piecesFor(std::size_t size) {
  return std::max<unsigned>(1, std::min<unsigned>({usableProcessors(), 8u, static_cast<unsigned>(size / bytesPerPiece)}));
}

// The bytes from `from` on cut into pieces [cut[i], cut[i + 1]), and the line ends whose LF lies
// in each, counted side by side.
struct Pieces {
  std::vector<std::size_t> cut;
  std::vector<std::int64_t> lineEnds;
};

Pieces countInPieces(std::string_view bytes, std::size_t from, unsigned pieces) {
  Pieces p;
  p.cut.resize(pieces + 1);
  for (unsigned i = 0; i <= pieces; ++i) p.cut[i] = from + (bytes.size() - from) * i / pieces;
  p.lineEnds.resize(pieces);
  // A CR before a cut belongs to the piece before, an LF right after it to this one.
  auto count = [&](unsigned i) {
    p.lineEnds[i] = countLineEnds(bytes.substr(0, p.cut[i + 1]), i == 0 ? p.cut[0] : p.cut[i] - 1);
  };
  runInParts(pieces, count);
  return p;
}

// The lines from position to the end of the file (a last line without CR LF counts), counted in
// the pieces given back.
std::int64_t linesFrom(std::string_view bytes, std::size_t position, Pieces& pieces) {
  if (position >= bytes.size()) return 0;
  pieces = countInPieces(bytes, position, piecesFor(bytes.size() - position));
  std::int64_t lines = std::accumulate(pieces.lineEnds.begin(), pieces.lineEnds.end(), std::int64_t{0});
  if (!bytes.ends_with(lineEnd)) ++lines;
  return lines;
}

// Whether the names of a load come in order, judged as the records are read: one comparison
// with the name before, no second pass over the store.
struct NameOrderCheck {
  std::string_view previous;  // the file's own bytes or the store's: either stays put until the load ends
  bool any = false;
  bool ordered = true;
};

void seeName(NameOrderCheck& check, std::string_view name) {
  if (!check.ordered) return;  // the sort sees the rest
  if (check.any) {
    int order = compareNames(name, check.previous);
    if (order < 0) {
      check.ordered = false;
      return;
    }
  }
  check.any = true;
  check.previous = name;
}

// Whether the first records' names come out of order, `begin` the first record's place: a file
// whose records were put down in any order (made elsewhere) shows it at once, and then the sort's
// keys are made while the records are packed. A file that goes wrong later is sorted all the same,
// with keys the sort makes itself.
bool startsOutOfOrder(const FileReader& in, std::size_t begin) {
  constexpr std::int64_t looked = 16;
  FileReader r = in;
  r.position = begin;
  std::string previous;
  std::string name;
  std::string_view line;
  for (std::int64_t rec = 0; rec < looked && rec <= in.lastRecord; ++rec) {
    for (std::int64_t l = 0; l <= in.lastLine; ++l) {
      if (!readLine(r, line)) return false;
      if (l > 0) continue;
      name.assign(line);
      if (in.shift != 0 && !shiftBytes(name.data(), name, in.shift)) return false;
      if (rec > 0 && compareNames(name, previous) < 0) return true;
      previous.swap(name);
    }
  }
  return false;
}

// The lines at the end of the file that may follow the records: empty lines (an editor's final
// line end), and last a line of nothing but the end-of-file mark. Counted from the end, so that
// a file without them costs nothing.
std::int64_t spareLinesAtEnd(std::string_view bytes, std::size_t from) {
  std::string_view body = bytes.substr(from);
  const auto startsLine = [&](std::size_t at) { return at == 0 || body.substr(0, at).ends_with(lineEnd); };
  std::int64_t spare = 0;
  const std::string markLine = std::string(1, endOfFileMark) + std::string(lineEnd);
  if (body.ends_with(markLine) && startsLine(body.size() - markLine.size())) {
    body.remove_suffix(markLine.size());
    ++spare;
  } else if (body.ends_with(endOfFileMark) && startsLine(body.size() - 1)) {
    body.remove_suffix(1);
    ++spare;
  }
  // Every CR LF ends a line, so one right after another ends an empty line.
  while (body.size() >= 2 * lineEnd.size() && body.ends_with("\r\n\r\n")) {
    body.remove_suffix(lineEnd.size());
    ++spare;
  }
  return spare;
}

// What may stand after the last record: empty lines, then perhaps the end-of-file mark.
bool onlySpareLines(std::string_view rest) {
  while (rest.starts_with(lineEnd)) rest.remove_prefix(lineEnd.size());
  return rest.empty() || rest == std::string_view(&endOfFileMark, 1) ||
         rest == std::string(1, endOfFileMark) + std::string(lineEnd);
}

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool hasUnixLineEnds(std::string_view bytes) {
  return findLineEnd(bytes, 0) == std::string_view::npos && bytes.find('\n') != std::string_view::npos;
}


}  // namespace

namespace {

// Lines encoded one after the other into a buffer that grows as needed. Its bytes are written
// before they are read, so none is cleared first: a fresh buffer's pages cost enough as it is.
struct EncodedLines {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::int64_t lines = 0;  // the line ends in it
  std::string_view done() const { return {bytes.get(), used}; }
};

void makeRoom(EncodedLines& e, std::size_t more) {
  if (e.capacity - e.used >= more) return;
  const std::size_t capacity = std::max(2 * e.capacity, e.used + more);
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (e.used > 0) std::memcpy(grown.get(), e.bytes.get(), e.used);
  e.bytes = std::move(grown);
  e.capacity = capacity;
}

// One text shifted by amount and ended with CR LF; false, nothing added, when a code would
// leave 0..255.
bool appendLine(EncodedLines& e, std::string_view text, int amount) {
  makeRoom(e, text.size() + 2);
  char* out = e.bytes.get() + e.used;
  if (amount != 0) {
    if (!shiftBytes(out, text, amount)) return false;
  } else if (!text.empty()) {
    std::memcpy(out, text.data(), text.size());
  }
  out[text.size()] = '\r';
  out[text.size() + 1] = '\n';
  e.used += text.size() + 2;
  ++e.lines;
  return true;
}

// The reader ends a line at the first 13, 10: a text holding the pair would come back as two
// lines and shift every later line. Only texts from elsewhere (codes below 32) can hold it, and
// one count of the pairs over what was encoded (always whole lines) finds them.
ErrorCode verdictOf(const EncodedLines& e, ErrorCode otherwise) {
  return countLineEnds(e.done(), 0) != e.lines ? ErrorCode::unstorableText : otherwise;
}

ErrorCode encodeInto(const Database& db, std::int64_t first, std::int64_t last, int amount, EncodedLines& e) {
  e.used = 0;
  e.lines = 0;
  // Room for the batch's share of the store's bytes, rather than a buffer doubled twenty times.
  const auto records = static_cast<std::size_t>(db.lastRecord + 1);
  makeRoom(e, db.records.arenaUsed / std::max<std::size_t>(records, 1) * static_cast<std::size_t>(last - first + 1));
  std::string_view texts[8];
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(db.lastLine + 1), 8);
  constexpr std::int64_t ahead = 16;
  for (std::int64_t r = first; r <= last; ++r) {
    if ((r - first) % ahead == 0) prefetchRecords(db, r + ahead, ahead);
    recordLines(db, r, texts);
    for (std::size_t l = 0; l < count; ++l) {
      if (!appendLine(e, texts[l], amount)) return verdictOf(e, ErrorCode::unshiftableCharacter);
    }
  }
  return verdictOf(e, ErrorCode::none);
}

// Encoders side by side keep their batch's counts in their own frame while they work: the
// batches lie next to each other, and counts written with every line, a cache line shared by two
// encoders, made each wait for the other (batches took three times as long as on one core).
ErrorCode encodeRecords(const Database& db, std::int64_t first, std::int64_t last, int amount, EncodedLines& batch) {
  EncodedLines e = std::move(batch);
  const ErrorCode c = encodeInto(db, first, last, amount, e);
  batch = std::move(e);
  return c;
}

// Records go out in batches, encoded side by side where there are processors. A small file's
// batches are small too, so that a few buffers serve the whole save: each fresh page costs a
// fault, and a batch of eight thousand records is half a megabyte.
std::int64_t recordsPerBatch(std::int64_t records) { return std::clamp<std::int64_t>(records / 16, 1024, 8192); }

// Beside the thread that writes; a file of one or two batches is encoded by that thread alone.
unsigned encodersFor(std::int64_t records) {
  return records >= 2 * recordsPerBatch(records) ? std::min(usableProcessors(), 4u) : 1;
}

}  // namespace

ErrorCode encodeDatabaseInPieces(const Database& db, const PiecesWriter& write) {
  const int amount = -static_cast<int>(db.password.size());
  EncodedLines head;
  if (!appendLine(head, db.password, amount)) return verdictOf(head, ErrorCode::unshiftableCharacter);
  appendLine(head, std::to_string(db.lastRecord) + "," + std::to_string(db.lastLine), 0);
  for (std::int64_t l = 0; l <= db.lastLine; ++l) {
    appendLine(head, static_cast<std::size_t>(l) < db.lineNames.size() ? db.lineNames[static_cast<std::size_t>(l)] : "", 0);
  }
  if (ErrorCode c = verdictOf(head, ErrorCode::none); c != ErrorCode::none) return c;
  // Each batch is a piece of its own, a few hundred kilobytes that stay in the cache while they
  // are encoded and written. A round encodes one batch per encoder while the calling thread
  // writes the batches of the round before, so that encoding and the copy into the file overlap.
  // The head goes with the first round's batches.
  const std::int64_t records = db.lastRecord + 1;
  const std::int64_t perBatch = recordsPerBatch(records);
  const unsigned encoders = encodersFor(records);
  const std::int64_t perRound = perBatch * encoders;
  const std::int64_t rounds = (records + perRound - 1) / perRound;
  std::vector<EncodedLines> batches(2 * encoders);
  std::vector<ErrorCode> verdicts(2 * encoders, ErrorCode::none);
  std::vector<std::string_view> pieces;
  pieces.reserve(encoders + 1);
  ErrorCode written = ErrorCode::none;
  for (std::int64_t round = 0; round <= rounds; ++round) {
    const std::size_t now = static_cast<std::size_t>(round % 2) * encoders;
    const std::size_t before = encoders - now;
    runInParts(encoders + 1, [&](unsigned part) {
      if (part == 0) {
        // In the file's order, up to the first batch that could not be encoded.
        pieces.clear();
        if (round == 1 || rounds == 0) pieces.push_back(head.done());
        for (unsigned w = 0; w < encoders && round > 0; ++w) {
          if (verdicts[before + w] != ErrorCode::none) break;
          if (batches[before + w].used > 0) pieces.push_back(batches[before + w].done());
        }
        if (!pieces.empty()) written = write(pieces);
        return;
      }
      const std::size_t w = part - 1;
      const std::int64_t from = round * perRound + perBatch * static_cast<std::int64_t>(w);
      batches[now + w].used = 0;
      verdicts[now + w] = from < records ? encodeRecords(db, from, std::min(from + perBatch, records) - 1, amount,
                                                         batches[now + w])
                                         : ErrorCode::none;
    });
    // The first failure in the file's order is the verdict, as if one run had done it all.
    if (written != ErrorCode::none) return written;
    for (unsigned w = 0; w < encoders && round > 0; ++w) {
      if (verdicts[before + w] != ErrorCode::none) return verdicts[before + w];
    }
  }
  return ErrorCode::none;
}

ErrorCode encodeDatabase(const Database& db, std::string& bytes) {
  std::string_view texts[8];
  const std::size_t lines = std::min<std::size_t>(static_cast<std::size_t>(db.lastLine + 1), 8);
  // The exact size first, so that the pieces go in without a move.
  std::size_t size = db.password.size() + 24 + 2;
  for (const std::string& name : db.lineNames) size += name.size() + 2;
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    recordLines(db, r, texts);
    for (std::size_t l = 0; l < lines; ++l) size += texts[l].size() + 2;
  }
  bytes.clear();
  bytes.reserve(size);
  preferLargePages(bytes.data(), bytes.capacity());
  return encodeDatabaseInPieces(db, [&](std::span<const std::string_view> pieces) {
    for (std::string_view piece : pieces) bytes.append(piece);
    return ErrorCode::none;
  });
}

ErrorCode storeDatabaseFile(DiskAndPrinter& d, std::string_view name, const Database& db, WriteRules rules) {
  // The encoders wake while the file is made ready: the first round would wait for them.
  wakeHelpers(encodersFor(db.lastRecord + 1) + 1);
  PreparedWrite w;
  if (ErrorCode c = prepareWrite(d, name, w, rules); c != ErrorCode::none) return c;
  // A failure before the commit drops w, and with it the file beside: the old one stays.
  ErrorCode c = encodeDatabaseInPieces(db, [&](std::span<const std::string_view> pieces) { return writeMore(w, pieces); });
  if (c != ErrorCode::none) return c;
  return commitWrite(d, w);
}

bool readLine(FileReader& r, std::string_view& line) {
  if (r.position >= r.bytes.size()) return false;
  std::size_t end = findLineEnd(r.bytes, r.position);
  if (end == std::string_view::npos) {
    line = r.bytes.substr(r.position);
    r.position = r.bytes.size();
  } else {
    line = r.bytes.substr(r.position, end - r.position);
    r.position = end + lineEnd.size();
  }
  return true;
}

namespace {

ErrorCode note(FileProblems& p, std::int64_t line, ErrorCode code, std::string text) {
  p.found.push_back({line, code, std::move(text)});
  return code;
}

ErrorCode firstCode(const FileProblems& p, std::size_t before) {
  return p.found.size() > before ? p.found[before].code : ErrorCode::none;
}

// The first byte at or after `from` that cannot be raised by shift without leaving 0..255, or
// npos. A block's largest byte first: a loop without an early way out that the compiler turns
// into vector code, so the scan of a sound file runs at the speed of memory.
std::size_t firstUnshiftable(std::string_view bytes, std::size_t from, int shift) {
  if (shift <= 0) return std::string_view::npos;
  const unsigned highest = 255u - static_cast<unsigned>(shift);
  constexpr std::size_t block = 4096;
  for (std::size_t at = from; at < bytes.size(); at += block) {
    const std::size_t stop = std::min(bytes.size(), at + block);
    unsigned char most = 0;
    for (std::size_t i = at; i < stop; ++i) most = std::max(most, static_cast<unsigned char>(bytes[i]));
    if (most <= highest) continue;
    for (std::size_t i = at; i < stop; ++i) {
      if (static_cast<unsigned char>(bytes[i]) > highest) return i;
    }
  }
  return std::string_view::npos;
}

// The same over pieces side by side: a sound protected file is looked through whole before
// its records are read.
std::size_t firstUnshiftableInPieces(std::string_view bytes, std::size_t from, int shift) {
  if (shift <= 0 || from >= bytes.size()) return std::string_view::npos;
  const unsigned pieces = piecesFor(bytes.size() - from);
  std::vector<std::size_t> first(pieces, std::string_view::npos);
  runInParts(pieces, [&](unsigned i) {
    const std::size_t begin = from + (bytes.size() - from) * i / pieces;
    const std::size_t end = from + (bytes.size() - from) * (i + 1) / pieces;
    first[i] = firstUnshiftable(bytes.substr(0, end), begin, shift);
  });
  return *std::min_element(first.begin(), first.end());
}

std::string unshiftableText(unsigned char byte, int shift) {
  return "byte " + std::to_string(byte) + " cannot be shifted back by " + std::to_string(shift) +
         " (the password's length)";
}

// The record lines of a protected file, from `from` (line `line`) on: one problem for each line
// that holds a code the shift cannot bring back.
void examineShift(std::string_view bytes, std::size_t from, std::int64_t line, int shift, FileProblems& p) {
  std::size_t counted = from;
  for (std::size_t at = firstUnshiftableInPieces(bytes, from, shift); at != std::string_view::npos;
       at = firstUnshiftable(bytes, at, shift)) {
    line += countLineEnds(bytes.substr(0, at), counted);
    note(p, line, ErrorCode::unshiftableCharacter, unshiftableText(static_cast<unsigned char>(bytes[at]), shift));
    if (!p.listAll) return;
    const std::size_t end = findLineEnd(bytes, at);
    if (end == std::string_view::npos) return;
    at = end + lineEnd.size();
    counted = at;
    ++line;
  }
}

}  // namespace

ErrorCode readPassword(FileReader& r) {
  FileProblems p;
  return examinePassword(r, p);
}

ErrorCode readCounts(FileReader& r) {
  FileProblems p;
  return examineCounts(r, p);
}

// Each step changes the reader only when it succeeds, so "Wiederholen" finds it as before.
ErrorCode examinePassword(FileReader& r, FileProblems& p) {
  const std::size_t before = p.found.size();
  FileReader in = r;
  in.position = 0;
  // Not a database file: one line and no more (a file with CR line ends, or other text), or
  // one an editor marked as UTF-8. Said so, rather than taken for a password no one knows.
  if (in.bytes.empty()) {
    return note(p, 1, ErrorCode::damagedFile, "empty file: the password line and the counts are missing");
  }
  if (in.bytes.starts_with(byteOrderMark)) {
    return note(p, 1, ErrorCode::damagedFile, "a UTF-8 byte-order mark before line 1: the program refuses the file");
  }
  if (findLineEnd(in.bytes, 0) == std::string_view::npos) {
    return note(p, 1, ErrorCode::damagedFile,
                in.bytes.find('\r') != std::string_view::npos
                    ? "the lines end in CR alone, not in CR LF: the program refuses the file"
                    : "no line of the file ends in CR LF: no database file");
  }
  std::string_view line;
  readLine(in, line);
  if (line.size() > maxPasswordLength) {
    note(p, 1, ErrorCode::damagedFile,
         "the password longer than " + std::to_string(maxPasswordLength) + " characters (" +
             std::to_string(line.size()) + "): no one can open the file");
    // Any code shifted up by 256 or more leaves 0..255: nothing after it can be judged.
    if (!p.listAll || line.size() > 255) return firstCode(p, before);
  }
  std::string password(line);
  const int shift = static_cast<int>(line.size());
  if (std::size_t at = firstUnshiftable(line, 0, shift); at < line.size()) {
    note(p, 1, ErrorCode::unshiftableCharacter, unshiftableText(static_cast<unsigned char>(line[at]), shift));
    if (!p.listAll) return firstCode(p, before);
    password.clear();
  } else {
    shiftText(password, shift);
  }
  if (p.found.size() == before || p.listAll) {
    r.position = in.position;
    r.password = std::move(password);
    r.shift = shift;
  }
  return firstCode(p, before);
}

ErrorCode examineCounts(FileReader& r, FileProblems& p) {
  const std::size_t before = p.found.size();
  FileReader in = r;
  std::string_view line;
  if (!readLine(in, line)) return note(p, 2, ErrorCode::damagedFile, "the file ends after line 1: the counts are missing");
  std::size_t comma = line.find(',');
  std::int64_t lastRecord = 0;
  std::int64_t lastLine = 0;
  if (comma == std::string_view::npos || !parseWholeNumber(line.substr(0, comma), lastRecord) ||
      !parseWholeNumber(line.substr(comma + 1), lastLine)) {
    return note(p, 2, ErrorCode::damagedFile, "the counts must read LASTRECORD,LASTLINE (as \"-1,2\")");
  }
  if (lastLine < minLinesPerRecord - 1 || lastLine > maxLinesPerRecord - 1 || lastRecord < -1) {
    return note(p, 2, ErrorCode::damagedFile,
                "the counts " + std::to_string(lastRecord) + "," + std::to_string(lastLine) +
                    " are out of range: the last line " + std::to_string(minLinesPerRecord - 1) + " to " +
                    std::to_string(maxLinesPerRecord - 1) + ", the last record -1 or more");
  }
  // Every line the counts announce must be there before the store is sized for them; a
  // damaged count must not pass for a lack of memory.
  const std::int64_t perRecord = lastLine + 1;
  Pieces counted;
  const std::int64_t lines = linesFrom(in.bytes, in.position, counted);  // from line 3 on
  const std::int64_t recordLines = std::max<std::int64_t>(0, lines - perRecord);
  if (lines < perRecord) {
    note(p, 2, ErrorCode::damagedFile,
         "the counts announce " + std::to_string(perRecord) + " line names; the file ends at line " +
             std::to_string(2 + lines));
  } else if (lastRecord + 1 > recordLines / perRecord) {
    note(p, 2, ErrorCode::damagedFile,
         "the counts announce " + std::to_string(lastRecord + 1) + " records of " + std::to_string(perRecord) +
             " lines; the file holds " + std::to_string(recordLines / perRecord) + " and ends at line " +
             std::to_string(2 + lines));
  } else {
    // More lines than announced: a count that lost records, unless they are empty lines at the end.
    const std::int64_t extra = recordLines - (lastRecord + 1) * perRecord;
    if (extra > 0 && extra > spareLinesAtEnd(in.bytes, in.position)) {
      note(p, 3 + perRecord + (lastRecord + 1) * perRecord, ErrorCode::damagedFile,
           "lines after the last record that the counts of line 2 announce");
    }
  }
  if (!p.listAll && p.found.size() > before) return firstCode(p, before);
  // A protected file's texts must come back whole; known here, before anyone types its password.
  if (r.shift > 0 && lines > perRecord) {
    FileReader names = in;
    for (std::int64_t l = 0; l < perRecord; ++l) readLine(names, line);
    examineShift(in.bytes, names.position, 3 + perRecord, r.shift, p);
  }
  if (p.found.size() == before || p.listAll) {
    r.position = in.position;
    r.lastRecord = lastRecord;
    r.lastLine = lastLine;
    r.pieceCuts = std::move(counted.cut);
    r.pieceLineEnds = std::move(counted.lineEnds);
  }
  return firstCode(p, before);
}

ErrorCode readContents(const FileReader& r, Database& fresh) {
  std::string copy(r.bytes);
  FileReader in = r;
  in.bytes = copy;
  in.bytesTaken = false;
  return readContentsInPlace(in, copy, fresh);
}

namespace {

// What one run over a stretch of records found: its first failure, whether the names came in
// order, and where its last record ended.
struct StretchResult {
  ErrorCode failure = ErrorCode::none;
  bool ordered = true;
  std::size_t end = 0;
};

// Records first..last (inclusive) from `position` on, each packed where it stood. `bytes` ends
// where the next stretch's first record begins, so that no two runs look at the same bytes.
StretchResult packStretch(const FileReader& in, std::string_view bytes, std::size_t position, std::int64_t first,
                          std::int64_t last, Database& fresh, NameKeys* keys) {
  StretchResult result;
  const auto count = static_cast<std::size_t>(in.lastLine + 1);
  std::string_view texts[8];
  NameOrderCheck order;
  LineSplitter ends = splitLinesFrom(bytes, position);
  for (std::int64_t rec = first; rec <= last; ++rec) {
    for (std::size_t l = 0; l < count; ++l) {
      if (position >= bytes.size()) {
        result.failure = ErrorCode::damagedFile;
        // Line by line, a code that cannot be shifted back before the missing line is met first.
        for (std::size_t k = 0; k < l && in.shift != 0; ++k) {
          if (!shiftable(texts[k], in.shift)) result.failure = ErrorCode::unshiftableCharacter;
        }
        return result;
      }
      std::size_t end = nextLineEnd(ends);
      std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
      texts[l] = std::string_view(bytes.data() + position, stop - position);
      position = end == std::string_view::npos ? bytes.size() : end + lineEnd.size();
    }
    // Only bytes before `position` change: the splitter has looked at them already.
    std::string_view name;
    if (!packRecordInPlace(fresh, rec, texts, bytes.data() + position, in.shift, name)) {
      result.failure = ErrorCode::unshiftableCharacter;
      return result;
    }
    seeName(order, name);
    if (keys != nullptr) keys->add(fresh, static_cast<std::size_t>(rec));
  }
  result.ordered = order.ordered;
  result.end = position;
  return result;
}

// Where the stretches of a large file begin: the file is cut into pieces of equal size, the
// line ends of each counted at the same time, and a piece's records are those whose first line
// begins after a line end inside it. Returns the first record and its position per stretch.
struct Stretch {
  std::int64_t first = 0;
  std::size_t position = 0;
};

// The pieces readCounts counted, when they are those of these bytes; else counted here, from the
// first record on.
Pieces countedPieces(const FileReader& in, std::size_t begin, std::int64_t& namesBefore) {
  const bool reuse = !in.pieceCuts.empty() && in.pieceCuts.size() == in.pieceLineEnds.size() + 1 &&
                     in.pieceCuts.front() <= begin && in.pieceCuts.back() == in.bytes.size();
  namesBefore = reuse ? in.lastLine + 1 : 0;  // the line names' ends, between line 3 and begin
  if (reuse) return Pieces{in.pieceCuts, in.pieceLineEnds};
  return countInPieces(in.bytes, begin, piecesFor(in.bytes.size() - begin));
}

std::vector<Stretch> stretchesOf(const FileReader& in, std::size_t begin) {
  const std::string_view bytes = in.bytes;
  const auto count = static_cast<std::int64_t>(in.lastLine + 1);
  std::int64_t namesBefore = 0;
  const Pieces counted = countedPieces(in, begin, namesBefore);
  const std::vector<std::size_t>& cut = counted.cut;
  const std::vector<std::int64_t>& ends = counted.lineEnds;
  std::vector<Stretch> stretches(1, Stretch{0, begin});
  std::int64_t before = -namesBefore;  // record line ends before cut[i]
  for (std::size_t i = 1; i + 1 < cut.size(); ++i) {
    before += ends[i - 1];
    // Record r begins after line end r * count - 1; the first such end at or after cut[i].
    const std::int64_t first = (before + count) / count;
    if (before < 0 || first > in.lastRecord || first <= stretches.back().first) continue;
    LineSplitter split = splitLinesFrom(bytes, cut[i] - 1);
    std::size_t end = std::string_view::npos;
    for (std::int64_t e = before; e <= first * count - 1; ++e) end = nextLineEnd(split);
    if (end == std::string_view::npos) break;
    stretches.push_back(Stretch{first, end + lineEnd.size()});
  }
  return stretches;
}

ErrorCode packContents(const FileReader& in, Database& fresh) {
  std::string_view line;
  FileReader names = in;
  for (std::int64_t l = 0; l <= in.lastLine; ++l) {
    if (!readLine(names, line)) return ErrorCode::damagedFile;
    fresh.lineNames[static_cast<std::size_t>(l)] = line;
  }
  const std::string_view bytes = in.bytes;
  const std::size_t begin = names.position;
  const std::size_t size = bytes.size() - std::min(begin, bytes.size());
  const unsigned pieces = piecesFor(size);
  std::vector<Stretch> stretches = in.lastRecord >= 0 && pieces > 1 ? stretchesOf(in, begin)
                                                                     : std::vector<Stretch>(1, Stretch{0, begin});
  // Each run fills its own handles: the table has a slot for every record before they start.
  fresh.records.handles.assign(static_cast<std::size_t>(in.lastRecord + 1), nullptr);
  std::vector<StretchResult> results(stretches.size());
  std::unique_ptr<NameKeys> keys;
  if (startsOutOfOrder(in, begin)) keys = std::make_unique<NameKeys>(static_cast<std::size_t>(in.lastRecord + 1));
  runInParts(static_cast<unsigned>(stretches.size()), [&](unsigned i) {
    const bool lastStretch = i + 1 == stretches.size();
    const std::size_t end = lastStretch ? bytes.size() : stretches[i + 1].position;
    const std::int64_t last = lastStretch ? in.lastRecord : stretches[i + 1].first - 1;
    results[i] = packStretch(in, bytes.substr(0, end), stretches[i].position, stretches[i].first, last, fresh, keys.get());
  });
  // The first failure in the file's order is the verdict, as if one run had read it all.
  NameOrderCheck order;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].failure != ErrorCode::none) return results[i].failure;
    order.ordered = order.ordered && results[i].ordered;
    if (i > 0 && compareNames(recordText(fresh, 0, stretches[i].first), recordText(fresh, 0, stretches[i].first - 1)) < 0) {
      order.ordered = false;
    }
  }
  if (!onlySpareLines(bytes.substr(results.back().end))) return ErrorCode::damagedFile;
  // Records out of order are put in order. Two records of one name, from a file made elsewhere,
  // are both kept, side by side: refusing the file would keep the user from all of their data.
  // Only names entered in the program must differ from every other.
  if (!order.ordered) {
    if (keys != nullptr) {
      putInNameOrder(fresh, *keys);
    } else {
      putInNameOrder(fresh);
    }
  }
  fresh.password = in.password;
  return ErrorCode::none;
}

}  // namespace

ErrorCode readContentsInPlace(FileReader& r, std::string& bytes, Database& fresh) {
  if (r.bytesTaken) return r.contentsVerdict;
  if (fresh.lastLine != r.lastLine || fresh.lastRecord != r.lastRecord || r.bytes.data() != bytes.data() ||
      r.bytes.size() != bytes.size()) {
    return ErrorCode::misusedCall;
  }
  if (fresh.records.arena != nullptr) fresh.records = RecordTable{};  // what an earlier run left
  // Taken before the first byte changes: whatever the verdict, these bytes are the store's now.
  auto owned = std::make_unique<std::string>(std::move(bytes));
  bytes.clear();
  FileReader in = r;
  in.bytes = *owned;
  r.bytes = {};
  r.bytesTaken = true;
  adoptFileBytes(fresh, std::move(owned));
  // The verdict should packing run out of memory midway: the bytes are spent by then.
  r.contentsVerdict = ErrorCode::outOfMemory;
  r.contentsVerdict = packContents(in, fresh);
  return r.contentsVerdict;
}

bool takeUnixLineEnds(std::string& bytes) {
  if (!hasUnixLineEnds(bytes)) return false;
  const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  std::string withPairs;
  withPairs.reserve(bytes.size() + lines);
  for (char c : bytes) {
    if (c == '\n') withPairs += '\r';
    withPairs += c;
  }
  bytes = std::move(withPairs);
  return true;
}

ErrorCode decodeDatabase(std::string_view bytes, std::int64_t freeBytes, Database& fresh) {
  std::string unix;
  if (hasUnixLineEnds(bytes)) {
    unix = bytes;
    takeUnixLineEnds(unix);
    bytes = unix;
  }
  FileReader reader;
  reader.bytes = bytes;
  if (ErrorCode c = readPassword(reader); c != ErrorCode::none) return c;
  if (ErrorCode c = readCounts(reader); c != ErrorCode::none) return c;
  if (ErrorCode c = allocateStore(fresh, freeBytes, reader.lastLine, reader.lastRecord); c != ErrorCode::none) {
    return c;
  }
  return readContents(reader, fresh);
}
