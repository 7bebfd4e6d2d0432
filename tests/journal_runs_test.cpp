// The journal across runs: what a run that ends without a save leaves comes back at the next
// load of its file, and only there.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "core/file_load.h"
#include "disk_faults.h"
#include "journal_runs.h"
#include "program_fixture.h"

namespace {

// Ends a program's run without a save, starts another on the same directory and checks what the
// screen, the memory and the files then hold of the unsaved changes. Keys and checks are queued
// with key, type and then, and take effect in that order once run is called. The files stay in the
// first program's directory, so they are read through first even while a later program runs. The
// last test stays within one run and makes the journal's writes fail instead.
const std::string restored = "Ungesicherte Änderungen wiederhergestellt";
// Both messages are 41 characters long, so 19 blanks in front centre them on 80 columns and the
// first letter stands in column 20, the cell whose colour the tests check.
const std::string unwritable = "Journal nicht schreibbar: bitte speichern";

// Two records in the file and three typed make the five expected after the kill.
TEST(JournalRuns, AKilledRunsRecordsComeBackUntilASaveTakesThem) {
  TestProgram first;
  first.writeFile("KUNDEN.kvt", customers);
  enterThree(first);
  first.run("KUNDEN");
  EXPECT_EQ(hiddenFiles(first.dir), std::vector<std::string>{".KUNDEN.kvt-journal"});
  killed(first.app);

  TestProgram second;
  runsIn(second, first);
  second.then([&] {
    EXPECT_EQ(second.text(10, 22, 24), "Anzahl der Datensätze: 5");
    EXPECT_EQ(second.trimmed(7), std::string(19, ' ') + restored);
    EXPECT_EQ(second.cell(7, 20).fg, colours::red);
    EXPECT_EQ(second.text(9, 22, 38), "Geänderte Datenbank nicht gespeichert!");
    // The load restores into memory only: the file keeps its old bytes until the save below.
    EXPECT_EQ(first.readFile("KUNDEN.kvt"), customers);
  });
  // Shown once: the next main screen has the row empty again.
  second.key('0').esc().then([&] { EXPECT_EQ(second.trimmed(7), ""); });
  // The save takes the journal away, as its records are now in the file itself.
  second.key('8').enter().then([&] { EXPECT_EQ(hiddenFiles(first.dir), std::vector<std::string>{}); });
  second.run("KUNDEN");
  Database saved;
  ASSERT_EQ(decodeDatabase(first.readFile("KUNDEN.kvt"), 10'000'000, saved), ErrorCode::none);
  // The records come in name order, not in the order typed; \x94 is the ö of code page 437.
  EXPECT_EQ(recordsOf(saved), (RecordTexts{{"Adler", "Bern"}, {"Becker", "Ort"}, {"Fischer", "Ort"},
                                           {"Meier", "K\x94ln"}, {"Zander", "Ort"}}));
}

// A power cut in the middle of an entry: the entries before it come back, and the journal goes
// on after them.
TEST(JournalRuns, ATornJournalGivesBackEveryWholeEntry) {
  TestProgram first;
  first.writeFile("KUNDEN.kvt", customers);
  enterThree(first);
  first.run("KUNDEN");
  killed(first.app);
  std::string journal = first.readFile(".KUNDEN.kvt-journal");
  // Only the torn line is lost, not its record: the count below is still 5 and Fischer comes back
  // with an empty place.
  journal.resize(journal.size() - 3);  // Fischer's second line torn
  first.writeFile(".KUNDEN.kvt-journal", journal);

  TestProgram second;
  runsIn(second, first);
  second.then([&] {
    EXPECT_EQ(second.trimmed(7), "   Ungesicherte Änderungen bis auf einen beschädigten Rest wiederhergestellt");
    EXPECT_EQ(second.text(10, 22, 24), "Anzahl der Datensätze: 5");
    EXPECT_EQ(recordText(second.app.db, 1, 2), "");  // Fischer, without the line that was torn
  });
  // Fills the torn line in again without saving, so this change exists only in the journal that
  // was damaged before.
  second.key('5').key('1').type("Fischer").enter().enter().type("Fulda").enter().esc();
  second.run("KUNDEN");
  killed(second.app);

  TestProgram third;
  runsIn(third, first);
  third.then([&] {
    // The plain message, not the one about a damaged rest: the torn bytes no longer stand between
    // the old entries and the new one.
    EXPECT_EQ(third.trimmed(7), std::string(19, ' ') + restored);
    EXPECT_EQ(recordText(third.app.db, 1, 2), "Fulda");
  });
  third.run("KUNDEN");
}

// Leaving by Alt-X or loading another file gives the changes up on purpose, so nothing may come
// back: the second run finds the 2 records of the file, not 5.
TEST(JournalRuns, AltXAndAnotherLoadTakeTheJournalAway) {
  for (bool altX : {true, false}) {
    TestProgram first;
    first.writeFile("KUNDEN.kvt", customers);
    // The other file must exist, so that menu 6 has something to load in the second pass.
    first.writeFile("ANDERE.kvt", customers);
    enterThree(first);
    if (altX) {
      first.altX();
    } else {
      first.key('6').type("ANDERE").enter();
    }
    first.run("KUNDEN");
    EXPECT_EQ(hiddenFiles(first.dir), std::vector<std::string>{}) << altX;
    killed(first.app);

    TestProgram second;
    runsIn(second, first);
    second.then([&] {
      EXPECT_EQ(second.trimmed(7), "");
      EXPECT_EQ(second.text(10, 22, 24), "Anzahl der Datensätze: 2");
    });
    second.run("KUNDEN");
  }
}

TEST(JournalRuns, AFileChangedMeanwhileGetsTheChangesBesideIt) {
  TestProgram first;
  first.writeFile("KUNDEN.kvt", customers);
  first.key('1').type("Becker").enter().type("Bonn").enter().esc();
  first.key('4').key('1').type("Adler").enter().esc();  // deleted: the newer file has it still
  first.run("KUNDEN");
  killed(first.app);
  // Different bytes under the same name: the journal no longer belongs to this file and must not
  // be applied to it.
  first.writeFile("KUNDEN.kvt", savedElsewhere);

  TestProgram second;
  runsIn(second, first);
  second.then([&] {
    EXPECT_EQ(second.trimmed(7), "       Datei war geändert: ungesicherte Änderungen in KUNDEN-gerettet.kvt");
    EXPECT_EQ(second.text(10, 22, 24), "Anzahl der Datensätze: 1");
    // The changes went to a file of their own, so the database loaded here has nothing to save.
    EXPECT_FALSE(second.app.db.dirty);
    EXPECT_EQ(first.readFile("KUNDEN.kvt"), savedElsewhere);
    EXPECT_EQ(hiddenFiles(first.dir), std::vector<std::string>{});
  });
  second.run("KUNDEN");
  Database rescued;
  ASSERT_EQ(decodeDatabase(first.readFile("KUNDEN-gerettet.kvt"), 10'000'000, rescued), ErrorCode::none);
  // Only the record that was typed is rescued: untouched Meier is left out, and the deletion of
  // Adler leaves no trace.
  EXPECT_EQ(recordsOf(rescued), (RecordTexts{{"Becker", "Bonn"}}));
  EXPECT_EQ(rescued.lineNames, (std::vector<std::string>{"Name", "Ort"}));
}

// The run deleted its own file (menu 7) and kept typing, or the file went from outside: no load
// reaches that journal again. Its name is found in any case.
TEST(JournalRuns, ChangesToAFileThatIsGoneAreRescuedAtTheNextStart) {
  for (const char* file : {"KUNDEN.kvt", "KUNDEN.KVT"}) {
    SCOPED_TRACE(file);
    // The spelling also picks the way the file goes: KUNDEN.kvt is deleted by menu 7 within the
    // run, KUNDEN.KVT from outside after it.
    const bool byTheRun = std::string(file) == "KUNDEN.kvt";
    TestProgram first;
    first.writeFile(file, customers);
    first.key('1').type("Becker").enter().type("Bonn").enter().esc();
    if (byTheRun) first.key('7').type("KUNDEN").enter();
    first.run("KUNDEN");
    if (!byTheRun) std::filesystem::remove(first.dir / file);
    ASSERT_FALSE(std::filesystem::exists(first.dir / file));
    killed(first.app);

    TestProgram second;
    runsIn(second, first);
    second.then([&] {
      EXPECT_EQ(second.trimmed(7), "          Datei fehlt: ungesicherte Änderungen in KUNDEN-gerettet.kvt");
      EXPECT_EQ(hiddenFiles(first.dir), std::vector<std::string>{});
    });
    // Started without a file name: the rescue has to come from the start itself, not from a load.
    second.run();
    Database rescued;
    ASSERT_EQ(decodeDatabase(first.readFile("KUNDEN-gerettet.kvt"), 10'000'000, rescued), ErrorCode::none);
    EXPECT_EQ(recordsOf(rescued), (RecordTexts{{"Becker", "Bonn"}}));
  }
}

// This database has a password but no file yet, so the journal alone holds its records.
TEST(JournalRuns, ANewDatabaseIsRescuedAtTheNextStartAndItsTextsAreNeverInTheClear) {
  TestProgram first;
  first.key('9').key('2').type("Name").enter().type("Ort").enter().type("Sesam").enter();
  first.key('1').type("Geheimnis").enter().type("Tresorraum").enter().esc();
  first.then([&] {
    // Looks while the program is still running, through every file in the directory, for both
    // texts and the password.
    for (const auto& e : std::filesystem::directory_iterator(first.dir)) {
      const std::string bytes = readFile(e.path());
      EXPECT_EQ(bytes.find("Geheimnis"), std::string::npos) << e.path();
      EXPECT_EQ(bytes.find("Tresorraum"), std::string::npos) << e.path();
      EXPECT_EQ(bytes.find("Sesam"), std::string::npos) << e.path();
    }
  });
  first.run();
  ASSERT_EQ(hiddenFiles(first.dir).size(), 1u);
  killed(first.app);

  TestProgram second;
  runsIn(second, first);
  second.then([&] {
    EXPECT_EQ(second.trimmed(7), "            Ungesicherte neue Datenbank gerettet in NEU-gerettet.kvt");
    EXPECT_EQ(hiddenFiles(first.dir), std::vector<std::string>{});
  });
  // The rescued file opens with the password given to the new database, so the rescue keeps the
  // protection.
  second.key('6').type("NEU-gerettet").enter().type("Sesam").enter().then([&] {
    EXPECT_EQ(second.app.db.password, "Sesam");
    EXPECT_EQ(recordsOf(second.app.db), (RecordTexts{{"Geheimnis", "Tresorraum"}}));
  });
  second.run();
}

}  // namespace

// A journal that cannot be written, from its first entry on or from a later one: every main
// screen says so until a save, the records typed stay, and the next change journals again.
TEST(JournalRuns, AJournalThatCannotBeWrittenIsSaidUntilTheSave) {
  for (bool fromTheFirstEntry : {true, false}) {
    SCOPED_TRACE(fromTheFirstEntry ? "first entry, ENOSPC" : "later entry, EIO");
    TestProgram t;
    t.writeFile("KUNDEN.kvt", customers);
    // Empty at first, so the fault can begin before the run or in the middle of it.
    std::optional<DiskFault> fault;
    const int error = fromTheFirstEntry ? ENOSPC : EIO;
    if (fromTheFirstEntry) fault.emplace(WriteStep::write, error);
    t.key('1').type("Becker").enter().type("Bonn").enter().then([&] {
      // Runs after Becker's entry and before Zander's, so in the second pass the first entry meets
      // no fault and the next one does.
      if (!fault) fault.emplace(WriteStep::write, error);
    });
    t.type("Zander").enter().type("Ulm").enter().esc();
    auto saysIt = [&] {
      EXPECT_EQ(t.trimmed(7), std::string(19, ' ') + unwritable);
      EXPECT_EQ(t.cell(7, 20).fg, colours::red);
      EXPECT_EQ(t.text(9, 22, 38), "Geänderte Datenbank nicht gespeichert!");
      EXPECT_EQ(t.text(10, 22, 24), "Anzahl der Datensätze: 4");
    };
    t.then(saysIt);
    // Shown again on the next main screen, unlike the message about restored changes, which is
    // gone by then.
    t.key('0').esc().then(saysIt);
    // The disk works again before the save, which then clears the message and leaves no journal.
    t.then([&] { fault->heal(); });
    t.key('8').enter().then([&] {
      EXPECT_EQ(t.trimmed(7), "");
      EXPECT_EQ(hiddenFiles(t.dir), std::vector<std::string>{});
    });
    t.key('1').type("Adam").enter().type("Aue").enter().esc().then([&] {
      EXPECT_EQ(t.trimmed(7), "");
      EXPECT_EQ(hiddenFiles(t.dir), std::vector<std::string>{".KUNDEN.kvt-journal"});
    });
    t.run("KUNDEN");
    Database saved;
    ASSERT_EQ(decodeDatabase(t.readFile("KUNDEN.kvt"), 10'000'000, saved), ErrorCode::none);
    // Adam is missing because he was typed after the save: he stands only in the new journal.
    EXPECT_EQ(recordsOf(saved), (RecordTexts{{"Adler", "Bern"}, {"Becker", "Bonn"}, {"Meier", "K\x94ln"},
                                             {"Zander", "Ulm"}}));
  }
}
