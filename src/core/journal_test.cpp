#include "core/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/store.h"
#include "test_database.h"

namespace {

// Its size is not negative, so journalHead marks the journal as begun from a file.
const FileIdentity someFile{7, 42, 1234, 99};

// A session on a database, each step journalled as the screens journal it; `states` holds the
// records after the head and after every entry.
struct Session {
  Database db;
  std::string journal;
  // states[0] belongs to the head and states[n] to the first n entries, so ReplayResult::applied
  // serves directly as an index.
  std::vector<RecordTexts> states;

  explicit Session(Database start, const FileIdentity& base = someFile) : db(std::move(start)) {
    // The head must be written before any change, because replay compares its counts with the
    // starting database.
    journal = journalHead(db, base);
    states.push_back(recordsOf(db));
  }
  void note(const std::string& entry) {
    journal += entry;
    states.push_back(recordsOf(db));
  }
  // A new record as entry makes it: named in the empty slot, put in name order.
  void enter(const std::vector<std::string>& texts) {
    // The slot after the last record. lastRecord is raised only after the move, but before
    // journalling, since the entry has to carry the new value.
    const std::int64_t source = db.lastRecord + 1;
    const std::int64_t target = insertPosition(db, texts[0]);
    setRecord(db, source, texts);
    moveRecord(db, source, target);
    ++db.lastRecord;
    note(journalPlacement(db, source, target));
  }
  void rename(std::int64_t record, const std::string& name) {
    // Looked up while the record still has its old name, so that the search runs over records in
    // order.
    std::int64_t target = insertPosition(db, name);
    setRecordText(db, 0, record, name);
    // The record itself leaves a gap below the target. In script() Berg stands at 1 of five
    // records and Zeh would go to 5, so it ends at 4.
    if (record < target) --target;
    moveRecord(db, record, target);
    note(journalPlacement(db, record, target));
  }
  void changeLine(std::int64_t record, std::int64_t line, const std::string& text) {
    setRecordText(db, line, record, text);
    // Source and target are the same for a change in place; the entry still carries all lines of
    // the record.
    note(journalPlacement(db, record, record));
  }
  void remove(std::int64_t record) {
    removeRecord(db, record);
    note(journalRemoval(record));
  }
};

Database base(const std::string& password = "") {
  return makeDatabase({"Name", "Ort"}, {{"Berg", "Bonn"}, {"Meier", "Köln"}, {"Zander", "Ulm"}}, password);
}

void script(Session& s) {
  // Seven entries: new records at the front and in the middle, a changed line, a rename that
  // moves, and removals at both kinds of place. Record numbers below refer to the state after the
  // steps before them.
  s.enter({"Adler", "Aachen"});
  s.enter({"Noll", "Nürnberg"});
  s.changeLine(0, 1, "Augsburg");
  s.rename(1, "Zeh");  // Berg moves to the end
  s.remove(2);
  s.enter({"Meier", "zweiter"});  // a name that exists: entry refuses it, a foreign file may hold it
  s.remove(0);
}

TEST(Journal, ReplayGivesTheSessionsRecordsAndCountsAsChanged) {
  // Once without a shift and once with a shift of 6.
  for (const std::string password : {"", "geheim"}) {
    Session s(base(password));
    script(s);
    Database loaded = base(password);
    const ReadJournal read = readJournal(s.journal);
    ASSERT_TRUE(read.headRead);
    EXPECT_FALSE(read.damaged);
    const ReplayResult r = replayJournal(read, loaded);
    EXPECT_EQ(r.applied, s.states.size() - 1);
    EXPECT_FALSE(r.damaged);
    EXPECT_EQ(r.end, s.journal.size());
    EXPECT_EQ(recordsOf(loaded), s.states.back()) << password;
    EXPECT_EQ(loaded.lastRecord, s.db.lastRecord);
    EXPECT_TRUE(loaded.dirty);
    EXPECT_TRUE(storeInvariantsHold(loaded));
  }
}

TEST(Journal, ProtectedTextsAreStoredShifted) {
  Session s(base("abc"));
  s.enter({"Geheimnis", "Tresor"});
  EXPECT_EQ(s.journal.find("Geheimnis"), std::string::npos);
  EXPECT_EQ(s.journal.find("Tresor"), std::string::npos);
  EXPECT_EQ(s.journal.find("abc"), std::string::npos);
  // Codes near the top wrap round and come back.
  s.enter({"\xfe\xfd", "\xff"});
  Database loaded = base("abc");
  replayJournal(readJournal(s.journal), loaded);
  EXPECT_EQ(recordsOf(loaded), s.states.back());
}

TEST(Journal, CutAnywhereReplaysEveryWholeEntryBeforeTheCut) {
  Session s(base());
  script(s);
  const ReadJournal whole = readJournal(s.journal);
  std::vector<std::size_t> boundaries{whole.headEnd};
  for (const JournalEntry& e : whole.entries) boundaries.push_back(e.end);
  for (std::size_t cut = 0; cut <= s.journal.size(); ++cut) {
    std::string bytes = s.journal.substr(0, cut);
    // Each cut is tried as it is and with a broken line added. After "P3 " the ninth byte of that
    // line is its newline and not the blank that must follow a checksum, so it is refused.
    for (std::string damaged : {bytes, bytes + "P3 0000 xyz\n"}) {
      Database loaded = base();
      const ReadJournal read = readJournal(damaged);
      const ReplayResult r = replayJournal(read, loaded);
      ASSERT_LE(r.applied, s.states.size() - 1);
      EXPECT_EQ(recordsOf(loaded), s.states[r.applied]) << cut;
      EXPECT_TRUE(storeInvariantsHold(loaded));
      // Only whole entries count, and none of them is lost.
      const bool atBoundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
      EXPECT_EQ(r.damaged, !atBoundary || damaged.size() != bytes.size()) << cut;
      if (read.headRead) {
        EXPECT_LE(r.end, cut);
      }
    }
  }
}

TEST(Journal, AByteChangedStopsTheReplayThere) {
  Session s(base());
  script(s);
  // entries[1] is the second entry, so its end is where the third line begins. The two entries
  // before the change must still be applied.
  const std::size_t third = readJournal(s.journal).entries[1].end + 5;
  std::string bytes = s.journal;
  bytes[third] = static_cast<char>(bytes[third] ^ 0x20);
  Database loaded = base();
  const ReplayResult r = replayJournal(readJournal(bytes), loaded);
  EXPECT_TRUE(r.damaged);
  EXPECT_EQ(r.applied, 2u);
  EXPECT_EQ(recordsOf(loaded), s.states[2]);
}

TEST(Journal, AnEntryThatDoesNotFitTheDatabaseStopsTheReplay) {
  Session s(base());
  s.remove(2);
  // This line is whole and its checksum matches; it fails because only records 0 and 1 are left.
  // The removal after it would fit, but must not be reached.
  s.journal += journalRemoval(5);  // no such record
  s.journal += journalRemoval(0);
  Database loaded = base();
  const ReplayResult r = replayJournal(readJournal(s.journal), loaded);
  EXPECT_TRUE(r.damaged);
  EXPECT_EQ(r.applied, 1u);
  EXPECT_EQ(loaded.lastRecord, 1);
  // A record placed out of name order was not journalled from this database.
  Database disordered = base();
  // Zzz is put before Berg. The head comes from an ordinary base(), so the counts agree and only
  // the check of the name order can refuse the entry.
  setRecord(disordered, 3, {"Zzz", ""});
  moveRecord(disordered, 3, 0);
  ++disordered.lastRecord;
  const std::string misplaced = journalHead(base(), someFile) + journalPlacement(disordered, 3, 0);
  Database loaded2 = base();
  EXPECT_EQ(replayJournal(readJournal(misplaced), loaded2).applied, 0u);
  EXPECT_TRUE(storeInvariantsHold(loaded2));
  // Nor onto another database than the one it began from.
  Database other = makeDatabase({"Name", "Ort"}, {{"Einer", "allein"}});
  EXPECT_EQ(replayJournal(readJournal(s.journal), other).applied, 0u);
  EXPECT_FALSE(other.dirty);
}

TEST(Journal, RescueKeepsTheRecordsTheJournalPlacedAndDidNotRemove) {
  Session s(base("pw"));
  script(s);  // of its own: Adler and Noll, both removed later, Berg renamed Zeh, the second Meier
  const ReadJournal read = readJournal(s.journal);
  Database rescued;
  // Starts as true, so the check below shows that the call has set it.
  bool damaged = true;
  ASSERT_EQ(rescuedDatabase(read, 10'000'000, rescued, damaged), ErrorCode::none);
  EXPECT_FALSE(damaged);
  // Meier from Köln and Zander are missing because no entry ever carried their texts. Zeh keeps
  // Bonn, as a rename journals the whole record.
  EXPECT_EQ(recordsOf(rescued), (RecordTexts{{"Meier", "zweiter"}, {"Zeh", "Bonn"}}));
  EXPECT_EQ(rescued.password, "pw");
  EXPECT_EQ(rescued.lineNames, (std::vector<std::string>{"Name", "Ort"}));
  EXPECT_TRUE(rescued.dirty);
}

TEST(Journal, ANewDatabaseIsRescuedWhole) {
  Database fresh;
  ASSERT_EQ(allocateStore(fresh, 1'000'000, 2, -1), ErrorCode::none);
  // The default identity makes journalHead write "new". At this point the names and the password
  // are still empty, so the head holds three empty names.
  Session s(std::move(fresh), FileIdentity{});
  s.db.lineNames = {"A", "B", "C"};
  s.db.password = "x";
  // Has to precede the records, whose texts are shifted by the new password x. Added without
  // note(), so states gets no element for it; only the last state is compared here.
  s.journal += journalLineNames(s.db);
  s.enter({"b", "1", "2"});
  s.enter({"a", "3", "4"});
  // Record 1 is b by now, since a was put in front of it.
  s.changeLine(1, 2, "neu");
  const ReadJournal read = readJournal(s.journal);
  EXPECT_TRUE(read.newDatabase);
  Database rescued;
  bool damaged = true;
  ASSERT_EQ(rescuedDatabase(read, 1'000'000, rescued, damaged), ErrorCode::none);
  EXPECT_EQ(recordsOf(rescued), s.states.back());
  EXPECT_EQ(rescued.lineNames, s.db.lineNames);
  EXPECT_EQ(rescued.password, "x");
}

// However long the typing, the rescue keeps exactly the records it placed or changed and did
// not remove later: here those whose second line was written then ("neu ..."), among records
// of the file ("alt").
TEST(Journal, ALongSessionIsRescuedExactly) {
  RecordTexts start;
  for (int i = 0; i < 60; ++i) start.push_back({"b" + std::to_string(1000 + i), "alt"});
  Session s(makeDatabase({"Name", "Ort"}, start));
  std::uint32_t seed = 12345;
  auto next = [&](std::int64_t below) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int64_t>((seed >> 8) % static_cast<std::uint32_t>(below));
  };
  for (int step = 0; step < 3000; ++step) {
    const std::int64_t count = s.db.lastRecord + 1;
    const std::int64_t choice = count < 5 ? 0 : next(4);
    const std::string name = std::string(1, static_cast<char>('a' + next(3))) + std::to_string(10000 + step);
    if (choice == 0) {
      s.enter({name, "neu " + name});
    } else if (choice == 1) {
      const std::int64_t r = next(count);
      s.changeLine(r, 1, "neu " + std::string(recordText(s.db, 0, r)));
    } else if (choice == 2) {
      const std::int64_t r = next(count);
      s.rename(r, name);
      std::int64_t renamed = 0;
      while (recordText(s.db, 0, renamed) != name) ++renamed;
      s.changeLine(renamed, 1, "neu " + name);
    } else {
      s.remove(next(count));
    }
  }
  RecordTexts expected;
  for (const auto& r : recordsOf(s.db)) {
    if (r[1].starts_with("neu")) expected.push_back(r);
  }
  Database rescued;
  bool damaged = true;
  ASSERT_EQ(rescuedDatabase(readJournal(s.journal), 10'000'000, rescued, damaged), ErrorCode::none);
  EXPECT_FALSE(damaged);
  EXPECT_EQ(recordsOf(rescued), expected);
}

// Read in pieces of any size, a journal splits as it does whole; at damage the reader asks for
// nothing more.
TEST(Journal, ReadInPiecesAsWholeAndNoFurtherThanTheDamage) {
  Session s(base());
  script(s);
  const ReadJournal whole = readJournal(s.journal);
  std::string damaged = s.journal;
  const std::size_t at = whole.entries[2].end + 5;
  damaged[at] ^= 0x40;
  for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{64}, s.journal.size()}) {
    SCOPED_TRACE(size);
    JournalReader reader;
    for (std::size_t from = 0; from < s.journal.size(); from += size) reader.add(std::string_view(s.journal).substr(from, size));
    const ReadJournal read = reader.finish();
    EXPECT_EQ(read.entries.size(), whole.entries.size());
    EXPECT_EQ(read.end, s.journal.size());
    EXPECT_FALSE(read.damaged);

    JournalReader stopping;
    std::size_t from = 0;
    while (from < damaged.size() && stopping.add(std::string_view(damaged).substr(from, size))) from += size;
    EXPECT_LT(from, damaged.size());
    EXPECT_LE(stopping.bytes().size(), std::max(at + 1 + size, whole.entries[3].end + size));
    const ReadJournal cut = stopping.finish();
    EXPECT_TRUE(cut.damaged);
    EXPECT_EQ(cut.entries.size(), 3u);
    EXPECT_EQ(cut.end, whole.entries[2].end);
  }
}

// The mark of a failed sync: every entry around it is replayed, and the replay says it.
TEST(Journal, TheMarkOfAFailedSyncIsSaidAndChangesNothing) {
  Session s(base());
  s.enter({"Adler", "Aachen"});
  s.journal += journalIncomplete();
  s.enter({"Noll", "Nürnberg"});
  const ReadJournal read = readJournal(s.journal);
  EXPECT_TRUE(read.incomplete);
  EXPECT_FALSE(read.damaged);
  Database db = base();
  const ReplayResult r = replayJournal(read, db);
  EXPECT_TRUE(r.incomplete);
  EXPECT_FALSE(r.damaged);
  EXPECT_EQ(r.applied, 2u);
  EXPECT_EQ(r.end, s.journal.size());
  EXPECT_EQ(recordsOf(db), s.states.back());
}

// A long replay or rescue asks now and then whether to end: the program is to end within a
// second of a signal, and the journal stays for a replay anew.
TEST(Journal, AStopEndsALongReplayOrRescue) {
  Session s(base());
  for (int i = 0; i < 5000; ++i) s.changeLine(0, 1, "Ort " + std::to_string(i));
  const ReadJournal read = readJournal(s.journal);
  int asked = 0;
  const StopAsked stop = [&] { return ++asked > 0; };
  Database db = base();
  const ReplayResult r = replayJournal(read, db, stop);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(asked, 1);
  EXPECT_LT(r.applied, read.entries.size());
  Database rescued;
  bool damaged = false;
  EXPECT_EQ(rescuedDatabase(read, 10'000'000, rescued, damaged, stop), ErrorCode::noFileOpen);
  EXPECT_EQ(rescued.lastRecord, -1);
}

}  // namespace
