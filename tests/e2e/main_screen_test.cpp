#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database_steps.h"
#include "shell_commands.h"
#include "tmux_session.h"

namespace {

// The empty program's main screen as a person sees it; its text and colours whole.
std::string showsTheEmptyProgram(const std::map<std::string, std::string>& locale) {
  TmuxSession s;
  s.start("", locale);
  if (!s.waitForText("Programmende <Alt-X>")) {
    ADD_FAILURE() << s.screen();
    return {};
  }
  EXPECT_EQ(s.row(1), std::string(34, ' ') + "> KARVENTO <");
  EXPECT_EQ(s.row(10), std::string(23, ' ') + "Anzahl der Datensätze: 0 (max. 0)");
  EXPECT_EQ(s.row(12), std::string(30, ' ') + "Programmende <Alt-X>");
  EXPECT_EQ(s.row(14), std::string(26, ' ') + "Datensatz eingeben...... <1>");
  EXPECT_EQ(s.row(17), std::string(26, ' ') + "Datensatz löschen....... <4>");
  EXPECT_EQ(s.row(18), std::string(26, ' ') + "Datensatz ändern........ <5>");
  EXPECT_EQ(s.row(23), std::string(26, ' ') + "Datenbanken anzeigen.... <0>");
  // Lines that cannot be chosen are dark grey (bright black); the others light grey.
  EXPECT_NE(colourRowWith(s, "Datensatz eingeben").find("\x1b[90m"), std::string::npos);
  EXPECT_NE(colourRowWith(s, "Datenbank speichern").find("\x1b[90m"), std::string::npos);
  EXPECT_EQ(colourRowWith(s, "Datenbank laden").find("\x1b[90m"), std::string::npos);
  EXPECT_EQ(s.display("#{cursor_flag}"), "0");
  return s.colours();
}

// The screens are the program's own German texts under every locale, in whatever language its
// messages speak: English, German by LANGUAGE, German by the locale itself.
TEST(EndToEndMainScreen, ShowsTheEmptyProgramAsAPersonSeesIt) {
  std::vector<std::map<std::string, std::string>> locales = {
      {}, {{"LANGUAGE", "de"}, {"KARVENTO_LOCALEDIR", KARVENTO_CATALOGS_DIR}}};
  if (runCommand("locale -a").find("de_DE.utf8") != std::string::npos) {
    locales.push_back({{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}, {"KARVENTO_LOCALEDIR", KARVENTO_CATALOGS_DIR}});
  }
  std::string first;
  for (const auto& locale : locales) {
    std::string settings = "LC_ALL=C.UTF-8";
    for (const auto& [name, value] : locale) settings += " " + name + "=" + value;
    SCOPED_TRACE(settings);
    const std::string seen = showsTheEmptyProgram(locale);
    if (first.empty()) first = seen;
    EXPECT_EQ(seen, first);
  }
}

TEST(EndToEndMainScreen, IgnoresRefusedKeysAndLeavesAnOperationWithEscape) {
  TmuxSession s;
  s.start();
  ASSERT_TRUE(s.waitForText("Programmende <Alt-X>"));
  // With nothing loaded, neither these keys nor ESC may keep the "0" that follows from opening the
  // listing.
  s.type("123458x");
  s.escape();
  s.type("0");
  ASSERT_TRUE(s.waitForRow(1, "Datenbanken anzeigen")) << s.screen();
  EXPECT_NE(s.row(3).find("Zum Hauptmenü <ESC>"), std::string::npos);
  s.keys("M-x");  // Alt-X means nothing inside an operation
  s.escape();
  ASSERT_TRUE(s.waitForText("Programmende <Alt-X>")) << s.screen();
  // Had Alt-X ended the program, this text would be on the screen.
  EXPECT_EQ(s.screen().find("KARVENTO-ENDE"), std::string::npos);
}

TEST(EndToEndMainScreen, AltXEndsAtOnceAndRestoresTheTerminal) {
  TmuxSession s;
  s.start();
  ASSERT_TRUE(s.waitForText("Programmende <Alt-X>"));
  s.keys("M-x");
  ASSERT_TRUE(s.waitForText("KARVENTO-ENDE 0")) << s.screen();
  // Back on the normal screen, with the cursor shown again.
  EXPECT_EQ(s.screen().find("Programmende"), std::string::npos);
  EXPECT_EQ(s.display("#{alternate_on}"), "0");
  EXPECT_EQ(s.display("#{cursor_flag}"), "1");
}

TEST(EndToEndMainScreen, SmallTerminalShowsANoticeUntilItGrows) {
  TmuxSession s;
  s.start("", {}, 60, 20);
  ASSERT_TRUE(s.waitForText("80 x 25")) << s.screen();
  EXPECT_EQ(s.screen().find("Anzahl"), std::string::npos);
  s.resize(80, 25);
  ASSERT_TRUE(s.waitForRow(10, "Anzahl")) << s.screen();
  EXPECT_EQ(s.row(10), std::string(23, ' ') + "Anzahl der Datensätze: 0 (max. 0)");
}

TEST(EndToEndMainScreen, TerminatesCleanlyOnSignals) {
  // Each signal ends the program it hits, so each gets a session of its own.
  for (const char* signal : {"TERM", "HUP"}) {
    TmuxSession s;
    s.start();
    ASSERT_TRUE(s.waitForText("Programmende <Alt-X>"));
    std::string pid = s.display("#{pane_pid}");
    // The pane runs sh, which runs the program as its child.
    runCommand("pkill -" + std::string(signal) + " -P " + pid + " -x karvento");
    ASSERT_TRUE(s.waitForText("KARVENTO-ENDE")) << signal << "\n" << s.screen();
    EXPECT_EQ(s.display("#{alternate_on}"), "0") << signal;
    EXPECT_EQ(s.display("#{cursor_flag}"), "1") << signal;
  }
}

}  // namespace
