// The journal in a place that another user may write too: only the run's own files there are
// read or written, and what the run makes there is no more readable than the database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/file_load.h"
#include "journal_runs.h"
#include "program_fixture.h"

namespace {

constexpr int otherUser = 4243;
const std::string foreignNotice = "Fremde Datei am Platz des Journals: Journal liegt im Benutzerordner";
const std::string restored = "Ungesicherte Änderungen wiederhergestellt";

// A first run's journal of "Zfremd", for KUNDEN.kvt as it is: what another user could build
// from the file's identity alone.
std::string plantedJournal(TestProgram& first) {
  first.writeFile("KUNDEN.kvt", customers);
  ::chmod((first.dir / "KUNDEN.kvt").c_str(), 0600);
  first.key('1').type("Zfremd").enter().type("Konto").enter().esc();
  first.run("KUNDEN");
  killed(first.app);
  return first.readFile(".KUNDEN.kvt-journal");
}

struct Planted {
  const char* what;
  bool needsRoot;
  // Turns what stands at `at`, the journal as the run wrote it, into the thing planted.
  std::function<void(const std::filesystem::path& at)> put;
};

const Planted planted[] = {
    {"another user's file", true,
     [](const std::filesystem::path& at) {
       ASSERT_EQ(::chown(at.c_str(), otherUser, otherUser), 0);
       ::chmod(at.c_str(), 0644);
     }},
    {"another user's file that all may write", true,
     [](const std::filesystem::path& at) {
       ASSERT_EQ(::chown(at.c_str(), otherUser, otherUser), 0);
       ::chmod(at.c_str(), 0666);
     }},
    {"an own file that others may write", false, [](const std::filesystem::path& at) { ::chmod(at.c_str(), 0606); }},
    {"an own file that the group may write", false, [](const std::filesystem::path& at) { ::chmod(at.c_str(), 0620); }},
    {"an own file with a second name", false,
     [](const std::filesystem::path& at) {
       ASSERT_EQ(::link(at.c_str(), (at.parent_path() / "zweiter-name").c_str()), 0);
     }},
    {"a link to an own file", false,
     [](const std::filesystem::path& at) {
       std::filesystem::rename(at, at.parent_path() / "anderswo");
       ASSERT_EQ(::symlink("anderswo", at.c_str()), 0);
     }},
    {"a FIFO", false,
     [](const std::filesystem::path& at) {
       std::filesystem::remove(at);
       ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
     }},
    {"a directory", false,
     [](const std::filesystem::path& at) {
       std::filesystem::remove(at);
       std::filesystem::create_directory(at);
     }},
};

// What stands in the journal's place, as bytes (a FIFO or directory as its kind).
std::string standing(const std::filesystem::path& at) {
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0) return "(nichts)";
  if (S_ISLNK(st.st_mode)) return "(Verknüpfung) " + readFile(at.parent_path() / "anderswo");
  if (!S_ISREG(st.st_mode)) return "(kein Dateiinhalt)";
  return readFile(at);
}

TEST(JournalPlaces, NothingButTheRunsOwnJournalIsReplayedOrWritten) {
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.what);
    if (p.needsRoot && ::geteuid() != 0) continue;  // a second user needs root to make
    ScratchDirectory state("karvento-state");
    TestProgram first;
    plantedJournal(first);
    const std::filesystem::path at = first.dir / ".KUNDEN.kvt-journal";
    p.put(at);
    const std::string before = standing(at);

    TestProgram second;
    runsIn(second, first);
    second.app.disk.settings.stateDirectory = state.path.string();
    second.then([&] {
      EXPECT_EQ(second.trimmed(7), std::string(6, ' ') + foreignNotice);
      EXPECT_EQ(second.text(10, 22, 24), "Anzahl der Datensätze: 2");
      EXPECT_FALSE(second.app.db.dirty);
    });
    second.key('1').type("Becker").enter().type("Geheim").enter().esc().then([&] {
      EXPECT_EQ(standing(at), before);
      // The run's journal, where nobody else may write, as readable as the database.
      EXPECT_EQ(modeOf(state.path), 0700u);
      EXPECT_EQ(modeOf(state.path / "journal"), 0700u);
      const std::vector<std::string> kept = namesIn(state.path / "journal");
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_TRUE(kept[0].starts_with(".KUNDEN.kvt-")) << kept[0];
      EXPECT_EQ(modeOf(state.path / "journal" / kept[0]), 0600u);
      EXPECT_EQ(second.trimmed(7), "");  // said once
    });
    second.run("KUNDEN");
    killed(second.app);

    // The next run finds its own journal there, and what it typed comes back.
    TestProgram third;
    runsIn(third, first);
    third.app.disk.settings.stateDirectory = state.path.string();
    third.then([&] {
      EXPECT_EQ(third.trimmed(7), std::string(19, ' ') + restored);
      EXPECT_EQ(recordsOf(third.app.db), (RecordTexts{{"Adler", "Bern"}, {"Becker", "Geheim"}, {"Meier", "K\x94ln"}}));
    });
    third.key('8').enter().then([&] { EXPECT_EQ(namesIn(state.path / "journal"), std::vector<std::string>{}); });
    third.run("KUNDEN");
    EXPECT_EQ(standing(at), before);
  }
}

// A journal kept in the run's own place is found at a start once its file is gone, as one
// beside the file would be; the file another user put beside it stays as it was.
TEST(JournalPlaces, AJournalKeptElsewhereIsRescuedWhenItsFileIsGone) {
  ScratchDirectory state("karvento-state");
  TestProgram first;
  plantedJournal(first);
  const std::filesystem::path at = first.dir / ".KUNDEN.kvt-journal";
  ::chmod(at.c_str(), 0606);
  const std::string before = standing(at);
  TestProgram second;
  runsIn(second, first);
  second.app.disk.settings.stateDirectory = state.path.string();
  second.key('1').type("Becker").enter().type("Bonn").enter().esc();
  second.run("KUNDEN");
  killed(second.app);
  ASSERT_EQ(namesIn(state.path / "journal").size(), 1u);
  std::filesystem::remove(first.dir / "KUNDEN.kvt");

  TestProgram third;
  runsIn(third, first);
  third.app.disk.settings.stateDirectory = state.path.string();
  third.then([&] {
    EXPECT_EQ(third.trimmed(7), "          Datei fehlt: ungesicherte Änderungen in KUNDEN-gerettet.kvt");
  });
  third.run();
  Database rescued;
  ASSERT_EQ(decodeDatabase(first.readFile("KUNDEN-gerettet.kvt"), 10'000'000, rescued), ErrorCode::none);
  EXPECT_EQ(recordsOf(rescued), (RecordTexts{{"Becker", "Bonn"}}));
  EXPECT_EQ(modeOf(first.dir / "KUNDEN-gerettet.kvt"), 0600u);
  EXPECT_EQ(namesIn(state.path / "journal"), std::vector<std::string>{});
  EXPECT_EQ(standing(at), before);
}

// Without a state directory of its own the run has no journal: it says so, and keeps the typed
// records in memory until a save, as for a journal that cannot be written.
TEST(JournalPlaces, WithoutAPlaceOfItsOwnTheJournalIsSaidToBeUnwritable) {
  TestProgram first;
  plantedJournal(first);
  ::chmod((first.dir / ".KUNDEN.kvt-journal").c_str(), 0666);
  TestProgram second;
  runsIn(second, first);
  second.app.disk.settings.stateDirectory.clear();
  second.then([&] { EXPECT_EQ(second.trimmed(7), std::string(15, ' ') + "Fremde Datei am Platz des Journals: nicht gelesen"); });
  second.key('1').type("Becker").enter().type("Bonn").enter().esc().then([&] {
    EXPECT_EQ(second.trimmed(7), std::string(19, ' ') + "Journal nicht schreibbar: bitte speichern");
  });
  second.run("KUNDEN");
  EXPECT_EQ(modeOf(first.dir / ".KUNDEN.kvt-journal"), 0666u);
}

// Never-saved journals and journals of a file that is gone are rescued at a start only when
// they are the run's own.
TEST(JournalPlaces, AnotherUsersLeftJournalsAreNeverRescued) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const struct {
    const char* what;
    std::function<void(TestProgram&)> leave;
  } cases[] = {
      {"a new database", [](TestProgram& t) {
         t.key('9').key('2').type("Name").enter().type("Ort").enter().enter();
         t.key('1').type("Zfremd").enter().type("Konto").enter().esc();
         t.run();
       }},
      {"a file that is gone", [](TestProgram& t) {
         t.writeFile("GONE.kvt", customers);
         t.key('1').type("Zfremd").enter().type("Konto").enter().esc();
         t.key('7').type("GONE").enter();
         t.run("GONE");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestProgram first;
    c.leave(first);
    killed(first.app);
    const std::vector<std::string> left = hiddenFiles(first.dir);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(::chown((first.dir / left[0]).c_str(), otherUser, otherUser), 0);
    const std::string bytes = first.readFile(left[0]);
    for (int start = 0; start < 2; ++start) {
      TestProgram next;
      runsIn(next, first);
      next.then([&] { EXPECT_EQ(next.trimmed(7), ""); });
      next.run();
    }
    EXPECT_EQ(namesIn(first.dir), left);
    EXPECT_EQ(first.readFile(left[0]), bytes);
  }
}

// A rescue is as readable as the database it comes from, whatever the umask: one of a
// never-saved database by its owner alone.
TEST(JournalPlaces, ARescueHasTheModeOfItsDatabase) {
  const mode_t umaskBefore = ::umask(022);
  const struct {
    const char* what;
    unsigned databaseMode;
    std::function<void(TestProgram&)> leave;
    const char* rescue;
  } cases[] = {
      {"a file changed meanwhile", 0600,
       [](TestProgram& t) {
         t.key('1').type("Becker").enter().type("Bonn").enter().esc();
         t.run("KUNDEN");
         killed(t.app);
         t.writeFile("KUNDEN.kvt", savedElsewhere);
       },
       "KUNDEN-gerettet.kvt"},
      {"a file that is gone", 0640,
       [](TestProgram& t) {
         t.key('1').type("Becker").enter().type("Bonn").enter().esc();
         t.key('7').type("KUNDEN").enter();
         t.run("KUNDEN");
         killed(t.app);
       },
       "KUNDEN-gerettet.kvt"},
      {"a new database", 0644,
       [](TestProgram& t) {
         t.key('9').key('2').type("Name").enter().type("Ort").enter().enter();
         t.key('1').type("Becker").enter().type("Bonn").enter().esc();
         t.run();
         killed(t.app);
       },
       "NEU-gerettet.kvt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestProgram first;
    first.writeFile("KUNDEN.kvt", customers);
    ::chmod((first.dir / "KUNDEN.kvt").c_str(), c.databaseMode);
    c.leave(first);
    TestProgram second;
    runsIn(second, first);
    second.run(std::filesystem::exists(first.dir / "KUNDEN.kvt") ? "KUNDEN" : "");
    ASSERT_TRUE(std::filesystem::exists(first.dir / c.rescue)) << c.rescue;
    EXPECT_EQ(modeOf(first.dir / c.rescue), std::string(c.rescue) == "NEU-gerettet.kvt" ? 0600u : c.databaseMode);
  }
  ::umask(umaskBefore);
}

// The extension is the same in any case: a capital one is cut from the rescue's name too.
// (That the journal of a capital file that is gone is found, JournalRuns shows.)
TEST(JournalPlaces, ACapitalExtensionIsCutFromTheRescuesName) {
  TestProgram first;
  first.writeFile("KUNDEN.KVT", customers);
  first.key('1').type("Becker").enter().type("Bonn").enter().esc();
  first.run("KUNDEN");
  killed(first.app);
  EXPECT_EQ(hiddenFiles(first.dir), std::vector<std::string>{".KUNDEN.KVT-journal"});
  first.writeFile("KUNDEN.KVT", savedElsewhere);
  TestProgram second;
  runsIn(second, first);
  second.then([&] {
    EXPECT_EQ(second.trimmed(7), "       Datei war geändert: ungesicherte Änderungen in KUNDEN-gerettet.kvt");
  });
  second.run("KUNDEN");
}

}  // namespace
