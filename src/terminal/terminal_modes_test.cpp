/*
 * Checks the byte strings exchanged with the terminal around a curses session: the questions sent,
 * the replies picked out of mixed input, and the sequences that restore cursor style and xterm
 * modes. No terminal is needed, because the functions only take and return values. The tests share
 * no state, so their order does not matter.
 */
#include "terminal/terminal_modes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalModes, QuestionsEndWithTheDeviceAttributes) {
  // With nothing asked, the device attributes are left out too, so askTerminal returns without
  // writing or waiting.
  EXPECT_EQ(questionsFor({}), "");
  EXPECT_EQ(questionsFor({.utf8Probe = true}), "\r\xC3\xBC\033[6n\033[c");
  EXPECT_EQ(questionsFor({.cursorStyle = true}), "\033P$q q\033\\\033[c");
  EXPECT_EQ(questionsFor({.utf8Probe = true, .cursorStyle = true}), "\r\xC3\xBC\033[6n\033P$q q\033\\\033[c");
}

// The answers as terminals give them, keys typed among them, and what is not an answer.
TEST(TerminalModes, AnswersAreTakenOutOfWhatCame) {
  const struct {
    const char* what;
    std::string bytes;
    std::optional<int> column;
    // Style 99 is consumed as a reply but, being above 6, leaves this empty.
    std::optional<int> style;
    // Without its final c, "\033[?64;1" is no reply: it stays in typed and this stays false, so
    // askTerminal reads on.
    bool complete;
    std::string typed;
  } cases[] = {
      {"xterm, all", "\033[1;2R\033P1$r2 q\033\\\033[?64;1;2;6;9;15;18;21;22c", 2, 2, true, ""},
      {"an 8-bit terminal", "\033[7;3R\033[?1;2c", 3, std::nullopt, true, ""},
      {"style not understood", "\033P0$r\033\\\033[?62c", std::nullopt, std::nullopt, true, ""},
      {"a style of no number", "\033P1$r99 q\033\\\033[?62c", std::nullopt, std::nullopt, true, ""},
      {"keys typed between", "9\033[1;2R3\033[A\033[?6c", 2, std::nullopt, true, "93\033[A"},
      {"cut off", "\033[1;2R\033[?64;1", 2, std::nullopt, false, "\033[?64;1"},
      {"none", "x", std::nullopt, std::nullopt, false, "x"},
      {"not a report", "\033[1;R\033[;2R\033[1;2", std::nullopt, std::nullopt, false, "\033[1;R\033[;2R\033[1;2"},
  };
  for (const auto& c : cases) {
    const StartAnswers a = readAnswers(c.bytes);
    EXPECT_EQ(a.cursorColumn, c.column) << c.what;
    EXPECT_EQ(a.cursorStyle, c.style) << c.what;
    EXPECT_EQ(a.complete, c.complete) << c.what;
    EXPECT_EQ(a.typed, c.typed) << c.what;
  }
}

TEST(TerminalModes, TheCursorStyleFoundIsGivenBack) {
  EXPECT_EQ(cursorStyleGivenBack(2), "\033[2 q");
  EXPECT_EQ(cursorStyleGivenBack(std::nullopt), "\033[0 q");
}

// xterm's modes are given back as saved, the two that the program sets among them.
TEST(TerminalModes, EveryModeTakenIsGivenBack) {
  const std::string taken(xtermModesTaken);
  const std::string back(xtermModesGivenBack);
  // Cuts after the first s, leaving out the part that switches 1036 and 1039 on.
  const std::string saved = taken.substr(0, taken.find('s') + 1);
  EXPECT_EQ(back, saved.substr(0, saved.size() - 1) + "r");
  // A mode set but not saved would not be restored.
  for (const char* mode : {";1036", ";1039"}) EXPECT_NE(saved.find(mode), std::string::npos) << mode;
  EXPECT_TRUE(takesXtermModes("xterm-256color"));
  EXPECT_FALSE(takesXtermModes("rxvt-unicode-256color"));
  EXPECT_FALSE(takesXtermModes(nullptr));
}

}  // namespace
