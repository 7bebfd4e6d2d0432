#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/current_directory.h"
#include "platform/disk.h"
#include "platform/disk_test_util.h"
#include "platform/printer.h"
#include "platform/settings.h"
#include "platform/stop_request.h"
#include "offline_device.h"
#include "print_commands.h"
#include "wait_until.h"

namespace {

class Printer : public DiskFixture {
 protected:
  PrinterJob job;

  void TearDown() override {
    endPrintJob(job, d.settings);
    DiskFixture::TearDown();
  }
  void usePrinter(const std::string& printer, bool utf8 = false) {
    endPrintJob(job, d.settings);
    d.settings.printer = printer;
    d.settings.printerUtf8 = utf8;
  }
};

using Clock = std::chrono::steady_clock;

std::int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Waits until the command of the open pipe job has ended, without reaping it.
void waitForCommandToEnd(const PrinterJob& job) {
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(job.pid), &info, WEXITED | WNOWAIT);
}

}  // namespace

TEST_F(Printer, AppendsToAFile) {
  put("out.prn", "alt\r\n");
  usePrinter(path("out.prn"));
  EXPECT_EQ(printText(job, d.settings, "Hallo \x84"), ErrorCode::none);
  EXPECT_EQ(get("out.prn"), "alt\r\nHallo \x84");  // flushed at once
  EXPECT_EQ(endPrintLine(job, d.settings), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(job.fd, -1);
  EXPECT_EQ(printText(job, d.settings, "zwei"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("out.prn"), "alt\r\nHallo \x84\r\nzwei");
}

TEST_F(Printer, WithoutASettingKarventoPrnInTheStartDirectory) {
  mkdir("start/other");
  init("start");
  ASSERT_EQ(changeDirectory(d, "other\\."), ErrorCode::none);
  EXPECT_EQ(d.settings.printer, "");
  EXPECT_EQ(printText(job, d.settings, "x"), ErrorCode::none);
  EXPECT_EQ(endPrintLine(job, d.settings), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("start/karvento.prn"), "x\r\n");
}

TEST_F(Printer, Utf8Charset) {
  usePrinter(path("utf8.prn"), true);
  EXPECT_EQ(printText(job, d.settings, "\x84\x94\x81\xE1 \xFA\x01"), ErrorCode::none);
  EXPECT_EQ(printText(job, d.settings, "a\r\nb"), ErrorCode::none);
  EXPECT_EQ(endPrintLine(job, d.settings), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("utf8.prn"), "äöüß ·☺a\r\nb\r\n");
}

TEST_F(Printer, ToAPipeOneJobPerEndPrintJob) {
  usePrinter("|cat >> '" + path("pipe.txt") + "'");
  EXPECT_EQ(printText(job, d.settings, "eins"), ErrorCode::none);
  EXPECT_TRUE(job.isPipe);
  int firstJob = job.pid;
  EXPECT_GT(firstJob, 0);
  EXPECT_EQ(endPrintLine(job, d.settings), ErrorCode::none);
  ASSERT_NE(job.fd, -1);
  EXPECT_EQ(printText(job, d.settings, "zwei \x84"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);  // waits for the command
  EXPECT_EQ(job.fd, -1);
  EXPECT_EQ(job.pid, -1);
  EXPECT_EQ(get("pipe.txt"), "eins\r\nzwei \x84");
  EXPECT_EQ(printText(job, d.settings, "!"), ErrorCode::none);
  EXPECT_NE(job.pid, firstJob);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("pipe.txt"), "eins\r\nzwei \x84!");
}

TEST_F(Printer, AFormFeedEndsASheetThatHasSomethingOnIt) {
  usePrinter(path("ff.prn"), true);  // converted to UTF-8: the form feed still goes as byte 12
  EXPECT_EQ(printText(job, d.settings, "a"), ErrorCode::none);
  EXPECT_EQ(endPrintSheet(job, d.settings), ErrorCode::none);  // not asked for
  EXPECT_EQ(get("ff.prn"), "a");
  d.settings.printerFormFeed = true;
  EXPECT_EQ(endPrintSheet(job, d.settings), ErrorCode::none);
  EXPECT_EQ(endPrintSheet(job, d.settings), ErrorCode::none);  // an empty sheet is not ejected
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(endPrintSheet(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("ff.prn"), "a\f");
  EXPECT_EQ(endPrintLine(job, d.settings), ErrorCode::none);
  EXPECT_EQ(endPrintSheet(job, d.settings), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("ff.prn"), "a\f\r\n\f");

  // A command's job that ended takes its sheet with it: nothing is left to eject.
  usePrinter("|cat >> '" + path("ff.txt") + "'");
  EXPECT_EQ(printText(job, d.settings, "b"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(endPrintSheet(job, d.settings), ErrorCode::none);
  EXPECT_EQ(job.fd, -1);
  EXPECT_EQ(get("ff.txt"), "b");
}

// Whether it fails before taking its job, after it, or is ended by a signal, a command's
// failure is its own code at the latest at the end of the job, and what it said is in the log
// between the lines that name the command and how it ended.
TEST_F(Printer, ACommandThatFailsIsReportedWithItsWordsInTheLog) {
  const struct {
    const char* command;
    const char* said;
    const char* ending;
  } cases[] = {
      {"sh -c 'echo kaputt >&2; exit 3'", "kaputt\n", "--- Druckbefehl endete mit Status 3\n"},
      {"cat > /dev/null; echo spät >&2; exit 1", "spät\n", "--- Druckbefehl endete mit Status 1\n"},
      {"no-such-command-karvento", "not found\n", "--- Druckbefehl endete mit Status 127\n"},
      {"cat > /dev/null; kill -9 $$", "", "--- Druckbefehl durch Signal 9 beendet\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    usePrinter(std::string("|") + c.command);
    d.settings.printerLog = path("state/karvento/printer.log");
    std::filesystem::remove_all(path("state"));
    ErrorCode piece = printText(job, d.settings, "x");
    ErrorCode end = endPrintJob(job, d.settings);
    EXPECT_EQ(piece == ErrorCode::none ? end : piece, ErrorCode::printCommandFailed);
    EXPECT_EQ(job.fd, -1);
    EXPECT_EQ(job.pid, -1);
    const std::string log = get("state/karvento/printer.log");
    EXPECT_EQ(log.rfind("--- ", 0), 0u) << log;
    const std::size_t named = log.find(std::string(" Druckbefehl: ") + c.command + "\n");
    ASSERT_NE(named, std::string::npos) << log;
    const std::string after = log.substr(log.find('\n', named) + 1);
    EXPECT_TRUE(after.ends_with(std::string(c.said) + c.ending)) << log;
  }
}

// Before the next piece and before the user is asked for new paper, a command that has
// failed already is reported, and the job is closed: repeating opens a new one.
TEST_F(Printer, ACommandThatFailedMidJobIsReportedAtTheNextPieceOrSheet) {
  for (bool atTheSheet : {false, true}) {
    SCOPED_TRACE(atTheSheet ? "change of sheet" : "next piece");
    usePrinter("|head -c 1 > '" + path("first.txt") + "'; exit 4");
    ASSERT_EQ(printText(job, d.settings, "a"), ErrorCode::none);
    waitForCommandToEnd(job);
    EXPECT_EQ(atTheSheet ? endPrintSheet(job, d.settings) : printText(job, d.settings, "b"), ErrorCode::printCommandFailed);
    EXPECT_EQ(job.fd, -1);
    EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
    EXPECT_EQ(get("first.txt"), "a");
  }
}

// A command that took the sheet's first piece and failed: repeating the step that found it,
// the next piece, the change of sheet or the end of the job, gives a new command the sheet
// from its start.
TEST_F(Printer, RepeatingAfterAFailedCommandPrintsItsSheetAgain) {
  enum class Found { atTheNextPiece, atTheChangeOfSheet, atTheEndOfTheJob };
  const struct {
    Found found;
    const char* printed;
  } cases[] = {
      {Found::atTheNextPiece, "ab"},
      {Found::atTheChangeOfSheet, "a\f"},
      {Found::atTheEndOfTheJob, "a\f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.found));
    std::filesystem::remove(path("runs"));
    std::filesystem::remove(path("out.txt"));
    usePrinter(commandFailingFirst(path("runs"), "head -c 1 > /dev/null; exit 4", "cat >> '" + path("out.txt") + "'"));
    d.settings.printerFormFeed = true;
    ASSERT_EQ(printText(job, d.settings, "a"), ErrorCode::none);
    waitForCommandToEnd(job);
    auto step = [&] {
      switch (c.found) {
        case Found::atTheNextPiece: return printText(job, d.settings, "b");
        case Found::atTheChangeOfSheet: return endPrintSheet(job, d.settings);
        case Found::atTheEndOfTheJob: return finishPrintJob(job, d.settings);
      }
      return ErrorCode::none;
    };
    EXPECT_EQ(step(), ErrorCode::printCommandFailed);
    EXPECT_EQ(job.fd, -1);
    EXPECT_EQ(step(), ErrorCode::none);
    EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
    EXPECT_EQ(get("out.txt"), c.printed);
    EXPECT_EQ(get("runs"), "2\n");
  }
}

// Leaving instead of repeating gives the lost sheet up: no command runs for it.
TEST_F(Printer, ASheetLostByAFailedCommandIsGivenUpWhenTheUserLeaves) {
  usePrinter(commandFailingFirst(path("runs"), "head -c 1 > /dev/null; exit 4", "cat >> '" + path("out.txt") + "'"));
  ASSERT_EQ(printText(job, d.settings, "a"), ErrorCode::none);
  waitForCommandToEnd(job);
  EXPECT_EQ(printText(job, d.settings, "b"), ErrorCode::printCommandFailed);
  forgetLostSheet(job);
  EXPECT_EQ(finishPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("runs"), "1\n");
  EXPECT_FALSE(exists("out.txt"));
}

// The change of sheet waits for a command that is slow to start until it has the sheet.
TEST_F(Printer, AtTheChangeOfSheetASlowCommandIsGivenTheSheet) {
  usePrinter("|sleep 0.3; cat > '" + path("slow.txt") + "'");
  ASSERT_EQ(printText(job, d.settings, "Blatt"), ErrorCode::none);
  EXPECT_EQ(endPrintSheet(job, d.settings), ErrorCode::none);
  int unread = -1;
  ASSERT_EQ(::ioctl(job.fd, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 0);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("slow.txt"), "Blatt");
}

// The log is a help, never a condition: where it cannot be written, printing goes on.
TEST_F(Printer, APrinterLogThatCannotBeWrittenLeavesPrintingAsItWas) {
  put("plain", "a file, not a directory");
  usePrinter("|cat > '" + path("out.txt") + "'; echo kaputt >&2");
  d.settings.printerLog = path("plain/karvento/printer.log");
  EXPECT_EQ(printText(job, d.settings, "x"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("out.txt"), "x");
  EXPECT_EQ(get("plain"), "a file, not a directory");
}

// The log takes only a file of the user's in a directory of the user's alone: another user's
// link, file or directory there gets none of the command lines, and a FIFO never holds the
// printing up.
TEST_F(Printer, ThePrinterLogIsWrittenOnlyWhereNobodyElseCanReadOrHoldIt) {
  constexpr int otherUser = 4243;
  const struct {
    const char* what;
    bool needsRoot;
    void (*plant)(const std::string& root);
    const char* untouched;  // a file that must keep its bytes ("" for none)
  } cases[] = {
      {"a link to a file of the user's", false,
       [](const std::string& root) {
         writeFile(root + "/geheim.txt", "geheim\n");
         ASSERT_EQ(::symlink((root + "/geheim.txt").c_str(), (root + "/state/karvento/printer.log").c_str()), 0);
       },
       "geheim.txt"},
      {"another user's log", true,
       [](const std::string& root) {
         writeFile(root + "/state/karvento/printer.log", "fremd\n");
         ::chmod((root + "/state/karvento/printer.log").c_str(), 0666);
         ASSERT_EQ(::chown((root + "/state/karvento/printer.log").c_str(), otherUser, otherUser), 0);
       },
       "state/karvento/printer.log"},
      {"another user's directory", true,
       [](const std::string& root) {
         writeFile(root + "/state/karvento/printer.log", "fremd\n");
         ::chmod((root + "/state/karvento").c_str(), 0777);
         ASSERT_EQ(::chown((root + "/state/karvento").c_str(), otherUser, otherUser), 0);
       },
       "state/karvento/printer.log"},
      {"a directory that others may write", false,
       [](const std::string& root) {
         writeFile(root + "/state/karvento/printer.log", "alt\n");
         ::chmod((root + "/state/karvento").c_str(), 0777);
       },
       "state/karvento/printer.log"},
      {"a FIFO", false,
       [](const std::string& root) { ASSERT_EQ(::mkfifo((root + "/state/karvento/printer.log").c_str(), 0600), 0); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;  // a second user needs root to make
    std::filesystem::remove_all(path("state"));
    mkdir("state/karvento");
    ::chmod(path("state/karvento").c_str(), 0700);
    c.plant(root);
    const std::string before = *c.untouched != 0 ? get(c.untouched) : "";
    std::filesystem::remove(path("out.txt"));
    usePrinter("|cat > '" + path("out.txt") + "'; echo kaputt >&2");
    d.settings.printerLog = path("state/karvento/printer.log");
    // In a child, ended when it takes longer than any print may: a log that waits for a reader
    // of the FIFO would hold it for good.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(printText(job, d.settings, "x") == ErrorCode::none && endPrintJob(job, d.settings) == ErrorCode::none ? 0 : 1);
    int status = -1;
    waitUntil([&] { return ::waitpid(child, &status, WNOHANG) != 0; }, std::chrono::seconds(20),
              std::chrono::milliseconds(5));
    if (::waitpid(child, &status, WNOHANG) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "printing waited on the log";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(get("out.txt"), "x");
    if (*c.untouched != 0) {
      EXPECT_EQ(get(c.untouched), before);
    }
  }
}

// A missing log directory is made the user's alone.
TEST_F(Printer, AMissingLogDirectoryIsMadeForTheUserAlone) {
  usePrinter("|cat > /dev/null; echo kaputt >&2");
  d.settings.printerLog = path("state/karvento/printer.log");
  EXPECT_EQ(printText(job, d.settings, "x"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  for (const char* dir : {"state", "state/karvento"}) EXPECT_EQ(mode(dir) & 0777, 0700u) << dir;
  EXPECT_EQ(mode("state/karvento/printer.log") & 0777, 0600u);
  EXPECT_NE(get("state/karvento/printer.log").find("kaputt\n"), std::string::npos);
}

TEST_F(Printer, ADeadPipeGives57AndTheRepeatedPieceReopens) {
  usePrinter("|exit 0");
  ErrorCode first = printText(job, d.settings, "a");
  if (first == ErrorCode::none) {
    waitForCommandToEnd(job);
    // The reader is gone: EPIPE, not SIGPIPE (which would end the test program).
    EXPECT_EQ(printText(job, d.settings, "b"), ErrorCode::ioError);
  } else {
    EXPECT_EQ(first, ErrorCode::ioError);
  }
  EXPECT_EQ(job.fd, -1);
  d.settings.printer = "|cat > '" + path("again.txt") + "'";
  EXPECT_EQ(printText(job, d.settings, "b"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("again.txt"), "b");
}

TEST_F(Printer, APathThatCannotBeOpenedGives57AndThePieceCanBeRepeated) {
  usePrinter(path("missing/out.prn"));
  EXPECT_EQ(printText(job, d.settings, ""), ErrorCode::none);  // nothing to print opens nothing
  EXPECT_EQ(printText(job, d.settings, "x"), ErrorCode::ioError);
  EXPECT_EQ(endPrintLine(job, d.settings), ErrorCode::ioError);
  EXPECT_EQ(job.fd, -1);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  mkdir("missing");
  EXPECT_EQ(printText(job, d.settings, "x"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(get("missing/out.prn"), "x");
}

TEST_F(Printer, ADeviceOutOfPaper) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  usePrinter("/dev/full");  // says ENOSPC to every write, as a printer without paper may
  EXPECT_EQ(printText(job, d.settings, "x"), ErrorCode::outOfPaper);
  EXPECT_EQ(job.fd, -1);
  EXPECT_EQ(endPrintLine(job, d.settings), ErrorCode::outOfPaper);
}

TEST_F(Printer, ErrnoMapping) {
  EXPECT_EQ(printerErrorFromErrno(ENOSPC), ErrorCode::outOfPaper);
  EXPECT_EQ(printerErrorFromErrno(ETIMEDOUT), ErrorCode::printerTimeout);
  EXPECT_EQ(printerErrorFromErrno(EAGAIN), ErrorCode::printerTimeout);
  EXPECT_EQ(printerErrorFromErrno(EIO), ErrorCode::ioError);
  EXPECT_EQ(printerErrorFromErrno(EPIPE), ErrorCode::ioError);
  EXPECT_EQ(printerErrorFromErrno(ENOENT), ErrorCode::ioError);
}

TEST_F(Printer, EndingWithoutAJob) {
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
}

TEST_F(Printer, APieceCutShortByAFullFileLeavesNoFragment) {
  put("out.prn", "alt\r\n");
  usePrinter(path("out.prn"));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 8;  // the piece would end at 17 bytes
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ErrorCode failed = printText(job, d.settings, "Meier, Bonn");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_NE(failed, ErrorCode::none);
  EXPECT_EQ(get("out.prn"), "alt\r\n");
  EXPECT_EQ(printText(job, d.settings, "Meier, Bonn"), ErrorCode::none);
  EXPECT_EQ(get("out.prn"), "alt\r\nMeier, Bonn");
}

// ---------------------------------------------------------------- a printer that never answers

class SilentPrinter : public Printer {
 protected:
  void SetUp() override {
    Printer::SetUp();
    d.settings.printerTimeoutMs = 150;
  }
  // Prints pieces of a label's size until one fails; the failure and how long that piece took.
  ErrorCode printUntilFailure(std::int64_t& tookMs) {
    const std::string piece(60, 'L');
    for (int i = 0; i < 10'000; ++i) {
      auto start = Clock::now();
      ErrorCode e = printText(job, d.settings, piece);
      tookMs = msSince(start);
      if (e != ErrorCode::none) return e;
    }
    return ErrorCode::none;
  }
};

TEST_F(SilentPrinter, FifoWithoutReaderTimesOutAndTheRepeatGoesOutWhenOneCame) {
  ASSERT_EQ(::mkfifo(path("lpt").c_str(), 0600), 0);
  usePrinter(path("lpt"));
  d.settings.printerTimeoutMs = 150;
  auto start = Clock::now();
  EXPECT_EQ(printText(job, d.settings, "eins"), ErrorCode::printerTimeout);
  EXPECT_GE(msSince(start), 140);
  EXPECT_LT(msSince(start), 1000);
  int reader = ::open(path("lpt").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(printText(job, d.settings, "eins"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  char buf[16] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf), "eins");
  ::close(reader);
}

TEST_F(SilentPrinter, FullPipeToACommandThatNeverReads) {
  usePrinter("|sleep 1000");
  d.settings.printerTimeoutMs = 150;
  std::int64_t took = 0;
  EXPECT_EQ(printUntilFailure(took), ErrorCode::printerTimeout);
  EXPECT_LT(took, 1000);
  const int pid = job.pid;
  ASSERT_GT(pid, 0);
  // Left in the middle of a piece, the job ends at once, and with it the command.
  auto start = Clock::now();
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_LT(msSince(start), 1000);
  EXPECT_TRUE(processGone(pid));
}

TEST_F(SilentPrinter, CommandThatHangsAtTheEndOfItsJobIsReportedOnceAndEndedWithTheProgram) {
  int pid = -1;
  {
    PrinterJob run;
    DiskSettings s = d.settings;
    s.printer = "|cat > '" + path("job.prn") + "'; sleep 1000";
    EXPECT_EQ(printText(run, s, "Meier"), ErrorCode::none);
    pid = run.pid;
    auto start = Clock::now();
    EXPECT_EQ(endPrintJob(run, s), ErrorCode::printerTimeout);
    EXPECT_LT(msSince(start), 1000);
    EXPECT_EQ(get("job.prn"), "Meier");
    // Reported once: the way to the main screen is free again, and the command goes on.
    EXPECT_EQ(endPrintJob(run, s), ErrorCode::none);
    EXPECT_FALSE(processGone(pid));
  }
  EXPECT_TRUE(processGone(pid));
}

TEST_F(SilentPrinter, DeviceThatTakesNoBytes) {
  OfflineDevice device;
  ASSERT_FALSE(device.path.empty());
  usePrinter(device.path);
  d.settings.printerTimeoutMs = 150;
  auto start = Clock::now();
  EXPECT_EQ(printText(job, d.settings, "Meier"), ErrorCode::printerTimeout);
  EXPECT_LT(msSince(start), 1000);
  // Back online: the repeated piece goes out once.
  device.resume();
  EXPECT_EQ(printText(job, d.settings, "Meier"), ErrorCode::none);
  EXPECT_EQ(printText(job, d.settings, "!"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  EXPECT_EQ(device.received(6, 5000), "Meier!");
}

TEST_F(SilentPrinter, PieceLeftForAnotherOneStillGoesOutFirstAndOnce) {
  // A pipe with its reader in the test: full at first.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  while (::write(fds[1], "x", 1) == 1) {
  }
  job.fd = fds[1];
  job.isPipe = true;
  EXPECT_EQ(printText(job, d.settings, "Meier"), ErrorCode::printerTimeout);
  char buf[70000];
  while (::read(fds[0], buf, sizeof buf) > 0) {
  }
  // "Neue Eingabe" printed something else next: the waiting piece goes first, then that one.
  EXPECT_EQ(printText(job, d.settings, "Kiel"), ErrorCode::none);
  EXPECT_EQ(endPrintLine(job, d.settings), ErrorCode::none);
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "MeierKiel\r\n");
  EXPECT_EQ(endPrintJob(job, d.settings), ErrorCode::none);
  ::close(fds[0]);
}

TEST_F(SilentPrinter, StopRequestEndsAWaitAtOnce) {
  ASSERT_EQ(::mkfifo(path("lpt").c_str(), 0600), 0);
  usePrinter(path("lpt"));
  d.settings.printerTimeoutMs = 20'000;
  std::thread signal([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    requestStop();
  });
  auto start = Clock::now();
  EXPECT_EQ(printText(job, d.settings, "x"), ErrorCode::printerTimeout);
  signal.join();
  clearStopRequest();
  EXPECT_LT(msSince(start), 1000);
}
