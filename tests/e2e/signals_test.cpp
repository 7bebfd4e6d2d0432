#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "shell_commands.h"
#include "tmux_session.h"

namespace {

// A database large enough that saving it takes a moment. Stored out of name order, it differs
// from the file a save writes of it (records in name order), so the two can be told apart.
std::string largeFile(bool inNameOrder) {
  const int records = 40'000;
  std::string file = "\r\n" + std::to_string(records - 1) + ",2\r\nName\r\nOrt\r\nNotiz\r\n";
  for (int i = 0; i < records; ++i) {
    int r = inNameOrder ? i : records - 1 - i;
    char name[32];
    std::snprintf(name, sizeof name, "Name %06d", r);
    file += std::string(name) + "\r\nOrt " + std::to_string(r) + "\r\n" + std::string(30, 'n') + "\r\n";
  }
  return file;
}

// Nothing in the directory but the database and the printer file: no temporary file of a save.
std::vector<std::string> strayFiles(const TmuxSession& s) {
  std::vector<std::string> stray;
  for (const auto& e : std::filesystem::directory_iterator(s.dir)) {
    std::string name = e.path().filename().string();
    if (name != "gross.kvt" && name != "gross.kvt~" && name != "printer.prn") stray.push_back(name);
  }
  return stray;
}

// The program started on the file as gross.kvt, at the dialog of a save; its process id.
void atTheSaveDialog(TmuxSession& s, const std::string& file, std::string& pid) {
  s.writeFile("gross.kvt", file);
  s.start("gross");
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 40000", std::chrono::seconds(30))) << s.screen();
  s.type("8");
  ASSERT_TRUE(s.waitForRow(1, "Datenbank speichern")) << s.screen();
  pid = programPid(s);
}

}  // namespace

TEST(EndToEndSignals, EndTheProgramInsideAFieldWithTheTerminalRestored) {
  for (const char* signal : {"TERM", "HUP"}) {
    TmuxSession s;
    s.start();
    ASSERT_TRUE(s.waitForText("Programmende <Alt-X>"));
    s.type("93Vorn");
    ASSERT_TRUE(s.waitForRow(9, "1. Zeile: Vorn")) << s.screen();
    EXPECT_EQ(s.display("#{cursor_flag}"), "1");  // the editor shows its cursor
    runCommand("kill -" + std::string(signal) + " " + programPid(s));
    ASSERT_TRUE(s.waitForText("KARVENTO-ENDE " + std::to_string(128 + (signal[0] == 'T' ? SIGTERM : SIGHUP))))
        << signal << "\n" << s.screen();
    EXPECT_EQ(s.screen().find("Zeile"), std::string::npos) << signal;
    EXPECT_EQ(s.display("#{alternate_on}"), "0") << signal;
    EXPECT_EQ(s.display("#{cursor_flag}"), "1") << signal;
  }
}

// A signal during a save lets the save finish: the file is the old or the new one, whole, and
// no temporary file is left. The signal comes at once after the key that starts the save.
TEST(EndToEndSignals, DuringASaveLeaveAWholeFile) {
  const std::string older = largeFile(false);
  const std::string newer = largeFile(true);
  for (const char* signal : {"TERM", "HUP"}) {
    TmuxSession s;
    std::string pid;
    ASSERT_NO_FATAL_FAILURE(atTheSaveDialog(s, older, pid));
    s.keys("Enter");
    runCommand("kill -" + std::string(signal) + " " + pid);
    ASSERT_TRUE(s.waitForText("KARVENTO-ENDE", std::chrono::seconds(30))) << signal << "\n" << s.screen();
    const std::string now = s.readFile("gross.kvt");
    EXPECT_TRUE(now == older || now == newer) << signal << ": " << now.size() << " bytes";
    EXPECT_EQ(strayFiles(s), std::vector<std::string>{}) << signal;
    EXPECT_EQ(s.display("#{alternate_on}"), "0") << signal;
  }
}

// The terminal closes under the program (its tmux server goes, as a window that is shut): the
// program ends on its own and leaves its file whole, also in the middle of a save.
TEST(EndToEndSignals, ClosedTerminalEndsTheProgramAndLeavesAWholeFile) {
  const std::string older = largeFile(false);
  const std::string newer = largeFile(true);
  for (bool saving : {false, true}) {
    TmuxSession s;
    std::string pid;
    ASSERT_NO_FATAL_FAILURE(atTheSaveDialog(s, older, pid));
    ASSERT_FALSE(pid.empty());
    if (saving) s.keys("Enter");
    s.stop();
    EXPECT_TRUE(s.waitFor([&] { return processEnded(pid); }, std::chrono::seconds(30))) << pid;
    const std::string now = s.readFile("gross.kvt");
    EXPECT_TRUE(now == older || now == newer) << saving << ": " << now.size() << " bytes";
    if (!saving) {
      EXPECT_EQ(now, older);
    }
    // The backup of a save that got that far is the earlier file; the new file has it beside.
    const bool backup = std::filesystem::exists(s.dir / "gross.kvt~");
    if (backup) {
      EXPECT_EQ(s.readFile("gross.kvt~"), older);
    }
    if (now == newer) {
      EXPECT_TRUE(backup);
    }
    EXPECT_EQ(strayFiles(s), std::vector<std::string>{}) << saving;
  }
}

// Resizing the terminal while a line name is typed keeps what was typed; keys typed while the
// window is too small to show the screen are dropped, and typing goes on where it was.
TEST(EndToEndSignals, ResizeWhileEditingKeepsTheTextTyped) {
  TmuxSession s;
  s.start();
  ASSERT_TRUE(s.waitForText("Programmende <Alt-X>"));
  s.type("93Vorn");
  ASSERT_TRUE(s.waitForRow(9, "1. Zeile: Vorn")) << s.screen();
  s.resize(100, 30);
  ASSERT_TRUE(s.waitFor([&] { return s.display("#{window_width}") == "100"; }));
  ASSERT_TRUE(s.waitForRow(9, "1. Zeile: Vorn")) << s.screen();
  s.resize(60, 20);
  ASSERT_TRUE(s.waitForText("80 x 25")) << s.screen();
  s.type("X");
  s.resize(80, 25);
  ASSERT_TRUE(s.waitForRow(9, "1. Zeile: Vorn")) << s.screen();
  s.type("ame");
  ASSERT_TRUE(s.waitForRow(9, "1. Zeile: Vorname·")) << s.screen();
  EXPECT_EQ(s.screen().find("VornX"), std::string::npos);
  s.keys("Enter");
  s.keys("Enter");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Passwort")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Programmende <Alt-X>")) << s.screen();
  // The name typed across the resizes is the line's name: the entry card shows it.
  s.type("1");
  ASSERT_TRUE(s.waitForRow(8, "Vorname·")) << s.screen();
}
