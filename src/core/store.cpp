#include "core/store.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/shift.h"
#include "platform/large_buffers.h"
#include "platform/processors.h"

namespace {

std::size_t readLength(const char*& p) {
  std::size_t n = 0;
  int shift = 0;
  for (;;) {
    auto b = static_cast<unsigned char>(*p++);
    n |= static_cast<std::size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return n;
    shift += 7;
  }
}

// Packed block: the varint lengths of all `count` lines first, then their bytes one after the
// other, so that reaching a late line adds up a few lengths instead of hopping through texts.
std::string_view lineOf(const char* block, std::size_t line, std::size_t count) {
  // Lines under 128 characters, which is every line KARVENTO itself makes, have one-byte
  // lengths: no decoding, no branch per line.
  const auto* h = reinterpret_cast<const unsigned char*>(block);
  unsigned seen = 0;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < line; ++i) {
    offset += h[i];
    seen |= h[i];
  }
  for (std::size_t i = line; i < count; ++i) seen |= h[i];
  if ((seen & 0x80) == 0) return {block + count + offset, h[line]};
  const char* p = block;
  offset = 0;
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t n = readLength(p);
    if (i < line) offset += n;
    if (i == line) length = n;
  }
  return {p + offset, length};
}

std::size_t lengthSize(std::size_t n) {
  if (n < 0x80) return 1;
  std::size_t bytes = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++bytes;
  }
  return bytes;
}

char* writeLength(char* out, std::size_t n) {
  while (n >= 0x80) {
    *out++ = static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  *out++ = static_cast<char>(n);
  return out;
}

bool inArena(const RecordTable& t, const char* block) {
  auto p = reinterpret_cast<std::uintptr_t>(block);
  auto a = reinterpret_cast<std::uintptr_t>(t.arena);
  return t.arena != nullptr && p >= a && p < a + t.arenaSize;
}

void freeBlock(RecordTable& t, char* block) {
  if (block != nullptr && !inArena(t, block)) std::free(block);
}

void freeAll(RecordTable& t) {
  for (char* h : t.handles) freeBlock(t, h);
  if (!t.fileBytes) std::free(t.arena);
  t.fileBytes.reset();
}

// Most texts are short: two fixed-size copies that overlap cost less than a call to memcpy.
void copyText(char* to, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n > 16 && n <= 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 32) {
    std::memcpy(to, from, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Two copies of Width bytes that together cover n bytes (Width <= n <= 2 Width), both read
// before either is written, so the text may overlap its new place.
template <std::size_t Width>
void moveInTwo(char* to, const char* from, std::size_t n) {
  char head[Width];
  char tail[Width];
  std::memcpy(head, from, Width);
  std::memcpy(tail, from + n - Width, Width);
  std::memcpy(to, head, Width);
  std::memcpy(to + n - Width, tail, Width);
}

// The same where the text may overlap its new place (a load packs a record where it stood).
void moveText(char* to, std::string_view text) {
  const char* from = text.data();
  const std::size_t n = text.size();
  if (n >= 8 && n <= 16) {
    moveInTwo<8>(to, from, n);
  } else if (n > 16 && n <= 32) {
    moveInTwo<16>(to, from, n);
  } else if (n >= 4 && n < 8) {
    moveInTwo<4>(to, from, n);
  } else if (n > 0) {
    std::memmove(to, from, n);
  }
}

char* packLines(RecordTable& t, const std::string_view* lines, std::size_t count) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < count; ++i) size += lines[i].size() + lengthSize(lines[i].size());
  if (size == count) return nullptr;  // every line empty
  char* block;
  if (t.arenaSize - t.arenaUsed >= size) {
    block = t.arena + t.arenaUsed;
    t.arenaUsed += size;
  } else {
    block = static_cast<char*>(std::malloc(size));
    if (!block) throw std::bad_alloc();
  }
  char* out = block;
  for (std::size_t i = 0; i < count; ++i) out = writeLength(out, lines[i].size());
  for (std::size_t i = 0; i < count; ++i) {
    copyText(out, lines[i]);
    out += lines[i].size();
  }
  return block;
}

// A database has at most 8 lines; the fixed arrays below rely on it.
constexpr std::size_t maxLines = 8;

std::size_t lineCount(const Database& db) {
  return std::min(static_cast<std::size_t>(db.lastLine + 1), maxLines);
}

}  // namespace

RecordTable::RecordTable(RecordTable&& other) noexcept
    : handles(std::move(other.handles)),
      arena(other.arena),
      arenaSize(other.arenaSize),
      arenaUsed(other.arenaUsed),
      fileBytes(std::move(other.fileBytes)) {
  other.handles.clear();
  other.arena = nullptr;
  other.arenaSize = other.arenaUsed = 0;
}

RecordTable& RecordTable::operator=(RecordTable&& other) noexcept {
  if (this != &other) {
    freeAll(*this);
    handles = std::move(other.handles);
    arena = other.arena;
    arenaSize = other.arenaSize;
    arenaUsed = other.arenaUsed;
    fileBytes = std::move(other.fileBytes);
    other.handles.clear();
    other.arena = nullptr;
    other.arenaSize = other.arenaUsed = 0;
  }
  return *this;
}

RecordTable::~RecordTable() { freeAll(*this); }

std::string_view recordText(const Database& db, std::int64_t line, std::int64_t record) {
  if (record < 0 || line < 0 || line > db.lastLine) return {};
  auto index = static_cast<std::size_t>(record);
  if (index >= db.records.handles.size()) return {};
  const char* block = db.records.handles[index];
  if (!block) return {};
  return lineOf(block, static_cast<std::size_t>(line), lineCount(db));
}

std::string_view nameOfHandle(const Database& db, const char* handle) {
  return handle == nullptr ? std::string_view{} : lineOf(handle, 0, lineCount(db));
}

void setRecordText(Database& db, std::int64_t line, std::int64_t record, std::string_view text) {
  if (record < 0 || line < 0 || line > db.lastLine) return;
  auto index = static_cast<std::size_t>(record);
  if (index >= db.records.handles.size()) {
    if (text.empty()) return;
    db.records.handles.resize(index + 1, nullptr);
  }
  std::string_view lines[maxLines];
  recordLines(db, record, lines);
  lines[static_cast<std::size_t>(line)] = text;
  char* fresh = packLines(db.records, lines, lineCount(db));  // packs before the old block (which `lines` points into) goes
  freeBlock(db.records, db.records.handles[index]);
  db.records.handles[index] = fresh;
}

void setRecord(Database& db, std::int64_t record, const std::vector<std::string>& lines) {
  std::string_view views[maxLines];
  for (std::size_t i = 0; i < lineCount(db) && i < lines.size(); ++i) views[i] = lines[i];
  setRecordLines(db, record, views);
}

void setRecordLines(Database& db, std::int64_t record, const std::string_view* lines) {
  if (record < 0) return;
  auto index = static_cast<std::size_t>(record);
  char* fresh = packLines(db.records, lines, lineCount(db));
  if (index >= db.records.handles.size()) {
    if (!fresh) return;
    if (index == db.records.handles.size()) {
      db.records.handles.push_back(fresh);  // a load adds its records one after the other
      return;
    }
    db.records.handles.resize(index + 1, nullptr);
  }
  freeBlock(db.records, db.records.handles[index]);
  db.records.handles[index] = fresh;
}

void reserveTexts(Database& db, std::size_t bytes) {
  RecordTable& t = db.records;
  if (t.arena != nullptr || bytes == 0) return;  // one arena per table: its blocks must stay put
  t.arena = static_cast<char*>(std::malloc(bytes));
  if (!t.arena) throw std::bad_alloc();
  preferLargePages(t.arena, bytes);
  t.arenaSize = bytes;
  t.arenaUsed = 0;
}

void adoptFileBytes(Database& db, std::unique_ptr<std::string> bytes) {
  RecordTable& t = db.records;
  if (t.arena != nullptr || !bytes) return;
  t.arena = bytes->data();
  t.arenaSize = bytes->size();
  t.arenaUsed = t.arenaSize;  // nothing later is put there: a block made later is its own
  t.fileBytes = std::move(bytes);
}

bool packRecordInPlace(Database& db, std::int64_t record, const std::string_view* lines, const char* end, int shift,
                       std::string_view& name) {
  RecordTable& t = db.records;
  const std::size_t count = lineCount(db);
  std::size_t texts = 0;
  std::size_t header = 0;
  for (std::size_t i = 0; i < count; ++i) {
    texts += lines[i].size();
    header += lengthSize(lines[i].size());
  }
  char* block = nullptr;
  const char* start = lines[0].data();
  if (texts == 0) {
    block = nullptr;  // every line empty
  } else if (texts + header <= static_cast<std::size_t>(end - start) && inArena(t, start)) {
    // The block ends where the record's bytes end: every text moves towards the end (by the
    // line ends before it, less the lengths), so moving the last one first overwrites nothing
    // still to be read, and the lengths go last into what the first text left.
    block = t.arena + (end - t.arena) - static_cast<std::ptrdiff_t>(texts + header);
    // A shift up to 242 keeps the line ends (13, 10) inside 0..255 too, so the record's bytes
    // are shifted in one run, line ends and all (they are not needed again).
    char* bytes = t.arena + (start - t.arena);
    const auto recordSize = static_cast<std::size_t>(end - start);
    if (shift > 0 && shift <= 242 && !shiftBytes(bytes, std::string_view(bytes, recordSize), shift)) return false;
    bool inside = true;
    char* out = block + header + texts;
    for (std::size_t i = count; i-- > 0;) {
      out -= lines[i].size();
      moveText(out, lines[i]);
      if (shift > 242) inside &= shiftBytes(out, std::string_view(out, lines[i].size()), shift);
    }
    if (!inside) return false;
    char* h = block;
    for (std::size_t i = 0; i < count; ++i) h = writeLength(h, lines[i].size());
  } else {
    for (std::size_t i = 0; i < count && shift != 0; ++i) {
      if (!shiftable(lines[i], shift)) return false;
    }
    block = packLines(t, lines, count);
    const char* p = block;
    for (std::size_t i = 0; i < count; ++i) readLength(p);
    if (shift != 0) shiftBytes(block + (p - block), std::string_view(p, texts), shift);
  }
  // Both kinds of block hold the lengths first, then the texts.
  name = block == nullptr ? std::string_view{} : std::string_view(block + header, lines[0].size());
  auto index = static_cast<std::size_t>(record);
  if (index >= t.handles.size()) t.handles.resize(index + 1, nullptr);
  freeBlock(t, t.handles[index]);
  t.handles[index] = block;
  return true;
}

bool addToCodes(Database& db, std::int64_t record, int amount) {
  if (record < 0 || static_cast<std::size_t>(record) >= db.records.handles.size()) return true;
  char* block = db.records.handles[static_cast<std::size_t>(record)];
  if (block == nullptr || amount == 0) return true;
  const char* p = block;
  std::size_t total = 0;
  for (std::size_t i = 0; i < lineCount(db); ++i) total += readLength(p);
  auto* text = block + (p - block);
  const bool outside = !shiftBytes(text, std::string_view(text, total), amount);
  if (outside) {
    shiftBytes(text, std::string_view(text, total), -amount);  // undone: the wrap is exact
    return false;
  }
  return true;
}

void recordLines(const Database& db, std::int64_t record, std::string_view* lines) {
  const std::size_t count = lineCount(db);
  const char* p = nullptr;
  if (record >= 0 && static_cast<std::size_t>(record) < db.records.handles.size()) {
    p = db.records.handles[static_cast<std::size_t>(record)];
  }
  if (p == nullptr) {
    for (std::size_t i = 0; i < count; ++i) lines[i] = {};
    return;
  }
  std::size_t lengths[maxLines];
  for (std::size_t i = 0; i < count; ++i) lengths[i] = readLength(p);
  for (std::size_t i = 0; i < count; ++i) {
    lines[i] = {p, lengths[i]};
    p += lengths[i];
  }
}

namespace {

// The scan's loop for a fixed number of lines, so that adding up the lengths unrolls; -1 when
// no record from `from` on has the prefix.
template <std::size_t Count>
std::int64_t scanLines(const char* const* handles, std::int64_t from, std::int64_t end, std::size_t wanted,
                       std::string_view prefix) {
  for (std::int64_t r = from; r < end; ++r) {
    // Blocks of records entered or changed lie apart from the load's arena; asking for them
    // a little ahead keeps a scan from waiting on memory once per record.
    if (r + 16 < end) __builtin_prefetch(handles[r + 16]);
    const char* p = handles[r];
    if (p == nullptr) continue;
    const auto* h = reinterpret_cast<const unsigned char*>(p);
    unsigned seen = 0;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < Count; ++i) {
      seen |= h[i];
      offset += i < wanted ? h[i] : 0;
    }
    const std::string_view text = (seen & 0x80) == 0 ? std::string_view(p + Count + offset, h[wanted]) : lineOf(p, wanted, Count);
    if (text.size() >= prefix.size() && text[0] == prefix[0] && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0) {
      return r;
    }
  }
  return -1;
}

// A scan reads every block from `from` on, some 130 bytes a record of 8 lines, and one core
// soon waits on memory: past this many lines of records, helpers read the rest in slices side
// by side. The records before are read alone, so that a match close ahead (mostly the next one
// of a search) wakes no helper.
constexpr std::int64_t linesScannedAlone = std::int64_t{1} << 16;
constexpr std::int64_t recordsPerSlice = std::int64_t{1} << 13;

template <std::size_t Count>
std::int64_t scanSideBySide(const char* const* handles, std::int64_t from, std::int64_t end, std::size_t wanted,
                            std::string_view prefix) {
  const std::int64_t alone = std::min(end, from + linesScannedAlone / static_cast<std::int64_t>(Count));
  if (const std::int64_t r = scanLines<Count>(handles, from, alone, wanted, prefix); r >= 0 || alone == end) return r;
  const std::int64_t slices = (end - alone + recordsPerSlice - 1) / recordsPerSlice;
  // Slices are taken in the table's order and a match only ends slices after it, so the first
  // match is always found.
  std::atomic<std::int64_t> taken{0};
  std::atomic<std::int64_t> first{end};
  runInParts(static_cast<unsigned>(std::min<std::int64_t>(usableProcessors(), slices)), [&](unsigned) {
    for (std::int64_t k; (k = taken.fetch_add(1, std::memory_order_relaxed)) < slices;) {
      const std::int64_t start = alone + k * recordsPerSlice;
      if (start > first.load(std::memory_order_relaxed)) return;
      const std::int64_t r = scanLines<Count>(handles, start, std::min(end, start + recordsPerSlice), wanted, prefix);
      if (r < 0) continue;
      for (std::int64_t seen = first.load(std::memory_order_relaxed);
           r < seen && !first.compare_exchange_weak(seen, r, std::memory_order_relaxed);) {
      }
      return;
    }
  });
  const std::int64_t found = first.load();
  return found < end ? found : -1;
}

}  // namespace

std::int64_t firstWithPrefix(const Database& db, std::int64_t line, std::string_view prefix, std::int64_t from) {
  const std::int64_t end = std::min<std::int64_t>(db.lastRecord + 1, static_cast<std::int64_t>(db.records.handles.size()));
  if (from < 0) from = 0;
  if (line < 0 || line > db.lastLine) return db.lastRecord + 1;
  // Slots past the handles hold no record: "" begins only with "".
  if (prefix.empty()) return from <= db.lastRecord ? from : db.lastRecord + 1;
  const char* const* handles = db.records.handles.data();
  const auto wanted = static_cast<std::size_t>(line);
  std::int64_t found = -1;
  switch (lineCount(db)) {
    case 2: found = scanSideBySide<2>(handles, from, end, wanted, prefix); break;
    case 3: found = scanSideBySide<3>(handles, from, end, wanted, prefix); break;
    case 4: found = scanSideBySide<4>(handles, from, end, wanted, prefix); break;
    case 5: found = scanSideBySide<5>(handles, from, end, wanted, prefix); break;
    case 6: found = scanSideBySide<6>(handles, from, end, wanted, prefix); break;
    case 7: found = scanSideBySide<7>(handles, from, end, wanted, prefix); break;
    default: found = scanSideBySide<8>(handles, from, end, wanted, prefix); break;
  }
  return found >= 0 ? found : db.lastRecord + 1;
}

ErrorCode allocateStore(Database& db, std::int64_t freeBytes, std::int64_t wantedLastLine,
                        std::int64_t wantedLastRecord) {
  std::int64_t perRecord = bytesPerLine * (wantedLastLine + 1);
  // floor((free - perRecord) / perRecord), exact for negative values too
  std::int64_t numerator = freeBytes - perRecord;
  std::int64_t newCapacity = numerator / perRecord;
  if (numerator % perRecord != 0 && numerator < 0) --newCapacity;
  // Entry fills the table up to lastRecord == capacity, so a load takes as much: a full store's
  // file must load again.
  if (newCapacity < minCapacity || wantedLastRecord > newCapacity) return ErrorCode::outOfMemory;
  // Made aside and only then put in place: memory that runs out leaves the database whole.
  RecordTable table;
  table.handles.reserve(static_cast<std::size_t>(wantedLastRecord + 1));
  preferLargePages(table.handles.data(), table.handles.capacity() * sizeof(char*));
  populateLargeBuffer(table.handles.data(), table.handles.capacity() * sizeof(char*));
  std::vector<std::string> names(static_cast<std::size_t>(wantedLastLine + 1));
  db.records = std::move(table);
  db.lineNames = std::move(names);
  db.capacity = newCapacity;
  db.lastRecord = wantedLastRecord;
  db.lastLine = wantedLastLine;
  return ErrorCode::none;
}

std::int64_t insertPosition(const Database& db, std::string_view name) {
  // The table is in name order, so the first greater name is found by bisection.
  std::int64_t low = 0;
  std::int64_t high = db.lastRecord + 1;
  while (low < high) {
    std::int64_t mid = low + (high - low) / 2;
    if (nameOrderLess(name, recordText(db, 0, mid))) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

void moveRecord(Database& db, std::int64_t source, std::int64_t target) {
  if (source == target || source < 0 || target < 0) return;
  auto& h = db.records.handles;
  auto needed = static_cast<std::size_t>(std::max(source, target)) + 1;
  if (h.size() < needed) h.resize(needed, nullptr);
  char* taken = h[static_cast<std::size_t>(source)];
  auto s = static_cast<std::size_t>(source);
  auto t = static_cast<std::size_t>(target);
  if (t < s) {
    std::memmove(&h[t + 1], &h[t], (s - t) * sizeof(char*));
  } else {
    std::memmove(&h[s], &h[s + 1], (t - s) * sizeof(char*));
  }
  h[t] = taken;
}

void removeRecord(Database& db, std::int64_t record) {
  auto& h = db.records.handles;
  auto r = static_cast<std::size_t>(record);
  if (record >= 0 && r < h.size()) {
    freeBlock(db.records, h[r]);
    h.erase(h.begin() + static_cast<std::ptrdiff_t>(r));
  }
  --db.lastRecord;
  if (h.size() > static_cast<std::size_t>(db.lastRecord + 1)) h.resize(static_cast<std::size_t>(db.lastRecord + 1));
}

std::int64_t repeatedNames(const Database& db) {
  std::int64_t repeated = 0;
  for (std::int64_t r = 1; r <= db.lastRecord; ++r) {
    if (recordText(db, 0, r) == recordText(db, 0, r - 1)) ++repeated;
  }
  return repeated;
}

bool storeInvariantsHold(const Database& db) {
  if (db.lastLine < 0 || db.lastLine > 7) return false;
  if (db.lastRecord < -1 || db.lastRecord > db.capacity) return false;
  if (db.lastLine > 0 && db.capacity < minCapacity) return false;
  for (std::int64_t r = 1; r <= db.lastRecord; ++r) {
    // Records of one name may stand side by side (a file made elsewhere); never out of order.
    if (nameOrderLess(recordText(db, 0, r), recordText(db, 0, r - 1))) return false;
  }
  for (std::size_t r = static_cast<std::size_t>(db.lastRecord + 1); r < db.records.handles.size(); ++r) {
    if (db.records.handles[r]) return false;
  }
  return true;
}
