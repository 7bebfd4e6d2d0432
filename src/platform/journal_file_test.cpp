#include "platform/journal_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "disk_faults.h"
#include "platform/disk_test_util.h"
#include "wait_until.h"

using JournalFiles = DiskFixture;

TEST_F(JournalFiles, WrittenBesideTheDatabaseAndTakenByTheNextRunOnly) {
  put("KUNDEN.kvt", "x");
  ::chmod(path("KUNDEN.kvt").c_str(), 0640);
  const std::string at = journalPathBeside(path("KUNDEN.kvt"));
  EXPECT_EQ(at, path(".KUNDEN.kvt-journal"));
  {
    JournalFile j;
    ASSERT_EQ(beginJournal(j, at, path("KUNDEN.kvt"), "head\n"), ErrorCode::none);
    ASSERT_EQ(appendJournal(j, "eins\n"), ErrorCode::none);
    EXPECT_EQ(get(".KUNDEN.kvt-journal"), "head\neins\n");  // there at once, before any sync
    EXPECT_EQ(mode(".KUNDEN.kvt-journal"), 0640u);
    // A live journal is nobody else's (a second lock of one process conflicts as another run's would).
    JournalFile other;
    std::string bytes;
    EXPECT_EQ(takeJournal(other, at, bytes), ErrorCode::fileInUse);
    EXPECT_EQ(beginJournal(other, at, path("KUNDEN.kvt"), "fremd\n"), ErrorCode::fileInUse);
    EXPECT_EQ(get(".KUNDEN.kvt-journal"), "head\neins\n");
  }
  // The run is gone: its journal stays, and the next takes it over and goes on with it.
  JournalFile next;
  std::string bytes;
  ASSERT_EQ(takeJournal(next, at, bytes), ErrorCode::none);
  EXPECT_EQ(bytes, "head\neins\n");
  ASSERT_EQ(cutJournal(next, 5), ErrorCode::none);
  ASSERT_EQ(appendJournal(next, "zwei\n"), ErrorCode::none);
  EXPECT_EQ(get(".KUNDEN.kvt-journal"), "head\nzwei\n");
  removeJournal(next);
  EXPECT_EQ(entries(), Names{"KUNDEN.kvt"});
  JournalFile none;
  EXPECT_EQ(takeJournal(none, at, bytes), ErrorCode::fileNotFound);
}

// A removal is made durable at once: a power cut after a save must not bring the journal back.
TEST_F(JournalFiles, ARemovalFlushesItsDirectory) {
  put("A.kvt", "x");
  JournalFile j;
  ASSERT_EQ(beginJournal(j, path(".A.kvt-journal"), path("A.kvt"), "h\n"), ErrorCode::none);
  DiskFault counted(WriteStep::syncDirectory, EIO);  // the flush is tried, its failure changes nothing
  removeJournal(j);
  EXPECT_EQ(counted.tries(), 1);
  EXPECT_EQ(entries(), Names{"A.kvt"});
}

// A background sync that failed lost entries (the kernel drops them and the next sync
// succeeds): the journal takes no more, and the next entry says why, so that the user is told
// to save. A file system that cannot sync such a file takes nothing away.
TEST_F(JournalFiles, ASyncThatLostEntriesIsToldAtTheNextOne) {
  put("A.kvt", "x");
  const struct {
    int error;
    ErrorCode told;
  } cases[] = {{ENOSPC, ErrorCode::diskFull}, {EIO, diskErrorFromErrno(EIO)}, {EINVAL, ErrorCode::none}};
  for (const auto& c : cases) {
    DiskFault sick(WriteStep::syncJournal, c.error);
    JournalFile j;
    ASSERT_EQ(beginJournal(j, path(".A.kvt-journal"), path("A.kvt"), "h\n"), ErrorCode::none);
    // Each empty entry asks for a sync; a third one begun means the first has ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sick.tries() < 3 && std::chrono::steady_clock::now() < until) {
      if (appendJournal(j, "") != ErrorCode::none) break;
    }
    EXPECT_EQ(appendJournal(j, "e\n"), c.told) << errorName(c.error);
    EXPECT_EQ(get(".A.kvt-journal"), c.told == ErrorCode::none ? "h\ne\n" : "h\n") << errorName(c.error);
    removeJournal(j);
  }
}

// Only a load replays or rescues a journal: a new one never takes the place of one unread.
TEST_F(JournalFiles, ALeftoverWithEntriesIsNeverReplaced) {
  put("A.kvt", "x");
  put(".A.kvt-journal", "alt\n");
  JournalFile j;
  EXPECT_EQ(beginJournal(j, path(".A.kvt-journal"), path("A.kvt"), "neu\n"), ErrorCode::fileInUse);
  EXPECT_EQ(get(".A.kvt-journal"), "alt\n");
  put(".A.kvt-journal", "");
  ASSERT_EQ(beginJournal(j, path(".A.kvt-journal"), path("A.kvt"), "neu\n"), ErrorCode::none);
  EXPECT_EQ(get(".A.kvt-journal"), "neu\n");
}

TEST_F(JournalFiles, NewDatabasesJournalApartAndForTheOwnerOnly) {
  JournalFile a;
  JournalFile b;
  ASSERT_EQ(beginNewDatabaseJournal(a, root, "a\n"), ErrorCode::none);
  ASSERT_EQ(beginNewDatabaseJournal(b, root, "b\n"), ErrorCode::none);
  EXPECT_NE(a.path, b.path);
  EXPECT_EQ(mode(a.path.substr(root.size() + 1)), 0600u);
  put(".karvento-Ab12Zz", "a save's leftover");
  put(".karvento-neu-x.kvt", "not a journal");
  std::vector<std::string> found = newDatabaseJournals(root);
  std::sort(found.begin(), found.end());
  std::vector<std::string> expected{a.path, b.path};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

TEST_F(JournalFiles, JournalsWithoutFileAreThoseWhoseDatabaseIsGone) {
  for (const char* name : {".DA.kvt-journal", "DA.kvt", ".WEG.kvt-journal", ".LINK.kvt-journal",
                           ".karvento-neu-Ab12Zz.kvt-journal", ".kvt-journal"}) {
    put(name, "x");
  }
  ASSERT_EQ(::symlink("nirgends", path("LINK.kvt").c_str()), 0);  // a file, if dangling: the load judges it
  EXPECT_EQ(journalsWithoutFile(root), std::vector<std::string>{path(".WEG.kvt-journal")});
}

// The journal is removed once its rescue is written: a rescue whose name may not be on the disk
// is a failure, so that the journal stays. A file system that cannot sync a directory loses nothing.
TEST_F(JournalFiles, ARescueWhoseDirectoryFlushFailsIsAFailure) {
  const struct {
    WriteStep step;
    int error;
    ErrorCode told;
  } cases[] = {{WriteStep::syncDirectory, EIO, diskErrorFromErrno(EIO)},
               {WriteStep::syncDirectory, ENOSPC, ErrorCode::diskFull},
               {WriteStep::syncDirectory, EINVAL, ErrorCode::none},
               {WriteStep::sync, EIO, diskErrorFromErrno(EIO)}};
  for (const auto& c : cases) {
    DiskFault sick(c.step, c.error);
    std::string name;
    EXPECT_EQ(writeRescueFile(root, "A-gerettet", "gerettet", 0600, false, name), c.told) << c.error;
    EXPECT_EQ(sick.tries(), 1);
  }
}

TEST_F(JournalFiles, ARescueNeverTakesTheNameOfAFile) {
  put("KUNDEN-gerettet.kvt", "vorher");
  std::string name;
  ASSERT_EQ(writeRescueFile(root, "KUNDEN-gerettet", "gerettet", 0640, true, name), ErrorCode::none);
  EXPECT_EQ(name, "KUNDEN-gerettet-2.kvt");
  EXPECT_EQ(get("KUNDEN-gerettet.kvt"), "vorher");
  EXPECT_EQ(get("KUNDEN-gerettet-2.kvt"), "gerettet");
  EXPECT_EQ(mode("KUNDEN-gerettet-2.kvt") & 0222, 0u);
  EXPECT_EQ(entries(), (Names{"KUNDEN-gerettet-2.kvt", "KUNDEN-gerettet.kvt"}));
}

// The rescue is written as a save is, through the same host calls: each of them failing fails
// the rescue, so that its journal stays, and leaves no temporary file. Once the rescue has its
// name, it stays: a second copy where the disk is sick, never one less.
class RescueOnASickDisk : public DiskFixture, public testing::WithParamInterface<FaultCase> {};

TEST_P(RescueOnASickDisk, FailsAndLeavesNoTemporaryFile) {
  const FaultCase c = GetParam();
  DiskFault fault(c.step, c.error);
  std::string name;
  EXPECT_NE(writeRescueFile(root, "A-gerettet", "gerettet", 0600, false, name), ErrorCode::none);
  EXPECT_GT(fault.tries(), 0);
  fault.heal();
  if (c.step == WriteStep::syncDirectory) {
    EXPECT_EQ(entries(), Names{"A-gerettet.kvt"});
    EXPECT_EQ(get("A-gerettet.kvt"), "gerettet");
  } else {
    EXPECT_EQ(entries(), Names{});
  }
}

// A rescue makes a new file: it keeps no backup, and never links one.
INSTANTIATE_TEST_SUITE_P(EveryStep, RescueOnASickDisk, testing::ValuesIn(everyFaultButTheBackup()),
                         [](const testing::TestParamInfo<FaultCase>& i) { return faultName(i.param); });

// Only the run's own journal is taken, and nothing is read of anything else in its place; a
// journal is made no more writable than by its owner.
TEST_F(JournalFiles, OnlyTheRunsOwnJournalIsTakenAndNothingElseIsRead) {
  put("A.kvt", "x");
  ::chmod(path("A.kvt").c_str(), 0666);
  {
    JournalFile j;
    ASSERT_EQ(beginJournal(j, path(".A.kvt-journal"), path("A.kvt"), "h\n"), ErrorCode::none);
    EXPECT_EQ(mode(".A.kvt-journal"), 0644u);
  }
  const struct {
    const char* what;
    void (*plant)(const std::string& journal);
  } cases[] = {
      {"writable by others", [](const std::string& j) { ::chmod(j.c_str(), 0646); }},
      {"writable by the group", [](const std::string& j) { ::chmod(j.c_str(), 0664); }},
      {"a second name", [](const std::string& j) { ASSERT_EQ(::link(j.c_str(), (j + "-zwei").c_str()), 0); }},
      {"a link", [](const std::string& j) {
         ::rename(j.c_str(), (j + "-ziel").c_str());
         ASSERT_EQ(::symlink((j + "-ziel").c_str(), j.c_str()), 0);
       }},
      {"a FIFO", [](const std::string& j) {
         ::unlink(j.c_str());
         ::mkfifo(j.c_str(), 0600);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = path(".A.kvt-journal");
    std::filesystem::remove(at);
    for (const char* other : {"-zwei", "-ziel"}) std::filesystem::remove(at + other);
    put(".A.kvt-journal", "h\neins\n");
    ::chmod(at.c_str(), 0600);
    c.plant(at);
    JournalFile j;
    int reads = 0;
    EXPECT_EQ(takeJournal(j, at, 1 << 20, [&](std::string_view) { return ++reads > 0; }), ErrorCode::foreignFile);
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(journalOpen(j));
    EXPECT_EQ(beginJournal(j, at, path("A.kvt"), "neu\n"), ErrorCode::foreignFile);
    bool live = false;
    EXPECT_EQ(journalOf(d, "A.kvt", live), "");
  }
}

// A journal larger than the limit is taken unread, and goes aside whole; so does one that
// cannot be read, under a name of its own beside any earlier one.
TEST_F(JournalFiles, AJournalThatCannotBeReadGoesAsideWhole) {
  put(".A.kvt-journal-defekt", "earlier");
  for (const char* expected : {".A.kvt-journal-defekt-2", ".A.kvt-journal-defekt-3"}) {
    put(".A.kvt-journal", std::string(3000, 'x'));
    ::chmod(path(".A.kvt-journal").c_str(), 0600);
    JournalFile j;
    int reads = 0;
    EXPECT_EQ(takeJournal(j, path(".A.kvt-journal"), 2000, [&](std::string_view) { return ++reads > 0; }),
              ErrorCode::damagedFile);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(j.size, 3000);
    std::string name;
    ASSERT_EQ(moveJournalAside(j, name), ErrorCode::none);
    EXPECT_EQ(name, expected);
    EXPECT_FALSE(journalOpen(j));
    EXPECT_EQ(get(expected), std::string(3000, 'x'));
  }
  EXPECT_EQ(get(".A.kvt-journal-defekt"), "earlier");
  EXPECT_TRUE(journalsWithoutFile(root).empty());
  EXPECT_TRUE(newDatabaseJournals(root).empty());
}

// Read in pieces, and no further than the reader asks.
TEST_F(JournalFiles, AJournalIsReadInPiecesUntilTheReaderStops) {
  const std::string bytes(300'000, 'j');
  put(".A.kvt-journal", bytes);
  ::chmod(path(".A.kvt-journal").c_str(), 0600);
  std::string read;
  int pieces = 0;
  JournalFile j;
  ASSERT_EQ(takeJournal(j, path(".A.kvt-journal"), 1 << 20, [&](std::string_view piece) {
              read += piece;
              return ++pieces < 2;
            }),
            ErrorCode::none);
  EXPECT_EQ(pieces, 2);
  EXPECT_LT(read.size(), bytes.size());
  EXPECT_EQ(read, bytes.substr(0, read.size()));
}

// Where the journal goes when its place is taken: a directory of the user's alone, a name per
// database path.
TEST_F(JournalFiles, ElsewhereIsADirectoryOfTheUsersAloneWithANamePerPath) {
  EXPECT_EQ(journalPathElsewhere(path("state"), "/daten/KUNDEN.kvt", false), "");  // asking makes no directory
  EXPECT_FALSE(std::filesystem::exists(path("state")));
  const std::string a = journalPathElsewhere(path("state"), "/daten/KUNDEN.kvt", true);
  const std::string b = journalPathElsewhere(path("state"), "/andere/KUNDEN.kvt", true);
  EXPECT_TRUE(a.starts_with(path("state/journal/.KUNDEN.kvt-"))) << a;
  EXPECT_TRUE(a.ends_with("-journal")) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(a, journalPathElsewhere(path("state"), "/daten/KUNDEN.kvt", false));
  EXPECT_EQ(mode("state") & 0777, 0700u);
  EXPECT_EQ(mode("state/journal") & 0777, 0700u);
  ::chmod(path("state/journal").c_str(), 0777);
  EXPECT_EQ(journalPathElsewhere(path("state"), "/daten/KUNDEN.kvt", true), "");
  EXPECT_EQ(journalPathElsewhere("", "/daten/KUNDEN.kvt", true), "");
}

namespace {

std::set<std::string> threadsOfThisProcess() {
  std::set<std::string> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(e.path().filename().string());
  return ids;
}

// What a thread blocks while it is being made, before its own mask is set: all but SIGKILL and
// SIGSTOP.
constexpr unsigned long long everySignalBlocked = ~((1ull << (SIGKILL - 1)) | (1ull << (SIGSTOP - 1)));

// The signals a thread of this process blocks, from its status.
unsigned long long blockedSignals(const std::string& thread) {
  std::ifstream status("/proc/self/task/" + thread + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

}  // namespace

// The program's signals are handled where it waits for keys: the journal's syncing thread,
// which lives as long as the journal, takes none of them.
TEST_F(JournalFiles, ItsSyncingThreadTakesNoneOfTheProgramsSignals) {
  put("A.kvt", "x");
  const std::set<std::string> before = threadsOfThisProcess();
  JournalFile j;
  ASSERT_EQ(beginJournal(j, path(".A.kvt-journal"), path("A.kvt"), "h\n"), ErrorCode::none);
  int started = 0;
  for (const std::string& t : threadsOfThisProcess()) {
    if (before.count(t) != 0) continue;
    ++started;
    // A thread is made with every signal blocked, and takes its own mask once it runs.
    unsigned long long blocked = everySignalBlocked;
    waitUntil([&] { return (blocked = blockedSignals(t)) != everySignalBlocked; }, std::chrono::seconds(5),
              std::chrono::milliseconds(1));
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGWINCH}) EXPECT_NE(blocked & (1ull << (sig - 1)), 0u) << "signal " << sig;
  }
  EXPECT_EQ(started, 1);
  removeJournal(j);
}
