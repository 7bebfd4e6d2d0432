// A window smaller than the screen: the notice names its way out, and every other key stays
// unread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "child_process.h"
#include "database_steps.h"
#include "tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// The terminal as the shell had it: the normal screen, the cursor shown.
void expectRestored(const TmuxSession& s) {
  EXPECT_EQ(s.display("#{alternate_on}"), "0");
  EXPECT_EQ(s.display("#{cursor_flag}"), "1");
}

}  // namespace

// 80 x 24, the size of most terminal windows and of a detached tmux.
TEST(EndToEndSmallWindow, AltXEndsTheProgramWhereTheMainMenuWaitsBehindTheNotice) {
  TmuxSession s;
  s.start("", {}, 80, 24);
  ASSERT_TRUE(s.waitForText("Jetzt: 80 x 24.")) << s.screen();
  EXPECT_EQ(s.row(1), "KARVENTO braucht ein Fenster von mindestens 80 x 25 Zeichen.");
  EXPECT_EQ(s.row(3), "Programmende <Alt-X>");
  const std::string pid = programPid(s);
  ASSERT_FALSE(pid.empty());
  const auto start = Clock::now();
  s.keys("M-x");
  EXPECT_TRUE(s.waitFor([&] { return processEnded(pid); }, std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000);
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0")) << s.screen();
  EXPECT_EQ(s.screen().find("mindestens"), std::string::npos) << s.screen();
  expectRestored(s);
}

// Behind the notice an operation waits: Alt-X means nothing there and is dropped like every
// other key, Ctrl-C ends the run as SIGINT does.
TEST(EndToEndSmallWindow, InsideAnOperationOnlyCtrlCEndsTheProgram) {
  TmuxSession s;
  s.start();
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  s.type("9");
  ASSERT_TRUE(s.waitForText("Anzahl der Datensatzzeilen")) << s.screen();
  s.resize(80, 24);
  ASSERT_TRUE(s.waitForText("Programmende <Strg-C>")) << s.screen();
  s.keys("M-x");
  s.type("3");
  s.resize(80, 25);
  ASSERT_TRUE(s.waitForText("Anzahl der Datensatzzeilen")) << s.screen();
  EXPECT_EQ(s.screen().find("1. Zeile"), std::string::npos) << s.screen();
  EXPECT_EQ(s.screen().find("KARVENTO-ENDE"), std::string::npos) << s.screen();

  s.resize(80, 24);
  ASSERT_TRUE(s.waitForText("Programmende <Strg-C>")) << s.screen();
  s.keys("C-c");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 130")) << s.screen();
  expectRestored(s);
}
