// A journal that does not come back whole: what cannot be read is kept and said, never
// removed unseen, and a restore that may have gaps says so.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "disk_faults.h"
#include "journal_runs.h"
#include "program_fixture.h"
#include "wait_until.h"

namespace {

const std::string journalName = ".KUNDEN.kvt-journal";
const std::string aside = ".KUNDEN.kvt-journal-defekt";

// A killed run's journal of three records: its head and entries, each a line.
std::string threeEntered(TestProgram& first) {
  first.writeFile("KUNDEN.kvt", customers);
  enterThree(first);
  first.run("KUNDEN");
  killed(first.app);
  return first.readFile(journalName);
}

std::size_t lineEnd(const std::string& bytes, int line) {
  std::size_t at = 0;
  for (int i = 0; i <= line; ++i) at = bytes.find('\n', at) + 1;
  return at;
}

TEST(JournalDamage, WhatCannotBeReadIsKeptAsideAndSaid) {
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> damage;
    const char* notice;
    int records;  // after the load
    bool keptAside;
  } cases[] = {
      {"a byte of the head", [](const std::string& j) { std::string d = j; d[12] ^= 0x20; return d; },
       "Ungesicherte Änderungen beschädigt: aufbewahrt als .KUNDEN.kvt-journal-defekt", 2, true},
      {"a byte of the first entry", [](const std::string& j) { std::string d = j; d[lineEnd(j, 0) + 20] ^= 0x01; return d; },
       "Ungesicherte Änderungen beschädigt: aufbewahrt als .KUNDEN.kvt-journal-defekt", 2, true},
      {"a byte of the second entry", [](const std::string& j) { std::string d = j; d[lineEnd(j, 1) + 20] ^= 0x01; return d; },
       "Änderungen teils wiederhergestellt, Rest in .KUNDEN.kvt-journal-defekt", 3, true},
      {"the last entry torn", [](const std::string& j) { return j.substr(0, j.size() - 3); },
       "Ungesicherte Änderungen bis auf einen beschädigten Rest wiederhergestellt", 5, false},
      {"the first entry torn", [](const std::string& j) { return j.substr(0, lineEnd(j, 0) + 10); }, "", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestProgram first;
    const std::string damaged = c.damage(threeEntered(first));
    first.writeFile(journalName, damaged);

    TestProgram second;
    runsIn(second, first);
    second.then([&] {
      EXPECT_EQ(second.stripped(7), c.notice);
      EXPECT_EQ(second.text(10, 22, 24), "Anzahl der Datensätze: " + std::to_string(c.records));
      if (c.keptAside) {
        EXPECT_EQ(first.readFile(aside), damaged);
      } else {
        EXPECT_FALSE(std::filesystem::exists(first.dir / aside));
      }
    });
    // What came back is journalled on: the next run after a kill gets it again.
    second.key('1').type("Adam").enter().type("Aue").enter().esc();
    second.run("KUNDEN");
    killed(second.app);
    TestProgram third;
    runsIn(third, first);
    third.then([&] {
      EXPECT_EQ(third.text(10, 22, 24), "Anzahl der Datensätze: " + std::to_string(c.records + 1));
      if (c.keptAside) {
        EXPECT_EQ(first.readFile(aside), damaged);  // still there, untouched
      }
    });
    third.run("KUNDEN");
  }
}

// The damaged journal is found as soon as its damage is, and is not read further: a tail far
// larger than any journal could be neither fills the memory nor comes back at every entry.
TEST(JournalDamage, AJournalWithAHugeTailIsNotReadWhole) {
  const struct {
    const char* what;
    off_t tail;
    const char* notice;
    int records;
  } cases[] = {
      {"within the limit", 4 << 20, "Änderungen teils wiederhergestellt, Rest in .KUNDEN.kvt-journal-defekt", 5},
      {"beyond the limit", off_t{1} << 33, "Ungesicherte Änderungen beschädigt: aufbewahrt als .KUNDEN.kvt-journal-defekt", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestProgram first;
    const std::string journal = threeEntered(first);
    // Sparse: it costs no disk.
    ASSERT_EQ(::truncate((first.dir / journalName).c_str(), static_cast<off_t>(journal.size()) + c.tail), 0);
    TestProgram second;
    runsIn(second, first);
    second.then([&] {
      EXPECT_EQ(second.stripped(7), c.notice);
      EXPECT_EQ(second.text(10, 22, 24), "Anzahl der Datensätze: " + std::to_string(c.records));
      EXPECT_EQ(std::filesystem::file_size(first.dir / aside), journal.size() + static_cast<std::size_t>(c.tail));
    });
    second.key('1').type("Adam").enter().type("Aue").enter().esc().then([&] {
      EXPECT_EQ(second.trimmed(7), "");
      EXPECT_EQ(second.text(10, 22, 24), "Anzahl der Datensätze: " + std::to_string(c.records + 1));
      EXPECT_LT(std::filesystem::file_size(first.dir / journalName), std::size_t{1} << 20);
    });
    second.run("KUNDEN");
  }
}

// A sync that lost what it was to make durable: the journal stops there, and the restore of
// what it kept says that it may be incomplete, also when nothing came back.
TEST(JournalDamage, ARestoreAfterAFailedSyncSaysItMayBeIncomplete) {
  TestProgram first;
  first.writeFile("KUNDEN.kvt", customers);
  DiskFault fault(WriteStep::syncJournal, EIO);
  first.key('1').type("Becker").enter().type("Bonn").enter().then([&] {
    // The background sync has met the fault before the next record comes.
    waitUntil([&] { return fault.tries() > 0; }, std::chrono::seconds(10), std::chrono::milliseconds(1));
    ASSERT_GT(fault.tries(), 0);
  });
  for (const char* name : {"Fischer", "Kurz", "Lang", "Otto", "Zander"}) first.type(name).enter().type("Ort").enter();
  first.esc().then([&] {
    EXPECT_EQ(first.trimmed(7), std::string(19, ' ') + "Journal nicht schreibbar: bitte speichern");
  });
  first.run("KUNDEN");
  killed(first.app);
  fault.heal();

  TestProgram second;
  runsIn(second, first);
  // The sync of the head may fail before the first record's entry is written, or after it.
  second.then([&] {
    const std::string notice = second.stripped(7);
    const std::int64_t records = second.app.db.lastRecord + 1;
    if (records == 2) {
      EXPECT_EQ(notice, "Ungesicherte Änderungen unvollständig: nichts wiederhergestellt");
    } else {
      EXPECT_EQ(notice, "Ungesicherte Änderungen wiederhergestellt, vielleicht unvollständig");
    }
    EXPECT_LT(records, 8);
  });
  second.run("KUNDEN");
}

}  // namespace
