#include "core/file_load.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/file_pieces.h"
#include "core/file_reader.h"
#include "core/line_splitter.h"
#include "core/name_order.h"
#include "core/name_sort.h"
#include "core/shift.h"
#include "core/store.h"
#include "platform/processors.h"

namespace {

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

}  // namespace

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
