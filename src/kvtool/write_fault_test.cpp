// kvtool's two writes, import --force and export -o, when the disk fails or a signal ends the
// command: the earlier file stays byte for byte and nothing is left beside it but the backup of
// a replaced database, which holds the earlier file.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "disk_faults.h"
#include "files.h"
#include "core/file_reader.h"
#include "core/file_writer.h"
#include "kvtool/export.h"
#include "kvtool/import.h"
#include "platform/unfinished_write.h"
#include "platform/write_calls.h"
#include "scratch_drive.h"
#include "test_database.h"

namespace {

enum class Command { import, exportTo };

const char* commandName(Command c) { return c == Command::import ? "import" : "export"; }

struct KvtoolWrites {
  ScratchDirectory scratch{"kvtool-writes"};
  std::string earlierDatabase;
  const std::string earlierExport = "earlier\n";

  KvtoolWrites() {
    std::string bytes;
    EXPECT_EQ(encodeDatabase(makeDatabase({"Name", "Ort"}, {{"Alt", "Bonn"}}), bytes), ErrorCode::none);
    earlierDatabase = bytes;
    writeFile(path("ADR.kvt"), earlierDatabase);
    writeFile(path("neu.csv"), "Name,Ort\nMeier,Bonn\nWeber,Ulm\n");
    writeFile(path("out.csv"), earlierExport);
  }

  std::string path(const std::string& name) const { return (scratch.path / name).string(); }
  std::vector<std::string> entries() const { return namesIn(scratch.path); }
  const std::vector<std::string> untouched = {"ADR.kvt", "neu.csv", "out.csv"};
  // What the directory holds besides the earlier files: an import keeps the earlier database as
  // its backup, once it got that far.
  std::vector<std::string> beside() const {
    std::vector<std::string> names = entries();
    if (std::filesystem::exists(path("ADR.kvt~"))) {
      EXPECT_EQ(readFile(path("ADR.kvt~")), earlierDatabase);
      names.erase(std::find(names.begin(), names.end(), "ADR.kvt~"));
    }
    return names;
  }

  // The file the command replaces, and what it held before.
  std::string target(Command c) const { return path(c == Command::import ? "ADR.kvt" : "out.csv"); }
  const std::string& earlier(Command c) const { return c == Command::import ? earlierDatabase : earlierExport; }

  // The command in this process, as main runs it; stderr is what it said.
  int run(Command c, std::string& err, const std::string& passwordFile = "") const {
    // An export lets SIGPIPE end it; the tests after this one rely on the disk layer's SIG_IGN.
    auto pipeBefore = std::signal(SIGPIPE, SIG_IGN);
    testing::internal::CaptureStderr();
    int status = 0;
    if (c == Command::import) {
      ImportOptions o;
      o.name = path("ADR.kvt");
      o.file = path("neu.csv");
      o.force = true;
      o.passwordFile = passwordFile;
      status = runImport(o);
    } else {
      ExportOptions o;
      o.name = path("ADR.kvt");
      o.output = path("out.csv");
      status = runExport(o);
    }
    err = testing::internal::GetCapturedStderr();
    std::signal(SIGPIPE, pipeBefore);
    return status;
  }
};

struct CommandFault {
  Command command;
  FaultCase fault;
};

void PrintTo(const CommandFault& c, std::ostream* os) {
  *os << commandName(c.command) << ", ";
  PrintTo(c.fault, os);
}

std::vector<CommandFault> commandFaults() {
  std::vector<CommandFault> cases;
  for (Command c : {Command::import, Command::exportTo}) {
    // An export keeps no backup.
    for (const FaultCase& f : c == Command::import ? everyFault() : everyFaultButTheBackup()) cases.push_back({c, f});
  }
  return cases;
}

class KvtoolOnASickDisk : public testing::TestWithParam<CommandFault> {};

TEST_P(KvtoolOnASickDisk, SaysSoKeepsTheEarlierFileAndWorksOnceTheDiskDoes) {
  const CommandFault c = GetParam();
  KvtoolWrites w;
  std::string err;
  {
    DiskFault fault(c.fault.step, c.fault.error);
    EXPECT_EQ(w.run(c.command, err), 1);
    EXPECT_GT(fault.tries(), 0);
  }
  EXPECT_EQ(err.rfind("kvtool: " + w.target(c.command) + ": ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(readFile(w.target(c.command)), w.earlier(c.command));
  EXPECT_EQ(w.beside(), w.untouched);

  EXPECT_EQ(w.run(c.command, err), 0) << err;
  EXPECT_NE(readFile(w.target(c.command)), w.earlier(c.command));
  EXPECT_EQ(w.beside(), w.untouched);
  EXPECT_EQ(std::filesystem::exists(w.path("ADR.kvt~")), c.command == Command::import);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, KvtoolOnASickDisk, testing::ValuesIn(commandFaults()),
                         [](const testing::TestParamInfo<CommandFault>& i) {
                           return std::string(commandName(i.param.command)) + faultName(i.param.fault);
                         });

// The command in a child of its own that stops inside its first write, as kvtool does with
// the signal handlers of its main; -1 when it never got there.
int readyFd = -1;
ssize_t writeThenWait(int, const iovec*, int) {
  const char c = 'w';
  if (::write(readyFd, &c, 1) != 1) ::_exit(4);
  for (;;) ::pause();
}

pid_t writingChild(const KvtoolWrites& w, Command command, const std::string& passwordFile = "") {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    readyFd = ready[1];
    // As a shell starts it: whoever runs the tests may ignore SIGINT.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
    removeUnfinishedWriteOnSignals();
    WriteCalls calls = hostWriteCalls();
    calls.write = writeThenWait;
    replaceWriteCalls(calls);
    std::string err;
    ::_exit(w.run(command, err, passwordFile) == 0 ? 0 : 3);
  }
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  const bool writing = child > 0 && ::poll(&p, 1, 20'000) == 1;
  ::close(ready[0]);
  if (!writing && child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return writing ? child : -1;
}

struct CommandSignal {
  Command command;
  int signal;
};

void PrintTo(const CommandSignal& c, std::ostream* os) { *os << commandName(c.command) << ", " << strsignal(c.signal); }

class KvtoolEndedBySignal : public testing::TestWithParam<CommandSignal> {};

TEST_P(KvtoolEndedBySignal, TakesItsTemporaryFileWithIt) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer hands no signal to the handler of a child forked while the helpers of work
  // in parts wait for more: the child would never end. The other builds run it.
  GTEST_SKIP() << "no signal reaches a child forked from threads under ThreadSanitizer";
#endif
  const CommandSignal c = GetParam();
  KvtoolWrites w;
  const pid_t child = writingChild(w, c.command);
  ASSERT_GT(child, 0) << "kvtool never began to write";
  // The temporary file is there while the command writes.
  EXPECT_EQ(w.entries().size(), w.untouched.size() + 1);
  ::kill(child, c.signal);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);
  EXPECT_EQ(readFile(w.target(c.command)), w.earlier(c.command));
  if (c.signal == SIGKILL) {
    // Nothing can be done at SIGKILL: the next write into the directory removes what is left.
    EXPECT_EQ(w.entries().size(), w.untouched.size() + 1);
    std::string err;
    EXPECT_EQ(w.run(Command::exportTo, err), 0) << err;
  }
  EXPECT_EQ(w.entries(), w.untouched);
}

std::vector<CommandSignal> commandSignals() {
  std::vector<CommandSignal> cases;
  for (Command c : {Command::import, Command::exportTo}) {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) cases.push_back({c, s});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, KvtoolEndedBySignal, testing::ValuesIn(commandSignals()),
                         [](const testing::TestParamInfo<CommandSignal>& i) {
                           return std::string(commandName(i.param.command)) + sigabbrev_np(i.param.signal);
                         });

// The stored password makes a database protected, not its read-only bit.
struct ProtectedDatabase : KvtoolWrites {
  ProtectedDatabase() {
    std::string bytes;
    EXPECT_EQ(encodeDatabase(makeDatabase({"Name", "Ort"}, {{"Alt", "Bonn"}}, "Geheim"), bytes), ErrorCode::none);
    earlierDatabase = bytes;
    writeFile(path("ADR.kvt"), earlierDatabase);
    writeFile(path("right"), "Geheim\n");
    writeFile(path("wrong"), "geheim\n");
  }
  unsigned mode(const std::string& name) const { return modeOf(path(name)); }
  std::string storedPassword() const {
    FileReader reader;
    const std::string bytes = readFile(path("ADR.kvt"));
    reader.bytes = bytes;
    EXPECT_EQ(readPassword(reader), ErrorCode::none);
    return reader.password;
  }
};

TEST(KvtoolProtectedImport, AProtectedDatabaseMadeWritableIsReplacedOnlyWithItsPasswordAndKeepsIt) {
  ProtectedDatabase w;
  ::chmod(w.path("ADR.kvt").c_str(), 0644);
  std::string err;
  EXPECT_EQ(w.run(Command::import, err, w.path("wrong")), 1);
  EXPECT_EQ(err, "kvtool: " + w.path("ADR.kvt") + ": wrong password\n");
  EXPECT_EQ(readFile(w.path("ADR.kvt")), w.earlierDatabase);
  EXPECT_EQ(w.run(Command::import, err, w.path("right")), 0) << err;
  EXPECT_EQ(w.storedPassword(), "Geheim");
  EXPECT_EQ(w.mode("ADR.kvt"), 0444u);
}

// Nothing on the way makes the protected file writable, so a killed import cannot leave it so.
TEST(KvtoolProtectedImport, AKilledImportLeavesTheProtectedFileAsItWas) {
  ProtectedDatabase w;
  makeReadOnly(w.path("ADR.kvt"));
  const pid_t child = writingChild(w, Command::import, w.path("right"));
  ASSERT_GT(child, 0) << "kvtool never began to write";
  EXPECT_EQ(w.mode("ADR.kvt"), 0444u);
  // The new file is read-only from its first byte.
  for (const std::string& name : w.entries()) {
    if (name.rfind(".karvento-", 0) == 0) {
      EXPECT_EQ(w.mode(name), 0444u) << name;
    }
  }
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_EQ(w.mode("ADR.kvt"), 0444u);
  EXPECT_EQ(readFile(w.path("ADR.kvt")), w.earlierDatabase);
}

}  // namespace
