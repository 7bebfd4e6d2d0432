// The README's ways in: `make demo` and `make run ARGS=ADRESSEN` reach the main screen with the
// sample, in a terminal, and say no more of the build than its progress.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell_commands.h"
#include "tmux_session.h"

namespace {

// make as a user types it in the directory of the session, on the build the tests come from;
// the outer make's jobserver stays out.
std::string make(const std::string& target) {
  return "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL LANG=C.UTF-8 TERM=tmux-256color make -f " +
         shellQuote(std::string(KARVENTO_SOURCE_DIR) + "/Makefile") + " BUILD=" + shellQuote(KARVENTO_BUILD_DIR) +
         " JOBS=2 " + target;
}

TEST(Make, DemoAndRunReachTheMainScreenWithTheSample) {
  TmuxSession s;
  s.startShell(make("demo"));
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 50", std::chrono::seconds(120))) << s.screen();
  s.keys("M-x");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0", std::chrono::seconds(20))) << s.screen();
  const std::string demo = s.screen();
  EXPECT_NE(demo.find("karvento: the copy and what was saved stay in "), std::string::npos) << demo;
  EXPECT_EQ(demo.find("Entering directory"), std::string::npos) << demo;
  EXPECT_EQ(demo.find("Leaving directory"), std::string::npos) << demo;

  // As the README says it, with the copy of the sample in the directory where make runs.
  std::filesystem::copy_file(std::string(KARVENTO_BUILD_DIR) + "/sample/ADRESSEN.kvt", s.dir / "ADRESSEN.kvt");
  s.startShell(make("run ARGS=ADRESSEN"));
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 50", std::chrono::seconds(120))) << s.screen();
  s.keys("M-x");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0", std::chrono::seconds(20))) << s.screen();
  EXPECT_EQ(s.screen().find("directory"), std::string::npos) << s.screen();
}

}  // namespace
