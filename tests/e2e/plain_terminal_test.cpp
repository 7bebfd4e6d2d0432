// Terminals without cursor addressing or without colours, and settings the program cannot take.
#include <gtest/gtest.h>

#include <string>

#include "database_steps.h"
#include "shell_commands.h"
#include "tmux_session.h"

namespace {

// The last attribute sequence the terminal got before a text on the screen.
std::string attributesOf(const TmuxSession& s, const std::string& text) {
  const std::string row = colourRowWith(s, text);
  std::size_t at = row.find(text);
  std::size_t escape = at == std::string::npos ? std::string::npos : row.rfind("\x1b[", at);
  if (escape == std::string::npos) return "(none in: " + row + ")";
  return row.substr(escape, row.find('m', escape) + 1 - escape);
}

}  // namespace

TEST(EndToEndPlainTerminal, ATerminalTheProgramCannotUseIsRefusedWithItsReason) {
  struct Case {
    const char* term;
    const char* message;
  };
  const Case cases[] = {
      {"dumb", "karvento: needs a terminal that can place the cursor; \"dumb\" cannot\n"},
      {"", "karvento: TERM is not set (the kind of terminal, e.g. xterm-256color)\n"},
      {"kein-solches-terminal", "karvento: unknown terminal \"kein-solches-terminal\"\n"},
  };
  for (const Case& c : cases) {
    TmuxSession s;
    s.start("", {{"TERM", c.term}});
    ASSERT_TRUE(s.waitForText("KARVENTO-ENDE")) << s.screen();
    EXPECT_NE(s.screen().find(std::string(c.message) + "KARVENTO-ENDE 1"), std::string::npos) << s.screen();
  }
}

TEST(EndToEndPlainTerminal, WithoutColoursTheChoicesAndNoticesStillStandApart) {
  TmuxSession s;
  s.start("", {{"TERM", "vt100"}});
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  // vt100 cannot dim: the available choices are bold, those not available plain.
  EXPECT_EQ(attributesOf(s, "Datenbank laden"), "\x1b[1m");
  EXPECT_EQ(attributesOf(s, "Datensatz eingeben"), "\x1b[49m");
  createDatabase(s, 2, {"Name", "Ort"}, "");
  // The red notice of unsaved changes: bold and underlined.
  EXPECT_EQ(attributesOf(s, "nicht gespeichert!"), "\x1b[1;4m");
}

// NO_COLOR asks for the same on a terminal that has colours; an empty one counts as unset.
TEST(EndToEndPlainTerminal, NoColorDrawsAsWithoutColours) {
  TmuxSession s;
  s.start("", {{"NO_COLOR", "1"}});
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(attributesOf(s, "Datensatz eingeben"), "\x1b[2m");  // tmux can dim
  createDatabase(s, 2, {"Name", "Ort"}, "");
  EXPECT_EQ(attributesOf(s, "nicht gespeichert!"), "\x1b[1;4m");

  s.start("", {{"NO_COLOR", ""}});
  ASSERT_TRUE(s.waitForText(mainScreenMark)) << s.screen();
  EXPECT_EQ(attributesOf(s, "Datensatz eingeben"), "\x1b[90m");
}

namespace {

// The program started without a terminal; what it says and its exit status.
std::string runWith(const std::string& settings) {
  return runCommand("env -u LANGUAGE LC_ALL=C.UTF-8 " + settings + " " + KARVENTO_BINARY + " 2>&1 </dev/null; echo status $?");
}

}  // namespace

TEST(EndToEndSettings, ASettingInAnotherFormStopsTheStart) {
  struct Case {
    const char* settings;
    const char* named;
  };
  const Case cases[] = {
      {"KARVENTO_MEMORY=-1", "KARVENTO_MEMORY=\"-1\""},
      {"KARVENTO_MEMORY=1e9", "KARVENTO_MEMORY=\"1e9\""},
      {"KARVENTO_MEMORY=99999999999999999999", "KARVENTO_MEMORY=\"99999999999999999999\""},
      {"KARVENTO_PRINTER_CHARSET=latin1", "KARVENTO_PRINTER_CHARSET=\"latin1\""},
  };
  for (const Case& c : cases) {
    const std::string out = runWith(c.settings);
    EXPECT_NE(out.find(std::string("karvento: ") + c.named), std::string::npos) << out;
    EXPECT_NE(out.find("; it takes "), std::string::npos) << out;
    EXPECT_NE(out.find("status 2"), std::string::npos) << out;
  }
  // A setting in a form it takes gets as far as the terminal check.
  EXPECT_NE(runWith("KARVENTO_MEMORY=64M KARVENTO_PRINTER_CHARSET=utf-8")
                .find("karvento: needs a terminal for its input and output\nstatus 1"),
            std::string::npos);
}
