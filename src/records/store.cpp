/*
 * Keeps each record as one packed heap block, reached through a table of pointers in which null
 * stands for a record with only empty lines. Reading walks the lengths inside a block; changing a
 * text packs a new block and frees the old one, which ends any view recordText gave into it.
 * Inserting, moving and removing touch only pointers. The table may be shorter than lastRecord +
 * 1, and records beyond its end read as empty. Writing and moving leave lastRecord alone, so
 * callers keep it in step, while removeRecord lowers it itself.
 */
#include "records/store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Packed block: for each line a varint length, then the bytes. Line count is the database's.
void appendLength(std::string& out, std::size_t n) {
  // Seven bits go into each byte, lowest first, and the top bit says that another follows: 200
  // becomes C8 01, while lengths below 128 take one byte.
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

// Leaves p on the first byte of the text, which is where lineOf goes on.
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

// The block has no end mark, so line must be one it was packed with; recordText checks this first.
std::string_view lineOf(const char* block, std::int64_t line) {
  const char* p = block;
  for (std::int64_t i = 0;; ++i) {
    std::size_t n = readLength(p);
    if (i == line) return {p, n};
    p += n;
  }
}

// The caller owns the block and releases it with std::free. Null means that all lines are empty,
// not that memory ran out, which throws.
char* packLines(const std::vector<std::string_view>& lines) {
  bool allEmpty = std::all_of(lines.begin(), lines.end(), [](std::string_view s) { return s.empty(); });
  if (allEmpty) return nullptr;
  std::string packed;
  for (auto s : lines) {
    appendLength(packed, s.size());
    packed.append(s);
  }
  char* block = static_cast<char*>(std::malloc(packed.size()));
  if (!block) throw std::bad_alloc();
  std::memcpy(block, packed.data(), packed.size());
  return block;
}

std::size_t lineCount(const Database& db) { return static_cast<std::size_t>(db.lastLine + 1); }

}  // namespace

RecordTable::RecordTable(RecordTable&& other) noexcept : handles(std::move(other.handles)) {
  // The blocks now belong to the new table; a pointer left behind would be freed twice.
  other.handles.clear();
}

RecordTable& RecordTable::operator=(RecordTable&& other) noexcept {
  // Without this test, assigning a table to itself would free the blocks it is to keep.
  if (this != &other) {
    for (char* h : handles) std::free(h);
    handles = std::move(other.handles);
    other.handles.clear();
  }
  return *this;
}

RecordTable::~RecordTable() {
  for (char* h : handles) std::free(h);
}

bool nameOrderLess(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  // An empty view may have a null pointer, which memcmp must not be given.
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares unsigned bytes
  if (c != 0) return c < 0;
  // When one name begins the other, the shorter comes first: "Ann" before "Anna".
  return a.size() < b.size();
}

std::string_view recordText(const Database& db, std::int64_t line, std::int64_t record) {
  if (record < 0 || line < 0 || line > db.lastLine) return {};
  auto index = static_cast<std::size_t>(record);
  if (index >= db.records.handles.size()) return {};
  const char* block = db.records.handles[index];
  if (!block) return {};
  return lineOf(block, line);
}

void setRecordText(Database& db, std::int64_t line, std::int64_t record, std::string_view text) {
  if (record < 0 || line < 0 || line > db.lastLine) return;
  auto index = static_cast<std::size_t>(record);
  if (index >= db.records.handles.size()) {
    // A record beyond the table reads as empty already, so it needs no slot.
    if (text.empty()) return;
    db.records.handles.resize(index + 1, nullptr);
  }
  std::vector<std::string_view> lines(lineCount(db));
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = recordText(db, static_cast<std::int64_t>(i), record);
  lines[static_cast<std::size_t>(line)] = text;
  char* fresh = packLines(lines);  // packs before the old block (which `lines` points into) goes
  std::free(db.records.handles[index]);
  db.records.handles[index] = fresh;
}

void setRecord(Database& db, std::int64_t record, const std::vector<std::string>& lines) {
  if (record < 0) return;
  std::vector<std::string_view> views(lineCount(db));
  // Lines not given stay empty, and those beyond the database's line count are ignored.
  for (std::size_t i = 0; i < views.size() && i < lines.size(); ++i) views[i] = lines[i];
  auto index = static_cast<std::size_t>(record);
  char* fresh = packLines(views);
  if (index >= db.records.handles.size()) {
    if (!fresh) return;
    db.records.handles.resize(index + 1, nullptr);
  }
  std::free(db.records.handles[index]);
  db.records.handles[index] = fresh;
}

ErrorCode allocateStore(Database& db, std::int64_t freeBytes, std::int64_t wantedLastLine,
                        std::int64_t wantedLastRecord) {
  std::int64_t perRecord = bytesPerLine * (wantedLastLine + 1);
  // floor((free - perRecord) / perRecord), exact for negative values too
  std::int64_t numerator = freeBytes - perRecord;
  std::int64_t newCapacity = numerator / perRecord;
  // Division rounds towards zero. With 100 bytes per record and 30 free, -70 / 100 gives 0, and
  // this makes it -1.
  if (numerator % perRecord != 0 && numerator < 0) --newCapacity;
  // Nothing has been changed up to here, so a refusal leaves the old database whole.
  if (newCapacity < minCapacity || wantedLastRecord + 1 > newCapacity) return ErrorCode::outOfMemory;
  db.records = RecordTable{};
  db.lineNames.assign(static_cast<std::size_t>(wantedLastLine + 1), std::string{});
  db.capacity = newCapacity;
  db.lastRecord = wantedLastRecord;
  db.lastLine = wantedLastLine;
  db.unlockPassword.clear();
  return ErrorCode::none;
}

std::int64_t insertPosition(const Database& db, std::string_view name) {
  // The table is in name order, so the first greater name is found by bisection.
  std::int64_t low = 0;
  std::int64_t high = db.lastRecord + 1;
  while (low < high) {
    std::int64_t mid = low + (high - low) / 2;
    // An equal name sends the search to the right, so a duplicate goes behind its equals: "D"
    // among B, D, F gives 2. The result may be lastRecord + 1, the place after the last record.
    if (nameOrderLess(name, recordText(db, 0, mid))) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

void moveRecord(Database& db, std::int64_t source, std::int64_t target, std::int64_t rangeEnd) {
  if (source == target || source < 0 || target < 0) return;
  auto& h = db.records.handles;
  auto needed = static_cast<std::size_t>(std::max(source, target)) + 1;
  if (h.size() < needed) h.resize(needed, nullptr);
  (void)rangeEnd;  // entries beyond the two slots never move
  char* taken = h[static_cast<std::size_t>(source)];
  auto s = static_cast<std::size_t>(source);
  auto t = static_cast<std::size_t>(target);
  // The target is the index the record has afterwards, and those between close up. In A B C D,
  // moving 3 to 1 gives A D B C, and 0 to 2 gives B C A D. The ranges overlap, hence memmove.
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
    std::free(h[r]);
    h.erase(h.begin() + static_cast<std::ptrdiff_t>(r));
  }
  // The count falls even if the record had no slot, since it was then an empty record beyond the
  // table.
  --db.lastRecord;
  if (h.size() > static_cast<std::size_t>(db.lastRecord + 1)) h.resize(static_cast<std::size_t>(db.lastRecord + 1));
}

bool storeInvariantsHold(const Database& db) {
  if (db.lastLine < 0 || db.lastLine > 7) return false;
  if (db.lastRecord < -1 || db.lastRecord > db.capacity) return false;
  if (db.lastLine > 0 && db.capacity < minCapacity) return false;
  // The order is strict, so two equal names, or two empty ones, also fail.
  for (std::int64_t r = 1; r <= db.lastRecord; ++r) {
    if (!nameOrderLess(recordText(db, 0, r - 1), recordText(db, 0, r))) return false;
  }
  for (std::size_t r = static_cast<std::size_t>(db.lastRecord + 1); r < db.records.handles.size(); ++r) {
    if (db.records.handles[r]) return false;
  }
  return true;
}
