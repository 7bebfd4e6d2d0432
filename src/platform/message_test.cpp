/*
 * Checks visibleText against a table of inputs and their exact expected output, both escaped and
 * unchanged.
 */
#include "platform/message.h"

#include <gtest/gtest.h>

TEST(VisibleText, ControlsAndOverridesShownOthersKept) {
  struct Case {
    const char* in;
    const char* shown;
  };
  // Literals are split where a hex escape meets a hex digit: "\x7f" "e" unsplit would read as one
  // escape, \x7fe.
  const Case cases[] = {
      {"D:\\ADRESSEN \"Stra\xc3\x9f" "e\" 10 %", "D:\\ADRESSEN \"Stra\xc3\x9f" "e\" 10 %"},
      {"1\x1b]0;PWNED\x07", "1\\e]0;PWNED\\x07"},
      {"a\tb\nc\rd\x7f" "e\x01", "a\\tb\\nc\\rd\\x7Fe\\x01"},
      {"C1 \xc2\x85 \xc2\x9b" "31m", "C1 \\u{0085} \\u{009B}31m"},
      {"abc\xe2\x80\xae" "fdp.exe \xe2\x81\xa6x\xe2\x81\xa9", "abc\\u{202E}fdp.exe \\u{2066}x\\u{2069}"},
      {"raw \x9b" "31m \xff \xc3", "raw \\x9B31m \\xFF \\xC3"},
      {"\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80", "\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(visibleText(c.in), c.shown) << c.in;
}
