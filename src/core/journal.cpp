/*
 * Writes changes to a database as checksummed lines of text, and reads such lines back to bring
 * the changes again. The writers gather fields in a Payload and frame them; the reader goes the
 * other way, from readEntry through splitFields to the entry list of a ReadJournal. That list is
 * then either replayed onto the database it began from or, without that database, turned into a
 * new one holding just the records it carries. Both walk the entries in order and check each
 * against the record count, line count and password left by those before it, so entries can't be
 * skipped or reordered.
 */
#include "core/journal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>

#include "core/field_limits.h"
#include "core/name_order.h"
#include "core/record_places.h"
#include "core/store.h"

namespace {

constexpr std::string_view magic = "KARVENTO-JOURNAL 1";

// The common reflected CRC-32, a byte at a time through a table built on the first call. The usual
// check holds: "123456789" gives cbf43926, and no bytes at all give 0.
std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Wrapping, unlike the file's shift: every text can be journalled, and it comes back exactly.
std::string shifted(std::string_view text, int amount) {
  std::string out(text);
  // With an amount of 3, the byte 0xFE becomes 0x01, and -3 brings 0xFE back. The length never
  // changes.
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) + amount);
  return out;
}

// Since shifting keeps the length, the shifted password gives the same amount as the clear one: a
// reader can undo it from the stored field alone. An empty password means no shift.
int shiftOf(std::string_view password) { return static_cast<int>(password.size()); }

// Each field carries its length, so its bytes may hold colons, blanks or newlines without being
// escaped. Adding "Ulm" and then -1 gives "3:Ulm2:-1".
struct Payload {
  std::string bytes;
  void add(std::string_view field) {
    bytes += std::to_string(field.size());
    bytes += ':';
    bytes += field;
  }
  void add(std::int64_t number) { add(std::to_string(number)); }
};

// The length and checksum cover the payload alone, not the tag. Removing record 0 has the payload
// "1:0", so its line starts with "R3 ", then come the eight hex digits, a blank, the payload and
// the newline.
std::string framed(char tag, const Payload& p) {
  char sum[9];
  std::snprintf(sum, sizeof sum, "%08x", crc32(p.bytes));
  std::string line(1, tag);
  line += std::to_string(p.bytes.size());
  line += ' ';
  line += sum;
  line += ' ';
  line += p.bytes;
  line += '\n';
  return line;
}

// The whole text must be the number: from_chars stops at the first foreign character, so "12x" is
// caught by the comparison of `end`. A minus is taken, while a plus, a leading blank or an
// overflow fails.
bool parseNumber(std::string_view text, std::int64_t& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

bool parseUnsigned(std::string_view text, std::uint64_t& out, int base = 10) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

// Takes "LENGTH:BYTES" off the front until nothing is left; no bytes are zero fields, and sound.
// On failure the fields split so far stay in `fields`, so the caller must drop them.
bool splitFields(std::string_view payload, std::vector<std::string>& fields) {
  while (!payload.empty()) {
    std::size_t colon = payload.find(':');
    std::uint64_t length = 0;
    // No colon at all (npos) is beyond the limit too.
    if (colon > 10 || !parseUnsigned(payload.substr(0, colon), length)) return false;
    payload.remove_prefix(colon + 1);
    if (length > payload.size()) return false;
    fields.emplace_back(payload.substr(0, length));
    payload.remove_prefix(length);
  }
  return true;
}

// The difference between partial and unsound decides whether JournalReader waits for another piece
// or stops for good.
enum class Line { whole, partial, unsound };

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One framed line from `at`: whole and sound, cut short by the end of the bytes (more may
// come), or unsound.
Line readEntry(std::string_view bytes, std::size_t at, JournalEntry& e) {
  std::string_view rest = bytes.substr(at);
  if (rest.empty()) return Line::partial;
  e.tag = rest[0];
  if (std::string_view("HPRLU").find(e.tag) == std::string_view::npos) return Line::unsound;
  std::size_t blank = rest.find(' ');
  std::uint64_t length = 0;
  // A tag and at most ten digits may still grow into a sound line. A lone tag counts too, as
  // allDigits holds for no characters.
  if (blank == std::string_view::npos) return rest.size() <= 11 && allDigits(rest.substr(1)) ? Line::partial : Line::unsound;
  if (blank > 11 || !parseUnsigned(rest.substr(1, blank - 1), length)) return Line::unsound;
  rest.remove_prefix(blank + 1);
  std::uint64_t sum = 0;
  if (rest.size() < 9) return Line::partial;
  if (rest[8] != ' ' || !parseUnsigned(rest.substr(0, 8), sum, 16)) return Line::unsound;
  rest.remove_prefix(9);
  // Equal is still partial, because the newline after the payload must have come as well. This
  // also keeps rest[length] within the bytes.
  if (length >= rest.size()) return Line::partial;
  if (rest[length] != '\n') return Line::unsound;
  std::string_view payload = rest.substr(0, length);
  if (crc32(payload) != sum) return Line::unsound;
  // The parser reuses one entry and moves it into its list, so the fields must be emptied before
  // new ones are appended.
  e.fields.clear();
  if (!splitFields(payload, e.fields)) return Line::unsound;
  // An offset rather than a pointer, because the reader's buffer can move as it grows. `payload`
  // is a view into `bytes`, so the difference is its place there.
  e.end = static_cast<std::size_t>(payload.data() - bytes.data()) + length + 1;
  return Line::whole;
}

bool readHead(const JournalEntry& e, ReadJournal& j) {
  const auto& f = e.fields;
  if (e.tag != 'H' || f.size() < 9 || f[0] != magic || (f[1] != "file" && f[1] != "new")) return false;
  j.newDatabase = f[1] == "new";
  std::int64_t size = 0;
  std::int64_t modified = 0;
  if (!parseUnsigned(f[2], j.base.device) || !parseUnsigned(f[3], j.base.inode) || !parseNumber(f[4], size) ||
      !parseNumber(f[5], modified) || !parseNumber(f[6], j.lastLine) || !parseNumber(f[7], j.lastRecord)) {
    return false;
  }
  j.base.size = size;
  j.base.modifiedNs = modified;
  // No store holds more records than a quarter of the numbers: counting on from it never overflows.
  if (j.lastLine < minLinesPerRecord - 1 || j.lastLine > maxLinesPerRecord - 1 || j.lastRecord < -1 ||
      j.lastRecord > (INT64_MAX >> 2)) {
    return false;
  }
  // Nine fixed fields and lastLine + 1 names: with lastLine 1, eleven fields. The range check
  // above must come first, as it keeps this sum small and positive.
  if (f.size() != static_cast<std::size_t>(10 + j.lastLine)) return false;
  j.password = shifted(f[8], -shiftOf(f[8]));
  j.lineNames.assign(f.begin() + 9, f.end());
  return true;
}

// What the entries did to the records' places, without their texts: the checks both replays share.
struct Counts {
  std::int64_t lastLine = 0;
  std::int64_t lastRecord = -1;
  // The highest record index a placement may reach: the store's own in a replay, no bound in a
  // rescue, where allocateStore judges the size at the end.
  std::int64_t capacity = 0;
  std::string password;
};

// A P entry decoded: lastRecord is the value after the change, and the texts are in the clear.
struct Placement {
  std::int64_t source = 0;
  std::int64_t target = 0;
  std::int64_t lastRecord = 0;
  std::vector<std::string> texts;
};

bool readPlacement(const JournalEntry& e, const Counts& c, Placement& p) {
  const auto& f = e.fields;
  if (f.size() != static_cast<std::size_t>(4 + c.lastLine)) return false;
  if (!parseNumber(f[0], p.source) || !parseNumber(f[1], p.target) || !parseNumber(f[2], p.lastRecord)) return false;
  // The entry doesn't say whether the record is new; its lastRecord does. With lastRecord 2
  // before, a 3 means a new record, whose source must be 3, and a 2 means an existing one from 0
  // to 2. Other values are out of step with the entries before.
  const bool added = p.lastRecord == c.lastRecord + 1;
  if (!added && p.lastRecord != c.lastRecord) return false;
  if (p.lastRecord > c.capacity) return false;
  if (added ? p.source != p.lastRecord : (p.source < 0 || p.source > c.lastRecord)) return false;
  if (p.target < 0 || p.target > p.lastRecord) return false;
  p.texts.clear();
  for (std::size_t i = 3; i < f.size(); ++i) {
    // The password in force at this entry, which an earlier L entry may have changed.
    p.texts.push_back(shifted(f[i], -shiftOf(c.password)));
  }
  return true;
}

bool readRemoval(const JournalEntry& e, const Counts& c, std::int64_t& record) {
  return e.fields.size() == 1 && parseNumber(e.fields[0], record) && record >= 0 && record <= c.lastRecord;
}

// `password` may be c.password itself, as in the rescue. Nothing is written before the field count
// has been checked, so a refused entry leaves both outputs as they were.
bool readLineNames(const JournalEntry& e, const Counts& c, std::string& password, std::vector<std::string>& names) {
  const auto& f = e.fields;
  if (f.size() != static_cast<std::size_t>(2 + c.lastLine)) return false;
  password = shifted(f[0], -shiftOf(f[0]));
  names.assign(f.begin() + 1, f.end());
  return true;
}

// Whether the placement leaves the record between its new neighbours in name order: a journal
// that says otherwise was not written from this database.
bool keepsNameOrder(const Database& db, const Placement& p) {
  // Indexes as they are before the move, so this must run before db is touched. Moving down the
  // list from 1 to 4, the record now at 4 slides to 3 and becomes the one before; moving up from 4
  // to 1, the record now at 1 becomes the one after. The record's own old text is never compared,
  // and equal names pass.
  std::int64_t before = p.target - 1;
  std::int64_t after = p.target + 1;
  if (p.source > p.target) after = p.target;
  if (p.source < p.target) before = p.target;
  const std::string_view name = p.texts[0];
  if (before >= 0 && before <= db.lastRecord && nameOrderLess(name, recordText(db, 0, before))) return false;
  return !(after >= 0 && after <= db.lastRecord && nameOrderLess(recordText(db, 0, after), name));
}

}  // namespace

std::string journalHead(const Database& db, const FileIdentity& base) {
  Payload p;
  p.add(magic);
  p.add(base.size < 0 ? "new" : "file");
  // As text, because add for numbers is signed and would turn a value above INT64_MAX negative,
  // which parseUnsigned refuses.
  p.add(std::to_string(base.device));
  p.add(std::to_string(base.inode));
  p.add(base.size);
  p.add(base.modifiedNs);
  p.add(db.lastLine);
  p.add(db.lastRecord);
  p.add(shifted(db.password, shiftOf(db.password)));
  for (std::int64_t i = 0; i <= db.lastLine; ++i) {
    // A name not set is written as an empty field, since readHead wants exactly lastLine + 1 of
    // them.
    p.add(static_cast<std::size_t>(i) < db.lineNames.size() ? db.lineNames[static_cast<std::size_t>(i)] : "");
  }
  return framed('H', p);
}

// Call it once the record is written, moved and counted: the texts are read from `target`, and
// lastRecord must already include a new record for readPlacement to know it as one.
std::string journalPlacement(const Database& db, std::int64_t source, std::int64_t target) {
  Payload p;
  p.add(source);
  p.add(target);
  p.add(db.lastRecord);
  std::string_view lines[maxLinesPerRecord];
  recordLines(db, target, lines);
  for (std::int64_t i = 0; i <= db.lastLine; ++i) p.add(shifted(lines[i], shiftOf(db.password)));
  return framed('P', p);
}

std::string journalRemoval(std::int64_t record) {
  Payload p;
  p.add(record);
  return framed('R', p);
}

// The empty payload has length 0 and checksum 0, so the line is "U0 00000000 " and a newline.
std::string journalIncomplete() { return framed('U', Payload{}); }

// At least 1 MiB, however little the store may take.
std::int64_t journalLimit(std::int64_t freeBytes) { return std::max<std::int64_t>(freeBytes, std::int64_t{1} << 20); }

std::string journalLineNames(const Database& db) {
  Payload p;
  p.add(shifted(db.password, shiftOf(db.password)));
  for (std::int64_t i = 0; i <= db.lastLine; ++i) {
    p.add(static_cast<std::size_t>(i) < db.lineNames.size() ? db.lineNames[static_cast<std::size_t>(i)] : "");
  }
  return framed('L', p);
}

bool JournalReader::add(std::string_view piece) {
  if (stopped_) return false;
  bytes_ += piece;
  return parse(false);
}

// Goes on from j.end, so a line cut off between pieces is read again from its tag when more comes.
// With atEnd nothing more can come, and a partial line is damage.
bool JournalReader::parse(bool atEnd) {
  ReadJournal& j = journal_;
  JournalEntry e;
  if (!j.headRead) {
    const Line line = readEntry(bytes_, 0, e);
    if (line == Line::partial && !atEnd) return true;
    if (line != Line::whole || !readHead(e, j)) {
      // No bytes at all are not damage here, but headRead stays false, which replay and rescue
      // both treat as damaged.
      j.damaged = !bytes_.empty();
      stopped_ = true;
      return false;
    }
    j.headRead = true;
    j.headEnd = e.end;
    j.end = e.end;
  }
  while (j.end < bytes_.size()) {
    const Line line = readEntry(bytes_, j.end, e);
    if (line == Line::partial && !atEnd) return true;
    if (line != Line::whole || e.tag == 'H') {
      j.damaged = true;
      stopped_ = true;
      return false;
    }
    j.incomplete = j.incomplete || e.tag == 'U';
    j.end = e.end;
    j.entries.push_back(std::move(e));
  }
  return true;
}

// For one call only: the journal is moved out, and stopped_ makes any later add return false.
ReadJournal JournalReader::finish() {
  if (!stopped_) parse(true);
  stopped_ = true;
  return std::move(journal_);
}

ReadJournal readJournal(std::string_view bytes) {
  JournalReader reader;
  reader.add(bytes);
  return reader.finish();
}

namespace {

// Whether to end a long pass now: asked once every few thousand entries.
bool stopNow(const StopAsked& stop, std::size_t entry) { return stop && entry % 4096 == 4095 && stop(); }

}  // namespace

ReplayResult replayJournal(const ReadJournal& journal, Database& db, const StopAsked& stop) {
  ReplayResult r;
  r.end = journal.headEnd;
  r.damaged = journal.damaged;
  if (!journal.headRead || journal.lastLine != db.lastLine || journal.lastRecord != db.lastRecord) {
    r.damaged = true;
    return r;
  }
  Placement p;
  for (std::size_t i = 0; i < journal.entries.size(); ++i) {
    const JournalEntry& e = journal.entries[i];
    if (stopNow(stop, i)) {
      r.stopped = true;
      break;
    }
    // Taken anew for every entry, since the one before may have changed the count or the password.
    Counts c{db.lastLine, db.lastRecord, db.capacity, db.password};
    std::int64_t record = 0;
    std::string password;
    std::vector<std::string> names;
    if (e.tag == 'U') {
      r.incomplete = true;
      r.end = e.end;
      continue;
    }
    if (e.tag == 'P' && readPlacement(e, c, p) && keepsNameOrder(db, p)) {
      std::string_view lines[maxLinesPerRecord];
      for (std::size_t i = 0; i < p.texts.size(); ++i) lines[i] = p.texts[i];
      // The texts go into the source slot first, which for a new record is the one just past the
      // last, and the move then brings them into name order. lastRecord is set after that.
      setRecordLines(db, p.source, lines);
      moveRecord(db, p.source, p.target);
      db.lastRecord = p.lastRecord;
    } else if (e.tag == 'R' && readRemoval(e, c, record)) {
      removeRecord(db, record);
    } else if (e.tag == 'L' && readLineNames(e, c, password, names)) {
      db.password = password;
      db.lineNames = names;
    } else {
      r.damaged = true;
      // The entries after this one name records by index and would hit the wrong ones.
      break;
    }
    ++r.applied;
    r.end = e.end;
  }
  if (r.applied > 0) db.dirty = true;
  return r;
}

ErrorCode rescuedDatabase(const ReadJournal& journal, std::int64_t freeBytes, Database& out, bool& damaged,
                          const StopAsked& stop) {
  damaged = journal.damaged || !journal.headRead;
  if (!journal.headRead) return ErrorCode::damagedFile;
  // The records of the file the journal began from stand among the known ones, unknown; only
  // their places count.
  RecordPlaces places(journal.lastRecord + 1);
  std::vector<std::vector<std::string>> texts;
  Counts c{journal.lastLine, journal.lastRecord, INT64_MAX, journal.password};
  std::vector<std::string> names = journal.lineNames;
  Placement p;
  for (std::size_t i = 0; i < journal.entries.size(); ++i) {
    const JournalEntry& e = journal.entries[i];
    if (stopNow(stop, i)) return ErrorCode::noFileOpen;
    std::int64_t record = 0;
    if (e.tag == 'P' && readPlacement(e, c, p)) {
      // A new record is one more at the end, moved from there: nothing stood in its place.
      if (p.lastRecord == c.lastRecord) places.remove(p.source);
      // The place holds an index into `texts`. A record changed twice gets a new index each time,
      // and its older texts stay behind unused.
      places.insert(p.target, static_cast<std::int64_t>(texts.size()));
      texts.push_back(std::move(p.texts));
      p.texts = {};
      c.lastRecord = p.lastRecord;
    } else if (e.tag == 'R' && readRemoval(e, c, record)) {
      places.remove(record);
      --c.lastRecord;
    } else if ((e.tag == 'L' && readLineNames(e, c, c.password, names)) || e.tag == 'U') {
    } else {
      damaged = true;
      break;
    }
  }
  std::vector<std::int64_t> known = places.known();
  // Name order is not checked while the entries are walked, so it is made here; records of the
  // same name keep their order in `known`.
  std::stable_sort(known.begin(), known.end(), [&](std::int64_t a, std::int64_t b) {
    return nameOrderLess(texts[static_cast<std::size_t>(a)][0], texts[static_cast<std::size_t>(b)][0]);
  });
  // Built apart from `out`, which is replaced only once everything has succeeded. With no known
  // records lastRecord is -1, an empty database.
  Database fresh;
  const auto lastRecord = static_cast<std::int64_t>(known.size()) - 1;
  if (ErrorCode err = allocateStore(fresh, freeBytes, journal.lastLine, lastRecord); err != ErrorCode::none) {
    return err;
  }
  fresh.lineNames = names;
  fresh.password = c.password;
  for (std::size_t i = 0; i < known.size(); ++i) {
    setRecord(fresh, static_cast<std::int64_t>(i), texts[static_cast<std::size_t>(known[i])]);
  }
  fresh.dirty = true;
  out = std::move(fresh);
  return ErrorCode::none;
}
