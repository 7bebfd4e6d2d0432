// Two runs on one file, a file changed behind the run's back, printers that never answer,
// signals while the printer waits, and what killed saves leave behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_process.h"
#include "database_steps.h"
#include "offline_device.h"
#include "shell_commands.h"
#include "tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string inUse = "Fehlerursache: Datei wird benutzt";
const std::string changed = "Fehlerursache: Datei wurde geändert";
const std::string silent = "Fehlerursache: Drucker antwortet nicht";
const std::string recoveryChoices = "Neue Eingabe <1>  Wiederholen <2>";

// Labels of 158 bytes a record: a thousand fill any pipe.
std::string manyLabels() {
  const int records = 1000;
  std::string file = "\r\n" + std::to_string(records - 1) + ",2\r\nName\r\nOrt\r\nNotiz\r\n";
  for (int i = 0; i < records; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", i);
    file += std::string(name) + std::string(44, 'n') + "\r\n" + std::string(50, 'o') + "\r\n" + std::string(50, 'z') + "\r\n";
  }
  return file;
}

std::int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The process group of the print command a run started ("" when it has none running).
std::string printerGroup(const std::string& programPid) {
  std::string pid = runCommand("pgrep -P " + programPid);
  if (std::size_t nl = pid.find('\n'); nl != std::string::npos) pid.erase(nl);
  return pid;
}
// Zombies left to an init that does not reap them do not count.
bool groupRunning(const std::string& group) {
  return !group.empty() && !runCommand("pgrep -r R,S,D,T -g " + group).empty();
}

// From the main screen: the print choice, labels or the list, every record.
void printAll(const TmuxSession& s, bool labels) {
  s.type("3");
  ASSERT_TRUE(s.waitForText("Abstandszeilen")) << s.screen();
  if (labels) s.type("0");
  s.type("1");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.keys("Enter");
}

// The recovery of a silent printer, reached within the time-out and a margin; then ESC and a
// save under a new name that works.
void silentPrinterThenSave(const TmuxSession& s, Clock::time_point since) {
  ASSERT_TRUE(s.waitForRow(13, silent, std::chrono::seconds(5))) << s.screen();
  EXPECT_LT(msSince(since), 3000);
  EXPECT_EQ(s.row(13), blanks(21) + silent);
  EXPECT_EQ(s.row(25), blanks(23) + recoveryChoices);
  s.escape();
  ASSERT_TRUE(s.waitForText(mainScreenMark, std::chrono::seconds(5))) << s.screen();
  saveAs(s, "SICHER");
  EXPECT_TRUE(s.waitFor([&] { return std::filesystem::exists(s.dir / "SICHER.kvt"); }));
}

const std::map<std::string, std::string> shortTimeout = {{"KARVENTO_PRINTER_TIMEOUT", "0.5"}};

std::map<std::string, std::string> withPrinter(const std::string& printer) {
  auto env = shortTimeout;
  env["KARVENTO_PRINTER"] = printer;
  return env;
}

}  // namespace

TEST(EndToEndSafety, SecondRunIsRefusedWhileTheFirstHoldsTheFile) {
  TmuxSession first;
  first.writeFile("GETEILT.kvt", customers);
  first.start("GETEILT");
  ASSERT_TRUE(first.waitForText("Anzahl der Datensätze: 2")) << first.screen();

  // The second run works on the same directory as its drive C:.
  TmuxSession second;
  second.start("GETEILT", {{"KARVENTO_DRIVES", "C=" + first.dir.string()}});
  ASSERT_TRUE(second.waitForRow(13, inUse)) << second.screen();
  EXPECT_EQ(second.row(13), blanks(23) + inUse);
  EXPECT_EQ(second.row(25), blanks(23) + recoveryChoices);

  // Saving over it is refused too, and nothing changes on disk.
  second.escape();
  createDatabase(second, 2, {"Name", "Ort"}, "");
  enterRecords(second, {{"Zander", "Ulm"}});
  second.type("8");
  ASSERT_TRUE(second.waitForRow(15, "Dateiname: GETEILT")) << second.screen();
  second.keys("Enter");
  ASSERT_TRUE(second.waitForRow(13, inUse)) << second.screen();
  EXPECT_EQ(first.readFile("GETEILT.kvt"), customers);

  // The first run ends; "Wiederholen" now saves.
  first.keys("M-x");
  ASSERT_TRUE(first.waitForText("KARVENTO-ENDE 0")) << first.screen();
  second.type("2");
  ASSERT_TRUE(second.waitForText(mainScreenMark)) << second.screen();
  EXPECT_EQ(first.readFile("GETEILT.kvt"), "\r\n0,1\r\nName\r\nOrt\r\nZander\r\nUlm\r\n");

  // And the other way round: a run started now is refused, and loads once the second has ended.
  first.start("GETEILT");
  ASSERT_TRUE(first.waitForRow(13, inUse)) << first.screen();
  second.keys("M-x");
  ASSERT_TRUE(second.waitForText("KARVENTO-ENDE 0")) << second.screen();
  first.type("2");
  ASSERT_TRUE(first.waitForText("Anzahl der Datensätze: 1")) << first.screen();
}

TEST(EndToEndSafety, FileChangedBehindTheRunsBackIsNotOverwritten) {
  TmuxSession s;
  s.writeFile("KUNDEN.kvt", customers);
  s.start("KUNDEN");
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 2")) << s.screen();
  enterRecords(s, {{"Zander", "Ulm"}});
  // Another program puts its own version in place (an editor, a copy from a backup).
  const std::string theirs = "\r\n0,1\r\nName\r\nOrt\r\nFremd\r\nRom\r\n";
  s.writeFile("neu.tmp", theirs);
  std::filesystem::rename(s.dir / "neu.tmp", s.dir / "KUNDEN.kvt");

  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: KUNDEN")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForRow(13, changed)) << s.screen();
  EXPECT_EQ(s.row(13), blanks(22) + changed);
  EXPECT_EQ(s.readFile("KUNDEN.kvt"), theirs);
  // "Wiederholen" is refused again; "Neue Eingabe" lets the records go elsewhere.
  s.type("2");
  ASSERT_TRUE(s.waitForRow(13, changed)) << s.screen();
  s.type("1");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: KUNDEN")) << s.screen();
  s.keys("End BSpace BSpace BSpace BSpace BSpace BSpace");
  s.type("ANDERS");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(s.readFile("KUNDEN.kvt"), theirs);
  EXPECT_EQ(s.readFile("ANDERS.kvt"),
            "\r\n2,1\r\nName\r\nOrt\r\nAdler\r\nBern\r\nMeier\r\nK\x94ln\r\nZander\r\nUlm\r\n");
}

TEST(EndToEndSafety, FifoWithoutAReader) {
  TmuxSession s;
  s.writeFile("kunden.kvt", customers);
  ASSERT_EQ(::mkfifo((s.dir / "lpt").c_str(), 0600), 0);
  s.start("kunden", withPrinter((s.dir / "lpt").string()));
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 2")) << s.screen();
  printAll(s, false);
  silentPrinterThenSave(s, Clock::now());
}

TEST(EndToEndSafety, FullPipeToACommandThatNeverReads) {
  TmuxSession s;
  s.writeFile("viele.kvt", manyLabels());
  s.start("viele", withPrinter("|sleep 1000"));
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 1000")) << s.screen();
  const std::string pid = programPid(s);
  printAll(s, true);
  const auto since = Clock::now();
  std::string group;
  ASSERT_TRUE(s.waitFor([&] { return !(group = printerGroup(pid)).empty(); }));
  silentPrinterThenSave(s, since);
  // The command never read its job: it was ended when the job was given up.
  EXPECT_TRUE(s.waitFor([&] { return !groupRunning(group); }, std::chrono::seconds(3)));
}

TEST(EndToEndSafety, CommandThatHangsAtTheEndOfItsJob) {
  TmuxSession s;
  s.writeFile("kunden.kvt", customers);
  s.start("kunden", withPrinter("|cat > " + shellQuote((s.dir / "job.prn").string()) + "; sleep 1000"));
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 2")) << s.screen();
  const std::string pid = programPid(s);
  printAll(s, true);
  ASSERT_TRUE(s.waitForText("Die gesamte Datenbank wurde durchsucht!")) << s.screen();
  const std::string group = printerGroup(pid);
  ASSERT_FALSE(group.empty());
  s.escape();  // on the way to the main screen the job ends: the command does not
  silentPrinterThenSave(s, Clock::now());
  EXPECT_EQ(s.readFile("job.prn"), "Adler\r\nBern\r\n\r\nMeier\r\nK\x94ln\r\n\r\n");
  // It had its job and may finish it; the program's end ends it.
  EXPECT_TRUE(groupRunning(group));
  s.keys("M-x");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0")) << s.screen();
  EXPECT_TRUE(s.waitFor([&] { return !groupRunning(group); }, std::chrono::seconds(3)));
}

TEST(EndToEndSafety, DeviceThatTakesNoBytes) {
  OfflineDevice device;
  ASSERT_FALSE(device.path.empty());
  TmuxSession s;
  s.writeFile("kunden.kvt", customers);
  s.start("kunden", withPrinter(device.path));
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 2")) << s.screen();
  printAll(s, true);
  silentPrinterThenSave(s, Clock::now());
}

// Blocked on a printer with a long time-out: SIGTERM, SIGINT and a closed terminal end the run
// within a second, and the print command with it.
TEST(EndToEndSafety, SignalDuringABlockedPrinterEndsTheRunAtOnce) {
  for (const int signal : {SIGTERM, SIGINT, 0}) {
    const bool closeTerminal = signal == 0;
    SCOPED_TRACE(closeTerminal ? "closed terminal" : "signal " + std::to_string(signal));
    TmuxSession s;
    s.writeFile("viele.kvt", manyLabels());
    s.start("viele", {{"KARVENTO_PRINTER_TIMEOUT", "60"}, {"KARVENTO_PRINTER", "|sleep 1000"}});
    ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 1000")) << s.screen();
    const std::string pid = programPid(s);
    ASSERT_FALSE(pid.empty());
    printAll(s, true);
    // The job is open, and a thousand labels are more than the pipe takes.
    std::string group;
    ASSERT_TRUE(s.waitFor([&] { return !(group = printerGroup(pid)).empty(); }));
    ASSERT_TRUE(s.waitFor([&] {
      std::ifstream wchan("/proc/" + pid + "/wchan");
      std::string w;
      std::getline(wchan, w);
      return w.find("poll") != std::string::npos;
    }));
    auto start = Clock::now();
    if (closeTerminal) {
      s.stop();
    } else {
      runCommand("kill -" + std::to_string(signal) + " " + pid);
    }
    EXPECT_TRUE(s.waitFor([&] { return processEnded(pid); }, std::chrono::seconds(5)));
    EXPECT_LT(msSince(start), 1000);
    EXPECT_TRUE(s.waitFor([&] { return !groupRunning(group); }, std::chrono::seconds(3)));
    if (!closeTerminal) {
      ASSERT_TRUE(s.waitForText("KARVENTO-ENDE " + std::to_string(128 + signal))) << s.screen();
      EXPECT_EQ(s.display("#{alternate_on}"), "0");
    }
  }
}

TEST(EndToEndSafety, NextSaveRemovesTheLeftoverOfAKilledSave) {
  TmuxSession s;
  s.writeFile("KUNDEN.kvt", customers);
  s.writeFile(".karvento-x3Gq7Z", customers.substr(0, 20));  // what a killed save leaves
  s.writeFile(".karvento-KUNDEN.kvt", customers);            // a database named so stays
  s.start("KUNDEN");
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 2")) << s.screen();
  s.type("8");
  ASSERT_TRUE(s.waitForRow(15, "Dateiname: KUNDEN")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_FALSE(std::filesystem::exists(s.dir / ".karvento-x3Gq7Z"));
  EXPECT_TRUE(std::filesystem::exists(s.dir / ".karvento-KUNDEN.kvt"));
  EXPECT_EQ(s.readFile("KUNDEN.kvt"), customers);
}
