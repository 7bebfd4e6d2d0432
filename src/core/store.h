#pragma once
#include "core/layer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/name_order.h"
#include "platform/errors.h"

struct DiskAndPrinter;

constexpr std::int64_t bytesPerLine = 16;
constexpr std::int64_t minCapacity = 20;

// The record table holds only the records there are: one 8-byte handle per record, so that
// placing or removing a record moves handles, never texts. A handle owns one packed block with
// the texts of all lines; an all-empty record has no block. The blocks of a load share one
// arena (no allocation and no allocator overhead per record); blocks made later are allocated
// one by one, and a block of the arena that is replaced stays there until the table goes.
// A load's arena is the file's own buffer: each record is packed where its lines stood.
struct RecordTable {
  std::vector<char*> handles;
  char* arena = nullptr;
  std::size_t arenaSize = 0;
  std::size_t arenaUsed = 0;
  std::unique_ptr<std::string> fileBytes;  // the arena, when it is a file's buffer
  RecordTable() = default;
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;
  RecordTable(RecordTable&& other) noexcept;
  RecordTable& operator=(RecordTable&& other) noexcept;
  ~RecordTable();
};

struct Database {
  std::vector<std::string> lineNames;
  RecordTable records;
  std::int64_t lastRecord = -1;
  std::int64_t lastLine = 0;
  std::int64_t capacity = 0;
  bool dirty = false;
  std::string password;
  // The name last typed in the file dialog to load, save or delete, or given on the command
  // line, with ".kvt" (even a mask, from a deletion): the dialog's next start text.
  std::string filePath;
  // The file the database was last loaded from or saved to; "" for a new database.
  std::string savedPath;
};

// The text of a line of a record; "" for slots without a record.
std::string_view recordText(const Database& db, std::int64_t line, std::int64_t record);
// The name of the record that a handle of db's table holds ("" for none).
std::string_view nameOfHandle(const Database& db, const char* handle);
void setRecordText(Database& db, std::int64_t line, std::int64_t record, std::string_view text);
// All lines of a record at once (loading fills records this way).
void setRecord(Database& db, std::int64_t record, const std::vector<std::string>& lines);
// The same from lastLine + 1 texts.
void setRecordLines(Database& db, std::int64_t record, const std::string_view* lines);
// Room for `bytes` of packed texts that the next records set take before any allocation of
// their own. A line takes its length and one byte (two from 128 characters on), so a file's
// size is always room enough for the records it holds.
void reserveTexts(Database& db, std::size_t bytes);
// The file's buffer becomes the arena, for packRecordInPlace; the table must have none yet.
void adoptFileBytes(Database& db, std::unique_ptr<std::string> bytes);
// The next record of a load, whose lines (inside the adopted buffer, in file order) with their
// line ends take the bytes up to `end`: packed into those same bytes, every code raised by
// shift. A block needs no more room than the lines and their ends (a length takes one byte
// below 128 characters, two below 16384); a longer one is allocated apart. false, when a code
// would leave 0..255; the record's bytes are then spent.
// `name` gets where the record's first line now stands.
bool packRecordInPlace(Database& db, std::int64_t record, const std::string_view* lines, const char* end, int shift,
                       std::string_view& name);
// Adds amount to every code of a record's texts, in place (the shift of a protected file);
// false, with the texts as they were, when a code would leave 0..255.
bool addToCodes(Database& db, std::int64_t record, int amount);
// Asks for the blocks of records [from, from + count) ahead of reading them, so that a pass over
// every record need not wait on memory once per record. Loads, not prefetches: blocks out of
// the file's order lie on pages whose addresses the processor has not at hand, and there a
// prefetch is dropped. Asked for together, since a load waits on memory beside the others
// only while they are close in the program.
inline void prefetchRecords(const Database& db, std::int64_t from, std::int64_t count) {
  const auto& handles = db.records.handles;
  const auto end = static_cast<std::int64_t>(handles.size());
  for (std::int64_t r = std::max<std::int64_t>(from, 0); r < from + count && r < end; ++r) {
    if (const char* block = handles[static_cast<std::size_t>(r)]; block != nullptr) {
      [[maybe_unused]] const char first = *static_cast<const volatile char*>(block);
    }
  }
}
// The texts of every line of a record at once (lastLine + 1 of them), "" for no record.
void recordLines(const Database& db, std::int64_t record, std::string_view* lines);
// The first record from `from` on whose line begins with prefix; lastRecord + 1 when none does.
std::int64_t firstWithPrefix(const Database& db, std::int64_t line, std::string_view prefix, std::int64_t from);

// Sizes the store from the free memory; 7 when it does not fit, leaving the database as it was.
ErrorCode allocateStore(Database& db, std::int64_t freeBytes, std::int64_t wantedLastLine,
                        std::int64_t wantedLastRecord);
std::int64_t insertPosition(const Database& db, std::string_view name);
void moveRecord(Database& db, std::int64_t source, std::int64_t target);
void removeRecord(Database& db, std::int64_t record);

// Order, empty tail, bounds; for tests and fuzzing. Records of one name may stand side by side:
// a file made elsewhere can hold them, and loading keeps them all.
bool storeInvariantsHold(const Database& db);
// How many records have the name of the record before them: 0 unless a file brought some.
std::int64_t repeatedNames(const Database& db);
