#include "core/format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/shift.h"
#include "core/store.h"
#include "platform/large_buffers.h"

namespace {

constexpr std::string_view lineEnd = "\r\n";
// A lone end-of-file mark that DOS tools put behind the last line; tolerated after a sound file.
constexpr char endOfFileMark = 26;

// Eight bytes at a time: lines are short, and a library search per line would cost more in
// calls than in looking.
using Word = std::uint64_t;
constexpr Word lowBits = 0x7F7F7F7F7F7F7F7Full;
constexpr Word repeated(unsigned char c) { return 0x0101010101010101ull * c; }

// The high bit of each byte of w that equals c, and no other bit.
Word bytesEqual(Word w, unsigned char c) {
  Word x = w ^ repeated(c);
  return ~(((x & lowBits) + lowBits) | x | lowBits);
}

Word loadWord(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

constexpr bool wordsWork = std::endian::native == std::endian::little;

// Where the next CR LF starts from `from` on, or npos. For the few lines before the records.
std::size_t findLineEnd(std::string_view bytes, std::size_t from) {
  const char* base = bytes.data();
  const char* p = base + from;
  const char* end = base + bytes.size();
  while (p < end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) return std::string_view::npos;
    if (lf > base + from && lf[-1] == '\r') return static_cast<std::size_t>(lf - 1 - base);
    p = lf + 1;
  }
  return std::string_view::npos;
}

// The CR LF pairs from `from` on, sixteen bytes a step with a counter per byte lane (compiler
// vectors, plain code on machines without them): counting the lines of a file then costs a
// small part of reading it.
std::int64_t countLineEnds(std::string_view bytes, std::size_t from) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Masks = signed char __attribute__((vector_size(16)));  // what comparing Bytes gives
  const char* p = bytes.data() + from;
  const char* end = bytes.data() + bytes.size();
  std::int64_t count = 0;
  bool crBefore = false;  // a CR before `from` ends a line already read
  if (end - p > 16) {
    const Bytes cr = Bytes{} + static_cast<unsigned char>('\r');
    const Bytes lf = Bytes{} + static_cast<unsigned char>('\n');
    // An LF at q[i] ends a line when q[i - 1] is a CR; starting one byte in keeps that CR
    // inside the region.
    const char* q = p + 1;
    while (end - q >= 16) {
      Masks sums = {};
      for (int step = 0; step < 127 && end - q >= 16; ++step, q += 16) {
        Bytes now;
        Bytes before;
        std::memcpy(&now, q, sizeof now);
        std::memcpy(&before, q - 1, sizeof before);
        sums -= (now == lf) & (before == cr);
      }
      for (int i = 0; i < 16; ++i) count += sums[i];
    }
    crBefore = q[-1] == '\r';
    p = q;
  }
  for (; p < end; ++p) {
    if (*p == '\n' && crBefore) ++count;
    crBefore = *p == '\r';
  }
  return count;
}

// Whether every code of text stays in 0..255 when raised by amount.
bool shiftable(std::string_view text, int amount) {
  for (char c : text) {
    int shifted = static_cast<unsigned char>(c) + amount;
    if (shifted < 0 || shifted > 255) return false;
  }
  return true;
}

// Name order (unsigned bytes, a prefix first) as -1, 0, 1. Neighbours in a sorted file share
// long beginnings, so eight bytes are compared at a time, without a call.
int compareNames(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i + 8 <= n && loadWord(a.data() + i) == loadWord(b.data() + i)) i += 8;
  for (; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The line ends of a file in order, found 64 bytes at a time as a bit mask: taking the next
// one is then a bit scan, not a search with a mispredicted end per line.
struct LineEnds {
  std::string_view bytes;
  std::size_t chunk = 0;  // start of the 64 bytes the mask covers
  Word mask = 0;          // bit i: the LF at chunk + i ends a line
  Word carry = 0;         // 0x80: a CR in the last byte before chunk
};

LineEnds lineEndsFrom(std::string_view bytes, std::size_t from);

// The mask of the 64 bytes at lines.chunk (fewer at the end of the file).
void maskChunk(LineEnds& lines) {
  const char* p = lines.bytes.data() + lines.chunk;
  const std::size_t left = lines.bytes.size() - lines.chunk;
  Word mask = 0;
#if defined(__SSE2__)
  if (left >= 64) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (int k = 0; k < 4; ++k) {
      __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      auto isLf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, lf)));
      auto isCr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, cr)));
      mask |= static_cast<Word>(isLf & ((isCr << 1) | static_cast<unsigned>(lines.carry != 0))) << (16 * k);
      lines.carry = (isCr & 0x8000) != 0 ? 0x80 : 0;
    }
    lines.mask = mask;
    return;
  }
#endif
  if (wordsWork && left >= 64) {
    for (int k = 0; k < 8; ++k) {
      Word w = loadWord(p + 8 * k);
      Word cr = bytesEqual(w, '\r');
      Word pairs = bytesEqual(w, '\n') & ((cr << 8) | lines.carry);
      lines.carry = cr >> 56;
      // One bit per byte flag, gathered in the top byte (no two products meet, so no carries).
      mask |= ((pairs * 0x0002040810204081ull) >> 56) << (8 * k);
    }
  } else {
    bool crBefore = lines.carry != 0;
    const std::size_t n = std::min<std::size_t>(left, 64);
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] == '\n' && crBefore) mask |= Word{1} << i;
      crBefore = p[i] == '\r';
    }
    lines.carry = crBefore ? 0x80 : 0;
  }
  lines.mask = mask;
}

LineEnds lineEndsFrom(std::string_view bytes, std::size_t from) {
  LineEnds lines;
  lines.bytes = bytes;
  lines.chunk = from;
  if (from < bytes.size()) maskChunk(lines);
  return lines;
}

// Where the next CR LF starts, or npos.
std::size_t nextLineEnd(LineEnds& lines) {
  while (lines.mask == 0) {
    lines.chunk += 64;
    if (lines.chunk >= lines.bytes.size()) {
      lines.chunk = lines.bytes.size();
      return std::string_view::npos;
    }
    maskChunk(lines);
  }
  std::size_t lf = lines.chunk + static_cast<std::size_t>(std::countr_zero(lines.mask));
  lines.mask &= lines.mask - 1;
  return lf - 1;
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
  if (position >= bytes.size()) return 0;
  std::int64_t lines = countLineEnds(bytes, position);
  if (!bytes.ends_with(lineEnd)) ++lines;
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
  std::string_view texts[8];
  const std::size_t lines = std::min<std::size_t>(static_cast<std::size_t>(db.lastLine + 1), 8);
  // The exact size first: the bytes are then written in place, without a check per append.
  std::size_t size = db.password.size() + 24 + 2;
  for (const std::string& name : db.lineNames) size += name.size() + 2;
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    recordLines(db, r, texts);
    for (std::size_t l = 0; l < lines; ++l) size += texts[l].size() + 2;
  }
  bytes.clear();
  bytes.reserve(size);
  preferLargePages(bytes.data(), bytes.capacity());
  bytes.resize(size);
  char* out = bytes.data();
  std::int64_t written = 0;
  auto put = [&](std::string_view text, int shift) {
    if (shift != 0) {
      if (!shiftBytes(out, text, shift)) return false;
    } else if (!text.empty()) {
      std::memcpy(out, text.data(), text.size());
    }
    out += text.size();
    *out++ = '\r';
    *out++ = '\n';
    ++written;
    return true;
  };
  // The reader ends a line at the first 13, 10: a text holding the pair would come back as two
  // lines and shift every later line. Only texts from elsewhere (codes below 32) can hold it, and
  // one count of the pairs over everything written finds them.
  auto verdict = [&](ErrorCode otherwise) {
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return countLineEnds(bytes, 0) != written ? ErrorCode::unstorableText : otherwise;
  };
  if (!put(db.password, amount)) return verdict(ErrorCode::illegalCall);
  const std::string counts = std::to_string(db.lastRecord) + "," + std::to_string(db.lastLine);
  put(counts, 0);
  for (std::int64_t l = 0; l <= db.lastLine; ++l) {
    put(static_cast<std::size_t>(l) < db.lineNames.size() ? db.lineNames[static_cast<std::size_t>(l)] : "", 0);
  }
  for (std::int64_t r = 0; r <= db.lastRecord; ++r) {
    recordLines(db, r, texts);
    for (std::size_t l = 0; l < lines; ++l) {
      if (!put(texts[l], amount)) return verdict(ErrorCode::illegalCall);
    }
  }
  return verdict(ErrorCode::none);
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
  // One record's texts at a time go straight into the store, whose arena takes them all: no
  // allocation per record, no second copy of the file.
  reserveTexts(fresh, in.bytes.size() - in.position);
  const auto count = static_cast<std::size_t>(in.lastLine + 1);
  std::string_view texts[8];
  std::string_view previous;
  bool ordered = true;
  bool unique = true;
  const std::string_view bytes = in.bytes;
  std::size_t position = in.position;
  LineEnds ends = lineEndsFrom(bytes, position);
  for (std::int64_t rec = 0; rec <= in.lastRecord; ++rec) {
    for (std::size_t l = 0; l < count; ++l) {
      if (position >= bytes.size()) {
        // Line by line, a code that cannot be shifted back before the missing line is met first.
        for (std::size_t k = 0; k < l && in.shift != 0; ++k) {
          if (!shiftable(texts[k], in.shift)) return ErrorCode::illegalCall;
        }
        return ErrorCode::damagedFile;
      }
      std::size_t end = nextLineEnd(ends);
      std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
      texts[l] = std::string_view(bytes.data() + position, stop - position);
      position = end == std::string_view::npos ? bytes.size() : end + lineEnd.size();
    }
    setRecordLines(fresh, rec, texts);
    if (in.shift != 0) {
      // Shifted where the texts now lie, without a copy of their own.
      if (!addToCodes(fresh, rec, in.shift)) return ErrorCode::illegalCall;
      texts[0] = recordText(fresh, 0, rec);
    }
    if (rec > 0 && ordered) {
      int order = compareNames(texts[0], previous);
      if (order == 0) {
        unique = false;
      } else if (order < 0) {
        ordered = false;
      }
    }
    // The file's own bytes or the store's: either stays put until the load ends.
    if (ordered) previous = texts[0];
  }
  in.position = position;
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
