#pragma once
#include "core/layer.h"

// The journal of the changes made since a database was loaded or last saved, so that a run
// that ends without a save (a signal, a crash, a power cut) loses no completed change.
//
// A journal is a head and entries, each on a line of its own:
//   TAG LENGTH CHECKSUM PAYLOAD \n
// TAG one letter, LENGTH the payload's bytes in decimal, CHECKSUM its CRC-32 in 8 hex digits.
// The payload is fields, each "LENGTH:BYTES". A torn or damaged line ends the journal: what
// stands before it is replayed, nothing after it.
//   H  head: "KARVENTO-JOURNAL 1", "file" or "new", device, inode, size, modification time (ns)
//      of the file it began from, lastLine, lastRecord, the password, the line names
//   P  a record placed or changed: source, target, lastRecord, its texts (after the change)
//   R  a record removed: its index
//   L  the line names and password renamed: the password, the names
//   U  no fields: a sync of the journal failed before, so entries may be missing before it
// Records are named by index: a journal is replayed only onto the file it began from. The
// password and the record texts are stored shifted by the password's length (wrapping), as the
// file shifts them, so a protected database's journal is no easier to read than its file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/file_lock.h"

struct Database;

// The head of a journal for db: begun from the file of `base` (size -1: a new database).
std::string journalHead(const Database& db, const FileIdentity& base);
// Record `target` as it stands now, placed there from `source` (equal for a line changed in
// place; lastRecord + 1 before the change for a new record).
std::string journalPlacement(const Database& db, std::int64_t source, std::int64_t target);
std::string journalRemoval(std::int64_t record);
std::string journalLineNames(const Database& db);
std::string journalIncomplete();

// The largest journal that a database whose store may take freeBytes can have: its entries are
// held in memory beside the store while they are replayed, so a larger one could not have
// come back at all. A larger file is damaged, and not read.
std::int64_t journalLimit(std::int64_t freeBytes);

struct JournalEntry {
  char tag = 0;
  std::vector<std::string> fields;
  std::size_t end = 0;  // offset just after its line
};

struct ReadJournal {
  bool headRead = false;
  bool newDatabase = false;
  FileIdentity base;
  std::int64_t lastLine = 0;
  std::int64_t lastRecord = -1;
  std::string password;  // in the clear
  std::vector<std::string> lineNames;
  std::size_t headEnd = 0;
  std::vector<JournalEntry> entries;
  bool damaged = false;     // something after the last whole entry
  bool incomplete = false;  // it holds a U entry
  std::size_t end = 0;      // offset just after the last whole entry (the head at least)
};

// Splits a journal into its whole entries as its pieces come, as far as they are sound: the
// pieces after the first that is not need not be read.
class JournalReader {
 public:
  // false once what was added is damaged: nothing later counts.
  bool add(std::string_view piece);
  // The journal as far as it was sound, from the bytes added.
  ReadJournal finish();
  // What was added.
  const std::string& bytes() const { return bytes_; }
  // The same, taken away: after finish, whose journal holds copies of what it needs.
  std::string takeBytes() { return std::move(bytes_); }

 private:
  std::string bytes_;
  ReadJournal journal_;
  bool stopped_ = false;
  bool parse(bool atEnd);
};

// The same for a journal whole.
ReadJournal readJournal(std::string_view bytes);

struct ReplayResult {
  std::size_t applied = 0;
  std::size_t end = 0;   // offset just after the last entry applied (the head at least)
  bool damaged = false;  // the journal was damaged or an entry did not fit the database
  bool incomplete = false;  // a U entry was met: changes may be missing
  bool stopped = false;     // `stop` said so: db is part way, the journal wants a replay anew
};

// Asked now and then during a long replay or rescue: true ends it at once.
using StopAsked = std::function<bool()>;

// The entries onto db, which must be the database the journal began from (the identity of its
// file checked by the caller); stops at the first that does not fit it. db counts as changed
// when anything was applied.
ReplayResult replayJournal(const ReadJournal& journal, Database& db, const StopAsked& stop = {});

// The records the journal placed or changed and did not remove later, in a database of their
// own with the journal's line names and password: what can be kept of a journal whose file
// changed meanwhile, and the whole of a new database's. outOfMemory when it does not fit. Takes
// time in proportion to the entries (and their logarithm), not to the records.
// A stop asked for is noFileOpen, out untouched.
ErrorCode rescuedDatabase(const ReadJournal& journal, std::int64_t freeBytes, Database& out, bool& damaged,
                          const StopAsked& stop = {});
