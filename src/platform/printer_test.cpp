#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/disk.h"
#include "platform/disk_test_util.h"

namespace {

class PrinterTest : public DiskFixture {
 protected:
  void usePrinter(const std::string& printer, bool utf8 = false) {
    endPrintJob(d);
    d.settings.printer = printer;
    d.settings.printerUtf8 = utf8;
  }
};

// Waits until the command of the open pipe job has ended, without reaping it.
void waitForCommandToEnd(const DiskAndPrinter& d) {
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(d.printerPid), &info, WEXITED | WNOWAIT);
}

}  // namespace

TEST_F(PrinterTest, AppendsToAFile) {
  put("out.prn", "alt\r\n");
  usePrinter(path("out.prn"));
  EXPECT_EQ(printText(d, "Hallo \x84"), ErrorCode::none);
  EXPECT_EQ(get("out.prn"), "alt\r\nHallo \x84");  // flushed at once
  EXPECT_EQ(endPrintLine(d), ErrorCode::none);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
  EXPECT_EQ(d.printerStream, nullptr);
  EXPECT_EQ(printText(d, "zwei"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
  EXPECT_EQ(get("out.prn"), "alt\r\nHallo \x84\r\nzwei");
}

TEST_F(PrinterTest, WithoutASettingKarventoPrnInTheStartDirectory) {
  mkdir("start/other");
  init("start");
  ASSERT_EQ(changeDirectory(d, "other\\."), ErrorCode::none);
  EXPECT_EQ(d.settings.printer, "");
  EXPECT_EQ(printText(d, "x"), ErrorCode::none);
  EXPECT_EQ(endPrintLine(d), ErrorCode::none);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
  EXPECT_EQ(get("start/karvento.prn"), "x\r\n");
}

TEST_F(PrinterTest, Utf8Charset) {
  usePrinter(path("utf8.prn"), true);
  EXPECT_EQ(printText(d, "\x84\x94\x81\xE1 \xFA\x01"), ErrorCode::none);
  EXPECT_EQ(printText(d, "a\r\nb"), ErrorCode::none);
  EXPECT_EQ(endPrintLine(d), ErrorCode::none);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
  EXPECT_EQ(get("utf8.prn"), "äöüß ·☺a\r\nb\r\n");
}

TEST_F(PrinterTest, ToAPipeOneJobPerEndPrintJob) {
  usePrinter("|cat >> '" + path("pipe.txt") + "'");
  EXPECT_EQ(printText(d, "eins"), ErrorCode::none);
  EXPECT_TRUE(d.printerIsPipe);
  int firstJob = d.printerPid;
  EXPECT_GT(firstJob, 0);
  EXPECT_EQ(endPrintLine(d), ErrorCode::none);
  closeAllFiles(d);  // the printer job is no file: it stays open
  ASSERT_NE(d.printerStream, nullptr);
  EXPECT_EQ(printText(d, "zwei \x84"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);  // waits for the command
  EXPECT_EQ(d.printerStream, nullptr);
  EXPECT_EQ(d.printerPid, -1);
  EXPECT_EQ(get("pipe.txt"), "eins\r\nzwei \x84");
  EXPECT_EQ(printText(d, "!"), ErrorCode::none);
  EXPECT_NE(d.printerPid, firstJob);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
  EXPECT_EQ(get("pipe.txt"), "eins\r\nzwei \x84!");
}

TEST_F(PrinterTest, ACommandThatFailsIsReportedByEndPrintJob) {
  usePrinter("|cat > /dev/null; exit 3");
  EXPECT_EQ(printText(d, "x"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(d), ErrorCode::ioError);
  EXPECT_EQ(d.printerStream, nullptr);
  usePrinter("|no-such-command-karvento");  // the shell says 127 (to /dev/null, not the screen)
  ErrorCode piece = printText(d, "x");
  ErrorCode end = endPrintJob(d);
  EXPECT_TRUE(piece == ErrorCode::ioError || end == ErrorCode::ioError);
}

TEST_F(PrinterTest, ADeadPipeGives57AndTheRepeatedPieceReopens) {
  usePrinter("|exit 0");
  ErrorCode first = printText(d, "a");
  if (first == ErrorCode::none) {
    waitForCommandToEnd(d);
    // The reader is gone: EPIPE, not SIGPIPE (which would end the test program).
    EXPECT_EQ(printText(d, "b"), ErrorCode::ioError);
  } else {
    EXPECT_EQ(first, ErrorCode::ioError);
  }
  EXPECT_EQ(d.printerStream, nullptr);
  d.settings.printer = "|cat > '" + path("again.txt") + "'";
  EXPECT_EQ(printText(d, "b"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
  EXPECT_EQ(get("again.txt"), "b");
}

TEST_F(PrinterTest, APathThatCannotBeOpenedGives57AndThePieceCanBeRepeated) {
  usePrinter(path("missing/out.prn"));
  EXPECT_EQ(printText(d, ""), ErrorCode::none);  // nothing to print opens nothing
  EXPECT_EQ(printText(d, "x"), ErrorCode::ioError);
  EXPECT_EQ(endPrintLine(d), ErrorCode::ioError);
  EXPECT_EQ(d.printerStream, nullptr);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
  mkdir("missing");
  EXPECT_EQ(printText(d, "x"), ErrorCode::none);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
  EXPECT_EQ(get("missing/out.prn"), "x");
}

TEST_F(PrinterTest, ADeviceOutOfPaper) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  usePrinter("/dev/full");  // says ENOSPC to every write, as a printer without paper may
  EXPECT_EQ(printText(d, "x"), ErrorCode::outOfPaper);
  EXPECT_EQ(d.printerStream, nullptr);
  EXPECT_EQ(endPrintLine(d), ErrorCode::outOfPaper);
}

TEST_F(PrinterTest, ErrnoMapping) {
  EXPECT_EQ(printerErrorFromErrno(ENOSPC), ErrorCode::outOfPaper);
  EXPECT_EQ(printerErrorFromErrno(ETIMEDOUT), ErrorCode::printerTimeout);
  EXPECT_EQ(printerErrorFromErrno(EAGAIN), ErrorCode::printerTimeout);
  EXPECT_EQ(printerErrorFromErrno(EIO), ErrorCode::ioError);
  EXPECT_EQ(printerErrorFromErrno(EPIPE), ErrorCode::ioError);
  EXPECT_EQ(printerErrorFromErrno(ENOENT), ErrorCode::ioError);
}

TEST_F(PrinterTest, EndingWithoutAJob) {
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
  EXPECT_EQ(endPrintJob(d), ErrorCode::none);
}

TEST_F(PrinterTest, APieceCutShortByAFullFileLeavesNoFragment) {
  put("out.prn", "alt\r\n");
  usePrinter(path("out.prn"));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 8;  // the piece would end at 17 bytes
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ErrorCode failed = printText(d, "Meier, Bonn");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_NE(failed, ErrorCode::none);
  EXPECT_EQ(get("out.prn"), "alt\r\n");
  EXPECT_EQ(printText(d, "Meier, Bonn"), ErrorCode::none);
  EXPECT_EQ(get("out.prn"), "alt\r\nMeier, Bonn");
}
