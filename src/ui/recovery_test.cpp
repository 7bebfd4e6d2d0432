/*
 * Runs steps that fail on purpose through attempt, in a test program whose keys are queued
 * beforehand, and checks the recovery screen, the causes and the lifting of write protection.
 * Operation draws a half-finished screen, and its run turns the way attempt ends, by return or by
 * exception, into an Outcome. Checks queued with then look at the screen between the keys around
 * them, so the order of a chain is the order of the dialogue. ProtectedFile adds a read-only file
 * on disk for the unlock. Counts of step calls and beeps tell a silent repeat from one the user
 * had to choose.
 */
#include "ui/recovery.h"

#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"
#include "platform/delete_files.h"
#include "platform/read_only.h"
#include "platform/safe_write.h"
#include "ui/frame.h"

namespace {

// The whole row of 80 columns: 23 blanks, 33 characters of text from column 24 on, 24 blanks.
const std::string choicesRow = std::string(23, ' ') + "Neue Eingabe <1>  Wiederholen <2>" + std::string(24, ' ');

// Pads a line to the full 80 columns, so that a comparison also finds remains of earlier text on
// either side. The width is taken from the CP437 form, where an umlaut is one byte and not two:
// "Fehlerursache: Datei geschützt" is 30 wide, so at column 26 it gets 25 blanks before it and 81
// - 26 - 30 = 25 after. The line must fit into the row, as the subtraction is unsigned.
std::string messageRow(int column, const std::string& line) {
  return std::string(static_cast<std::size_t>(column - 1), ' ') + line +
         std::string(static_cast<std::size_t>(81 - column) - cp437(line).size(), ' ');
}

// An operation screen in progress: a title, the frame and something in the work area.
struct Operation {
  TestProgram t;
  // Rows 13 and 25 are filled where the recovery writes its own text further right: if the work
  // area were not cleared first, these words would stay in the blanks that messageRow and
  // choicesRow demand.
  Operation() {
    t.app.shell.mode = RunMode::operation;
    writeAt(t.app.console, 1, 31, "Titel der Operation");
    showFrame(t.app.console);
    writeAt(t.app.console, 13, 10, "Inhalt der Operation");
    writeAt(t.app.console, 25, 2, "Fusszeile");
  }
  // Choice 1 and ESC both unwind as LeaveOperation; only its restart flag tells them apart.
  enum class Outcome { returned, restart, mainMenu, keysRanOut };
  // unlocking: as a step that writes or deletes db.filePath.
  Outcome run(const std::function<ErrorCode()>& step, bool unlocking = false) {
    try {
      if (unlocking) {
        // The path is read when run is called, so a test may change db.filePath up to then.
        // `named` stays false: the password question comes without the "Datei:" row.
        attempt(t.app, step, UnlockTarget{t.app.db.filePath});
      } else {
        attempt(t.app, step);
      }
      return Outcome::returned;
    } catch (const LeaveOperation& leave) {
      return leave.restart ? Outcome::restart : Outcome::mainMenu;
    } catch (const KeysExhausted&) {
      return Outcome::keysRanOut;
    }
  }
  // To be called from a then callback, while the recovery waits for its key; once a choice is made
  // the work area is cleared again. The title in row 1 lies outside that area and has to survive.
  void expectRecoveryScreen(int column, const std::string& line) {
    EXPECT_EQ(t.text(1, 31, 19), "Titel der Operation");
    EXPECT_EQ(t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
    EXPECT_EQ(t.row(13), messageRow(column, line));
    EXPECT_EQ(t.row(25), choicesRow);
    for (int r : {4, 12, 14, 24}) EXPECT_EQ(t.trimmed(r), "") << "row " << r;
  }
  // The step fails with `code` for its first `failures` calls.
  std::function<ErrorCode()> failing(ErrorCode code, int failures, int& calls) {
    // With failures = 1 the first call fails and the second succeeds, so a step repeated to its
    // end leaves calls at failures + 1. The counter is held by reference and must outlive the
    // step.
    return [code, failures, &calls] { return ++calls <= failures ? code : ErrorCode::none; };
  }
};

struct CauseCase {
  // A plain number, cast to ErrorCode below, so the table ties the texts to the numeric values and
  // not to the enumerators' names.
  int code;
  const char* line;
  // Where the centred line starts, rounded to the left: 35 characters leave 45 columns, half of
  // that is 22, so the line starts at 23. A code without a text still shows the 15 characters of
  // the prefix, from column 33.
  int column;
};

TEST(Recovery, CauseTextsAndColumns) {
  const CauseCase cases[] = {
      {75, "Fehlerursache: Datei geschützt", 26},  // only a step that names its file unlocks
      {7, "Fehlerursache: Zu wenig Speicher", 25},
      {57, "Fehlerursache: Drucker nicht bereit", 23},
      {27, "Fehlerursache: Drucker nicht bereit", 23},
      {71, "Fehlerursache: Laufwerk nicht bereit", 23},
      {76, "Fehlerursache: Datenbank nicht gefunden", 21},
      {53, "Fehlerursache: Datenbank nicht gefunden", 21},
      {64, "Fehlerursache: Datenbank nicht gefunden", 21},
      {61, "Fehlerursache: Datenträger ist voll", 23},
      {100, "Fehlerursache: Datenbank beschädigt", 23},
      {24, "Fehlerursache: Drucker antwortet nicht", 22},
      {102, "Fehlerursache: Datei wird benutzt", 24},
      {103, "Fehlerursache: Datei wurde geändert", 23},
      {104, "Fehlerursache: Fremde Verknüpfung", 24},
      {105, "Fehlerursache: Druckbefehl meldet Fehler", 21},
      {52, "Fehlerursache: ", 33},
      {62, "Fehlerursache: ", 33},
      {5, "Fehlerursache: Zeichen passt nicht zum Passwort", 17},
      {70, "Fehlerursache: ", 33},
      {72, "Fehlerursache: ", 33},
      {68, "Fehlerursache: ", 33},
  };
  for (const CauseCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code);
    // A fresh program for each case, so that the beep count starts at zero.
    Operation op;
    int calls = 0;
    op.t.then([&] {
          op.expectRecoveryScreen(c.column, c.line);
          EXPECT_EQ(op.t.app.console.beeps, 1);
        })
        .type("03")  // the recovery takes 1 and 2 only
        .type("2");
    EXPECT_EQ(op.run(op.failing(static_cast<ErrorCode>(c.code), 1, calls)), Operation::Outcome::returned);
    EXPECT_EQ(calls, 2);
    // "Wiederholen" leaves the work area blank for the step; the title stays.
    EXPECT_EQ(op.t.text(1, 31, 19), "Titel der Operation");
    // The frame with its ESC hint in row 3 goes too: a repeated step has to draw again whatever it
    // needs.
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(op.t.trimmed(r), "") << "row " << r;
  }
}

TEST(Recovery, BeepIsShortAndHigh) {
  Operation op;
  int hz = 0;
  int ticks = 0;
  // The sink keeps references to the two locals, which must live until the step has run.
  op.t.app.console.beepSink = [&](int h, int k) {
    hz = h;
    ticks = k;
  };
  int calls = 0;
  op.t.type("2");
  op.run(op.failing(ErrorCode::fileNotFound, 1, calls));
  EXPECT_EQ(hz, 1200);
  EXPECT_EQ(ticks, 2);
}

TEST(Recovery, RepeatRunsOnlyTheFailedStep) {
  Operation op;
  int before = 0;
  int failed = 0;
  int after = 0;
  // Keys other than 1 and 2 are ignored on the recovery screen; Alt-X does nothing there.
  op.t.type("2").type("30").ext(keys::altX).enter().type("2").type("2");
  // The outer step holds three attempts of its own. The repeats happen inside the middle one, so
  // the outer step runs once and its neighbours are not run again.
  auto outcome = op.run([&] {
    attempt(op.t.app, [&] { ++before; return ErrorCode::none; });
    attempt(op.t.app, op.failing(ErrorCode::diskFull, 3, failed));
    attempt(op.t.app, [&] { ++after; return ErrorCode::none; });
    return ErrorCode::none;
  });
  EXPECT_EQ(outcome, Operation::Outcome::returned);
  EXPECT_EQ(before, 1);
  // Three failures and the success; each failure used up one "2", the second one after skipping
  // the ignored keys.
  EXPECT_EQ(failed, 4);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(op.t.app.console.beeps, 3);
  EXPECT_TRUE(op.t.script.empty());
}

TEST(Recovery, NewEntryRestartsTheOperation) {
  Operation op;
  int calls = 0;
  op.t.type("1").type("never read");
  EXPECT_EQ(op.run(op.failing(ErrorCode::outOfMemory, 5, calls)), Operation::Outcome::restart);
  EXPECT_EQ(calls, 1);
  // All ten characters of "never read" are left: the choice unwinds before another key is taken.
  EXPECT_EQ(op.t.takeUnread(), 10u);
}

// takeError sets the mode back only after readChoice has returned, which ESC prevents. The test
// therefore sets it itself before the second error, as a new operation would.
TEST(Recovery, EscClosesAndTheNextErrorIsTakenAgain) {
  Operation op;
  int calls = 0;
  op.t.esc();
  EXPECT_EQ(op.run(op.failing(ErrorCode::fileNotFound, 5, calls)), Operation::Outcome::mainMenu);
  EXPECT_EQ(calls, 1);

  // The main menu would now start an operation afresh.
  op.t.app.shell.mode = RunMode::operation;
  int second = 0;
  op.t.then([&] { op.expectRecoveryScreen(23, "Fehlerursache: Laufwerk nicht bereit"); }).type("2");
  EXPECT_EQ(op.run(op.failing(ErrorCode::driveNotReady, 1, second)), Operation::Outcome::returned);
  EXPECT_EQ(op.t.app.console.beeps, 2);
}

TEST(Recovery, SecondErrorShowsItsOwnText) {
  Operation op;
  int calls = 0;
  op.t.then([&] { op.expectRecoveryScreen(21, "Fehlerursache: Datenbank nicht gefunden"); })
      .type("2")
      .then([&] { op.expectRecoveryScreen(33, "Fehlerursache: "); })
      .type("2");
  EXPECT_EQ(op.run([&] {
              ++calls;
              // mediumError has no text of its own. Its short line also shows that the longer one
              // before it was wiped, since the whole row is compared.
              return calls == 1 ? ErrorCode::fileNotFound : calls == 2 ? ErrorCode::mediumError : ErrorCode::none;
            }),
            Operation::Outcome::returned);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(op.t.app.console.beeps, 2);
}

TEST(CauseText, UsesTheDatabaseWord) {
  TestProgram t;
  // causeText gives CP437 bytes, hence the conversion before comparing with the UTF-8 literal.
  EXPECT_EQ(utf8FromCp437(causeText(ErrorCode::pathNotFound)), "Datenbank nicht gefunden");
  EXPECT_EQ(causeText(ErrorCode::none), "");
  EXPECT_EQ(causeText(ErrorCode::noFileOpen), "");
}

// The unlock: a protected database file, password "abc", stored shifted by -3.
enum class Step { remove, write };
struct ProtectedFile : Operation {
  static constexpr const char* name = "GEHEIM.kvt";
  Step step;
  explicit ProtectedFile(Step step) : step(step) {
    // The shift is the length of the password, here 3: 'a' is 97 and is stored as 94, '^'.
    t.writeFile(name, "^_`\r\n0,1\r\n");
    EXPECT_EQ(setReadOnly(t.app.disk, name, true), ErrorCode::none);
    // run passes this path on as the file to unlock. savedPath is left alone, so the password
    // counts as unknown until a test sets both it and db.password.
    t.app.db.filePath = name;
  }
  // The step the unlock lets go on: the save's write or the deletion.
  std::function<ErrorCode()> protectedStep(int& calls) {
    // The step works on the file itself, so the refusal comes from its write protection and ends
    // only when that is lifted. It refers to this object and to the counter, and both must outlive
    // it.
    return [this, &calls] {
      ++calls;
      return step == Step::remove ? deleteFiles(t.app.disk, name) : writeWholeFile(t.app.disk, name, "neu");
    };
  }
  bool done() const {
    return step == Step::remove ? !std::filesystem::exists(t.file(name)) : t.readFile(name) == "neu";
  }
  void expectPasswordPrompt() {
    EXPECT_EQ(t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
    EXPECT_EQ(t.row(13), messageRow(26, "Passwort: ···················"));
    EXPECT_TRUE(t.app.console.screen.cursorVisible);
    // The prompt starts at column 26 and "Passwort: " takes ten, so typing starts at 36.
    EXPECT_EQ(t.app.console.screen.column, 36);
  }
};

TEST(Unlock, KnownPasswordGoesOnWithoutQuestion) {
  for (Step step : {Step::remove, Step::write}) {
    SCOPED_TRACE(static_cast<int>(step));
    ProtectedFile op(step);
    op.t.app.db.password = "abc";
    op.t.app.db.savedPath = ProtectedFile::name;
    int calls = 0;
    // No keys are queued, so a password question could not be answered and the run would not end
    // as returned. The two calls are the refused one and the one after the unlock.
    EXPECT_EQ(op.run(op.protectedStep(calls), true), Operation::Outcome::returned);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(op.done());
    EXPECT_EQ(op.t.app.console.beeps, 0);
    EXPECT_EQ(op.t.trimmed(13), "") << "no message";
  }
}

TEST(Unlock, OtherFileAsksForItsPassword) {
  for (Step step : {Step::remove, Step::write}) {
    SCOPED_TRACE(static_cast<int>(step));
    ProtectedFile op(step);
    // The right password, but savedPath names another file: unlockFile asks unless both match.
    op.t.app.db.password = "abc";
    op.t.app.db.savedPath = "ANDERE.kvt";  // this run's password belongs to another file
    int calls = 0;
    op.t.then([&] { op.expectPasswordPrompt(); }).type("abc").enter();
    EXPECT_EQ(op.run(op.protectedStep(calls), true), Operation::Outcome::returned);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(op.done());
    EXPECT_EQ(op.t.app.console.beeps, 0);
    EXPECT_FALSE(op.t.app.console.screen.cursorVisible);
  }
}

TEST(Unlock, WrongOrEmptyPasswordKeepsTheFileProtected) {
  ProtectedFile op(Step::write);
  int calls = 0;
  op.t.then([&] { op.expectPasswordPrompt(); })
      .enter()
      .then([&] {
        op.expectRecoveryScreen(26, "Fehlerursache: Datei geschützt");
        EXPECT_TRUE(isReadOnly(op.t.app.disk, ProtectedFile::name));
      })
      .type("2")
      .then([&] { op.expectPasswordPrompt(); })
      .type("abd")
      .enter()
      .then([&] { op.expectRecoveryScreen(26, "Fehlerursache: Datei geschützt"); })
      .type("2")
      .type("abc")
      .enter();
  EXPECT_EQ(op.run(op.protectedStep(calls), true), Operation::Outcome::returned);
  // Three refusals, answered with nothing, "abd" and "abc", then the call that succeeds. Only the
  // two failed answers beep.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(op.t.app.console.beeps, 2);
  EXPECT_TRUE(op.done());
}

TEST(Unlock, EscInThePromptLeavesTheFileProtected) {
  ProtectedFile op(Step::remove);
  int calls = 0;
  op.t.type("ab").esc();
  EXPECT_EQ(op.run(op.protectedStep(calls), true), Operation::Outcome::mainMenu);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(isReadOnly(op.t.app.disk, ProtectedFile::name));
  // The beep belongs to the error message, which ESC in the prompt leaves no time for.
  EXPECT_EQ(op.t.app.console.beeps, 0);
}

TEST(Unlock, ErrorInsideTheUnlockShowsItsOwnMessage) {
  ProtectedFile op(Step::write);
  op.t.app.db.filePath = "WEG.kvt";  // the file to unlock cannot be read
  int calls = 0;
  op.t.then([&] {
        // The failed read replaces fileProtected as the code shown, so the user learns why the
        // unlock did not work.
        op.expectRecoveryScreen(21, "Fehlerursache: Datenbank nicht gefunden");
        EXPECT_EQ(op.t.app.console.beeps, 1);
      })
      .type("2");
  EXPECT_EQ(op.run(op.failing(ErrorCode::fileProtected, 1, calls), true), Operation::Outcome::returned);
  EXPECT_EQ(calls, 2);

  // Still usable: the next refusal is taken and unlocked as usual.
  op.t.app.db.filePath = ProtectedFile::name;
  int again = 0;
  op.t.type("abc").enter();
  // Works only if the first recovery put the mode back: takeError skips the unlock when it finds a
  // recovery already under way.
  EXPECT_EQ(op.run(op.protectedStep(again), true), Operation::Outcome::returned);
  EXPECT_TRUE(op.done());
}

TEST(Unlock, LoadingShowsTheRefusalAtOnce) {
  ProtectedFile op(Step::write);
  int calls = 0;
  op.t.then([&] { op.expectRecoveryScreen(26, "Fehlerursache: Datei geschützt"); }).esc();
  // Run without an unlock target, so the refusal is shown like any other error and no password is
  // asked.
  EXPECT_EQ(op.run(op.failing(ErrorCode::fileProtected, 1, calls)), Operation::Outcome::mainMenu);
  EXPECT_TRUE(isReadOnly(op.t.app.disk, ProtectedFile::name));
}

}  // namespace
