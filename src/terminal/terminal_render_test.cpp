/*
 * Compares the pure drawing helpers with fixed results, so nothing here needs a terminal. Colours,
 * attributes and size requests run through tables whose loops print a failing case's inputs. The
 * notice is compared line by line at two sizes and otherwise only by its limits. The cases share
 * no state, so rows can be added or reordered freely.
 */
#include "terminal/terminal_render.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalRender, PcColoursOnSixteenAndEightColours) {
  struct Case {
    int pc;
    int colours;
    int colour;
    bool bold;
  };
  // Bit 3 of the PC colour is brightness, the lower three go through the palette table. PC 14 is 8
  // + 6: 6 maps to 3, and with 256 colours brightness adds 8, giving 11. PC 12 on 8 colours maps 4
  // to 1 and has to show brightness as bold.
  const Case cases[] = {
      {0, 16, 0, false}, {1, 16, 4, false},  {4, 16, 1, false},  {6, 16, 3, false},
      {7, 16, 7, false}, {8, 16, 8, false},  {9, 16, 12, false}, {14, 256, 11, false},
      {8, 8, 0, true},   {12, 8, 1, true},   {7, 8, 7, false},   {15, 0, 7, true},
  };
  for (const Case& c : cases) {
    TerminalColour t = terminalForeground(c.pc, c.colours);
    EXPECT_EQ(t.colour, c.colour) << "PC " << c.pc << " on " << c.colours;
    EXPECT_EQ(t.bold, c.bold) << "PC " << c.pc << " on " << c.colours;
  }
  EXPECT_EQ(terminalBackground(1), 4);
  EXPECT_EQ(terminalBackground(4), 1);
  EXPECT_EQ(terminalBackground(6), 3);
}

// Without colours, a choice that is not available must not look like one that is, nor a notice
// like ordinary text.
TEST(TerminalRender, NoColoursKeepWhatTheColoursSay) {
  struct Case {
    int fg;
    int bg;
    bool canDim;
    MonochromeLook look;
  };
  // The look's flags stand in member order: bold, dim, underline, reverse. An empty {} is plain
  // text.
  const Case cases[] = {
      {7, 0, true, {}},                           // ordinary text
      {8, 0, true, {false, true, false, false}},  // not available: dim
      {7, 0, false, {true, false, false, false}}, // no dim: the available ones bold ...
      {8, 0, false, {}},                          // ... and those not available plain
      {4, 0, true, {true, false, true, false}},   // the red notice
      {6, 0, false, {true, false, true, false}},  // the brown notice
      {7, 4, true, {false, false, false, true}},  // the chosen print layout
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monochromeLook(c.fg, c.bg, c.canDim), c.look) << c.fg << " on " << c.bg << " dim " << c.canDim;
  }
}

TEST(TerminalRender, NoticeFitsTheWindowAndNamesTheWayOut) {
  // One row short is enough for the notice. At 80 columns the first sentence, 60 characters long,
  // stays whole; at 59 its last word wraps.
  EXPECT_EQ(tooSmallNotice(24, 80, true),
            (std::vector<std::string>{"KARVENTO braucht ein Fenster von mindestens 80 x 25 Zeichen.",
                                      "Jetzt: 80 x 24.", "Programmende <Alt-X>"}));
  EXPECT_EQ(tooSmallNotice(20, 59, false),
            (std::vector<std::string>{"KARVENTO braucht ein Fenster von mindestens 80 x 25",
                                      "Zeichen.", "Jetzt: 59 x 20.", "Programmende <Strg-C>"}));
  // Widths below the longest word force the wrap to cut words, the case most likely to overrun a
  // line.
  for (int columns : {1, 5, 8, 13, 79}) {
    auto lines = tooSmallNotice(24, columns, true);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_LE(line.size(), static_cast<std::size_t>(columns)) << line;
  }
  EXPECT_EQ(tooSmallNotice(1, 40, true).size(), 1u);
  EXPECT_TRUE(tooSmallNotice(0, 0, true).empty());
  EXPECT_FALSE(screenFits(25, 79));
  EXPECT_FALSE(screenFits(24, 80));
  EXPECT_TRUE(screenFits(25, 80));
}

// Growing asks only for what is missing: a wide window keeps its width.
TEST(TerminalRender, SizeRequestOnlyForASmallWindowOfATerminalThatCanGrow) {
  struct Case {
    int rows;
    int columns;
    const char* name;
    bool multiplexed;
    const char* request;
  };
  // Each dimension is raised on its own: 20 x 132 asks for 25 rows and keeps 132 columns, 40 x 60
  // keeps 40 rows and asks for 80 columns. An empty request means that nothing is sent.
  const Case cases[] = {
      {24, 80, "xterm-256color", false, "\033[8;25;80t"},
      {20, 132, "xterm", false, "\033[8;25;132t"},
      {40, 60, "xterm-kitty", false, "\033[8;40;80t"},
      {25, 80, "xterm-256color", false, ""},
      {50, 200, "xterm", false, ""},
      {24, 80, "xterm-256color", true, ""},
      {24, 80, "tmux-256color", false, ""},
      {24, 80, "linux", false, ""},
      {24, 80, nullptr, false, ""},
      {0, 0, "xterm", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowSizeRequest(c.rows, c.columns, c.name, c.multiplexed), c.request)
        << c.columns << " x " << c.rows << " " << (c.name != nullptr ? c.name : "(unset)") << " " << c.multiplexed;
  }
}

}  // namespace
