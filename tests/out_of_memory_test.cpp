// Memory that runs out at each allocation in turn, as SQLite's tests of a failing malloc do:
// whatever allocation fails, the program shows "Zu wenig Speicher" through the recovery and
// goes on, and the database in memory and the files on disk are whole.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "failing_allocations.h"
#include "files.h"
#include "core/file_load.h"
#include "core/file_writer.h"
#include "kvtool/export.h"
#include "program_fixture.h"
#include "scratch_drive.h"
#include "test_database.h"

namespace {

const char* const outOfMemory = "Fehlerursache: Zu wenig Speicher";

// Enough records that a load (80 000 of these: two pieces of the file) or a save (20 000: two
// batches) works on helper threads.
Database manyRecords(const std::string& first, int count, std::size_t textLength) {
  RecordTexts records;
  for (int r = 0; r < count; ++r) {
    records.push_back({first + std::to_string(100'000 + r), std::string(textLength, 'x'), std::string(textLength, 'y')});
  }
  return makeDatabase({"Name", "Ort", "Notiz"}, records, "", 100'000'000);
}

// What a user relies on of the database in memory.
std::string contents(const Database& db) {
  return databaseFile(db) + "|" + std::to_string(db.capacity) + (db.dirty ? "|dirty|" : "|clean|") + db.savedPath;
}

std::size_t entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// One run of an operation with the allocation after `allowed` failing. Where the recovery
// shows up, "Wiederholen" is pressed (`repeat`) or not, and ESC leaves what is left. Returns
// whether the failure came and whether it was shown.
struct Outcome {
  bool failed = false;
  bool shown = false;
};

Outcome runFailing(TestProgram& t, std::size_t allowed, bool repeat,
                   const std::function<void(TestProgram&)>& keys) {
  Outcome o;
  keys(t);
  t.esc();
  // Before every key: has the recovery taken the failure?
  std::deque<TestProgram::Step> spaced;
  const std::function<void()> look = [&] {
    if (t.trimmed(13).find(outOfMemory) == std::string::npos || o.shown) return;
    allowAllocations();
    o.shown = true;
    // Whatever the repeat leads to, a second failure or the operation's first screen, ESC
    // ends on the main menu.
    t.script.clear();
    if (repeat) t.key('2');
    t.esc();
  };
  for (TestProgram::Step& step : t.script) {
    spaced.emplace_back(look);
    spaced.push_back(std::move(step));
  }
  t.script = std::move(spaced);
  // Armed where the main menu waits for its key: the whole operation is inside.
  t.script.emplace_front(std::function<void()>([allowed] { failAllocationAfter(allowed); }));
  t.run();
  allowAllocations();
  o.failed = allocationFailed();
  EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <") << "allocation " << allowed;
  return o;
}

// Runs `run` with the allocation after 0, 1, 2, ... failing, until a run goes through without
// the failure (the operation needs no more), or a check fails.
void eachAllocation(const std::function<bool(std::size_t allowed)>& run) {
  for (std::size_t allowed = 0; !testing::Test::HasFailure(); ++allowed) {
    SCOPED_TRACE("allocation " + std::to_string(allowed));
    if (!run(allowed)) break;
  }
}

// Load over a database with unsaved changes: afterwards the one or the other, whole. The large
// file is read by helper threads; the small one, its records out of order, is sorted, and
// "Wiederholen" after a failure midway must not take what was half read.
TEST(OutOfMemory, ALoadThatRunsOutKeepsTheDatabaseInMemory) {
  const std::string large = databaseFile(manyRecords("L", 80'000, 50));
  ASSERT_GT(large.size(), std::size_t{8} << 20);
  const std::string unordered = "\r\n2,1\r\nName\r\nOrt\r\nZeller\r\nUlm\r\nAdler\r\nBern\r\nMeier\r\nKiel\r\n";
  Database sorted;
  ASSERT_EQ(decodeDatabase(unordered, 100'000'000, sorted), ErrorCode::none);
  struct Case {
    const std::string& bytes;
    std::string loaded;  // the file as the load makes it
    bool repeat;
  };
  const Case cases[] = {{large, large, false}, {unordered, databaseFile(sorted), true}, {unordered, databaseFile(sorted), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes, " + (c.repeat ? "Wiederholen" : "ESC"));
    eachAllocation([&](std::size_t allowed) {
      TestProgram t(100'000'000);
      t.writeFile("DATEI.kvt", c.bytes);
      fillDatabase(t.app.db, {"Art", "Menge"}, {{"Apfel", "3"}, {"Birne", ""}});
      t.app.db.dirty = true;
      const std::string before = contents(t.app.db);
      const Outcome o = runFailing(t, allowed, c.repeat, [](TestProgram& p) { p.key('6').type("DATEI").enter(); });
      // Without a word from the recovery the load went through, a failure or not (a helper
      // thread that could not be had is no failure of the load).
      if (contents(t.app.db) != before || !o.shown) {
        EXPECT_EQ(databaseFile(t.app.db), c.loaded);
        EXPECT_FALSE(t.app.db.dirty);
      }
      EXPECT_TRUE(storeInvariantsHold(t.app.db));
      return o.failed;
    });
  }
}

// Save over an earlier file: the file is the earlier one or the new one, whole, and nothing
// is left beside it but the backup, which holds the earlier one.
TEST(OutOfMemory, ASaveThatRunsOutKeepsTheEarlierFile) {
  const std::string earlier = databaseFile(makeDatabase({"Name", "Ort"}, {{"Alt", "Bonn"}}));
  const std::string expected = databaseFile(manyRecords("S", 20'000, 1));
  eachAllocation([&](std::size_t allowed) {
    TestProgram t(100'000'000);
    t.writeFile("ARCHIV.kvt", earlier);
    t.app.db = manyRecords("S", 20'000, 1);
    t.app.db.dirty = true;
    const Outcome o = runFailing(t, allowed, true, [](TestProgram& p) { p.key('8').type("ARCHIV").enter(); });
    const std::string now = t.readFile("ARCHIV.kvt");
    if (now != earlier || !o.shown) {
      EXPECT_EQ(now, expected);
    }
    EXPECT_EQ(databaseFile(t.app.db), expected);
    const bool backup = std::filesystem::exists(t.file("ARCHIV.kvt~"));
    if (backup) {
      EXPECT_EQ(t.readFile("ARCHIV.kvt~"), earlier);
    }
    if (now == expected) {
      EXPECT_TRUE(backup);
    }
    EXPECT_EQ(entries(t.dir), backup ? 2u : 1u);
    return o.failed;
  });
}

// The dialogs and the record screens, where memory runs out outside the steps too: the
// recovery all the same, and the records are what was there or what the keys made of it.
TEST(OutOfMemory, RecordsAndDialogsThatRunOutKeepTheRecords) {
  const RecordTexts before = {{"Anna", "Bonn"}, {"Berta", "Essen"}};
  struct Case {
    const char* what;
    std::function<void(TestProgram&)> keys;
    std::function<bool(const RecordTexts&)> made;  // what the keys may have made of the records
  };
  const Case cases[] = {
      {"enter", [](TestProgram& t) { t.key('1').type("Clara").enter().type("Kiel").enter().esc(); },
       [&](const RecordTexts& now) {
         return now.size() == 3 && RecordTexts(now.begin(), now.begin() + 2) == before && now[2][0] == "Clara";
       }},
      {"change", [](TestProgram& t) { t.key('5').key('1').type("B").enter().enter().type("Ulm").enter(); },
       [&](const RecordTexts& now) { return now.size() == 2 && now[0] == before[0] && now[1][0] == "Berta"; }},
      {"print", [](TestProgram& t) { t.key('3').key('1').enter(); }, [](const RecordTexts&) { return false; }},
      // Three lines, where the two before had room for two names: the store must grow.
      {"create",
       [](TestProgram& t) { t.key('9').key('3').type("Name").enter().type("Ort").enter().type("Land").enter().enter(); },
       [](const RecordTexts& now) { return now.empty(); }},
  };
  for (const Case& c : cases) {
    for (bool repeat : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (repeat ? ", Wiederholen" : ", ESC"));
      eachAllocation([&](std::size_t allowed) {
        TestProgram t;
        fillDatabase(t.app.db, {"Name", "Ort"}, before);
        const Outcome o = runFailing(t, allowed, repeat, c.keys);
        EXPECT_TRUE(storeInvariantsHold(t.app.db));
        const RecordTexts now = recordsOf(t.app.db);
        EXPECT_TRUE(now == before || c.made(now));
        return o.failed;
      });
    }
  }
}

// kvtool's export writes beside its output and renames: memory that runs out on the way
// leaves the earlier output as it was and nothing beside it.
TEST(OutOfMemory, AnExportThatRunsOutKeepsTheEarlierOutput) {
  ScratchDirectory scratch{"kvtool-memory"};
  const std::filesystem::path& dir = scratch.path;
  writeFile(dir / "ADR.kvt", databaseFile(makeDatabase({"Name", "Ort"}, {{"Anna", "Bonn"}, {"Berta", "Essen"}})));
  const std::string earlier = "earlier export\n";
  const std::string whole = "Name,Ort\r\nAnna,Bonn\r\nBerta,Essen\r\n";
  for (Layout layout : {Layout::csv, Layout::json}) {
    eachAllocation([&](std::size_t allowed) {
      writeFile(dir / "out", earlier);
      ExportOptions options;
      options.name = (dir / "ADR.kvt").string();
      options.layout = layout;
      options.output = (dir / "out").string();
      failAllocationAfter(allowed);
      int status = -1;
      try {
        status = runExport(options);
      } catch (const std::bad_alloc&) {
      }
      allowAllocations();
      const std::string now = readFile(dir / "out");
      if (status == 0) {
        EXPECT_NE(now, earlier);
        if (layout == Layout::csv) {
          EXPECT_EQ(now, whole);
        }
      } else {
        EXPECT_EQ(now, earlier);
      }
      EXPECT_EQ(entries(dir), 2u);
      return allocationFailed();
    });
  }
}

}  // namespace
