#include "core/file_reader.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/field_limits.h"
#include "core/file_pieces.h"
#include "core/line_splitter.h"
#include "core/shift.h"
#include "platform/message.h"
#include "platform/processors.h"
#include "platform/text.h"
#include "platform/translate.h"

namespace {

// A lone end-of-file mark that DOS tools put behind the last line; tolerated after a sound file.
constexpr char endOfFileMark = 26;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The lines from position to the end of the file (a last line without CR LF counts), counted in
// the pieces given back.
std::int64_t linesFrom(std::string_view bytes, std::size_t position, Pieces& pieces) {
  if (position >= bytes.size()) return 0;
  pieces = countInPieces(bytes, position, piecesFor(bytes.size() - position));
  std::int64_t lines = std::accumulate(pieces.lineEnds.begin(), pieces.lineEnds.end(), std::int64_t{0});
  if (!bytes.ends_with(lineEnd)) ++lines;
  return lines;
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
  return messageText(_("byte %d cannot be shifted back by %d (the password's length)"), byte, shift);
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
    return note(p, 1, ErrorCode::damagedFile, _("empty file: the password line and the counts are missing"));
  }
  if (in.bytes.starts_with(byteOrderMark)) {
    return note(p, 1, ErrorCode::damagedFile, _("a UTF-8 byte-order mark before line 1: the program refuses the file"));
  }
  if (findLineEnd(in.bytes, 0) == std::string_view::npos) {
    return note(p, 1, ErrorCode::damagedFile,
                in.bytes.find('\r') != std::string_view::npos
                    ? _("the lines end in CR alone, not in CR LF: the program refuses the file")
                    : _("no line of the file ends in CR LF: no database file"));
  }
  std::string_view line;
  readLine(in, line);
  if (line.size() > maxPasswordLength) {
    note(p, 1, ErrorCode::damagedFile,
         messageText(_("the password longer than %lld characters (%zu): no one can open the file"),
                     static_cast<long long>(maxPasswordLength), line.size()));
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
  if (!readLine(in, line)) return note(p, 2, ErrorCode::damagedFile, _("the file ends after line 1: the counts are missing"));
  std::size_t comma = line.find(',');
  std::int64_t lastRecord = 0;
  std::int64_t lastLine = 0;
  if (comma == std::string_view::npos || !parseWholeNumber(line.substr(0, comma), lastRecord) ||
      !parseWholeNumber(line.substr(comma + 1), lastLine)) {
    return note(p, 2, ErrorCode::damagedFile, _("the counts must read LASTRECORD,LASTLINE (as \"-1,2\")"));
  }
  if (lastLine < minLinesPerRecord - 1 || lastLine > maxLinesPerRecord - 1 || lastRecord < -1) {
    return note(p, 2, ErrorCode::damagedFile,
                messageText(_("the counts %lld,%lld are out of range: the last line %lld to %lld, the last record -1 or "
                              "more"),
                            static_cast<long long>(lastRecord), static_cast<long long>(lastLine),
                            static_cast<long long>(minLinesPerRecord - 1), static_cast<long long>(maxLinesPerRecord - 1)));
  }
  // Every line the counts announce must be there before the store is sized for them; a
  // damaged count must not pass for a lack of memory.
  const std::int64_t perRecord = lastLine + 1;
  Pieces counted;
  const std::int64_t lines = linesFrom(in.bytes, in.position, counted);  // from line 3 on
  const std::int64_t recordLines = std::max<std::int64_t>(0, lines - perRecord);
  if (lines < perRecord) {
    note(p, 2, ErrorCode::damagedFile,
         messageText(_("the counts announce %lld line names; the file ends at line %lld"),
                     static_cast<long long>(perRecord), static_cast<long long>(lines) + 2));
  } else if (lastRecord + 1 > recordLines / perRecord) {
    note(p, 2, ErrorCode::damagedFile,
         messageText(P_("the counts announce %lld record of %lld lines; the file holds %lld and ends at line %lld",
                        "the counts announce %lld records of %lld lines; the file holds %lld and ends at line %lld",
                        lastRecord + 1),
                     static_cast<long long>(lastRecord) + 1, static_cast<long long>(perRecord),
                     static_cast<long long>(recordLines / perRecord), static_cast<long long>(lines) + 2));
  } else {
    // More lines than announced: a count that lost records, unless they are empty lines at the end.
    const std::int64_t extra = recordLines - (lastRecord + 1) * perRecord;
    if (extra > 0 && extra > spareLinesAtEnd(in.bytes, in.position)) {
      note(p, 3 + perRecord + (lastRecord + 1) * perRecord, ErrorCode::damagedFile,
           _("lines after the last record that the counts of line 2 announce"));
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

bool hasUnixLineEnds(std::string_view bytes) {
  return findLineEnd(bytes, 0) == std::string_view::npos && bytes.find('\n') != std::string_view::npos;
}

bool onlySpareLines(std::string_view rest) {
  while (rest.starts_with(lineEnd)) rest.remove_prefix(lineEnd.size());
  return rest.empty() || rest == std::string_view(&endOfFileMark, 1) ||
         rest == std::string(1, endOfFileMark) + std::string(lineEnd);
}
