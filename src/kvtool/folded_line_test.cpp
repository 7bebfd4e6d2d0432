/*
 * Checks appendFolded against a table of lines at and just over the width, with the line ends of
 * both formats.
 */
#include "kvtool/folded_line.h"

#include <gtest/gtest.h>

#include <string>

TEST(FoldedLine, PiecesOfTheWidthWithTheBlankCounted) {
  struct Case {
    const char* what;
    std::string line;
    std::size_t width;
    const char* lineEnd;
    std::string folded;
  };
  const std::string a75(75, 'a');
  const std::string a76(76, 'a');
  // After 74 other bytes its second byte is at index 75, where the cut would fall; the cut moves
  // back to 74 and both bytes go to the next piece.
  const std::string ue = "\xC3\xBC";  // ü, two bytes
  const Case cases[] = {
      {"as wide as allowed stays whole", a75, 75, "\r\n", a75 + "\r\n"},
      {"one byte more goes on after a blank", a76, 75, "\r\n", a75 + "\r\n a\r\n"},
      {"the pieces after the first are one byte shorter", std::string(75 + 74 + 1, 'b'), 75, "\r\n",
       std::string(75, 'b') + "\r\n " + std::string(74, 'b') + "\r\n b\r\n"},
      {"LDIF's width and line end", std::string(77, 'c'), 76, "\n", std::string(76, 'c') + "\n c\n"},
      {"a character is never cut", std::string(74, 'd') + ue, 75, "\r\n", std::string(74, 'd') + "\r\n " + ue + "\r\n"},
      {"empty", "", 75, "\r\n", "\r\n"},
  };
  for (const Case& c : cases) {
    // Text already there shows that the function appends and leaves what came before.
    std::string out = "vorher";
    appendFolded(out, c.line, c.width, c.lineEnd);
    EXPECT_EQ(out, "vorher" + c.folded) << c.what;
  }
}
