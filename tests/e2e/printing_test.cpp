#include <gtest/gtest.h>

#include "database_steps.h"

namespace {

// Two records of two lines: "Adler" in "Bern", "Meier" in "Köln" (code page 437 in the file).
const std::string customers = "\r\n1,1\r\nName\r\nOrt\r\nAdler\r\nBern\r\nMeier\r\nK\x94ln\r\n";
const std::string doneNotice = "Die gesamte Datenbank wurde durchsucht!";

}  // namespace

TEST(EndToEndPrinting, LabelsThenAListSetOnTheSelectionScreen) {
  TmuxSession s;
  s.writeFile("kunden.kvt", customers);
  s.start("kunden");
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 2")) << s.screen();
  s.type("3");
  ASSERT_TRUE(s.waitForRow(10, "Abstandszeilen <->,<+>: 1")) << s.screen();
  s.type("0++");
  ASSERT_TRUE(s.waitForRow(10, "Abstandszeilen <->,<+>: 3")) << s.screen();
  EXPECT_EQ(fromColumn(s.row(10), 77), "3");
  s.type("1");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(doneNotice)) << s.screen();
  const std::string labels = "Adler\r\nBern\r\n\r\n\r\n\r\nMeier\r\nK\x94ln\r\n\r\n\r\n\r\n";
  EXPECT_EQ(s.readFile("printer.prn"), labels);

  // A new search in the list layout with one spacing line, for the records of "M".
  s.type("1");
  ASSERT_TRUE(s.waitForRow(10, "Abstandszeilen <->,<+>: 3")) << s.screen();
  s.type("0---");
  ASSERT_TRUE(s.waitForRow(10, "Abstandszeilen <->,<+>: 1")) << s.screen();
  s.type("1");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.type("M");
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText("Neue Suche <1>  Weitersuchen <2>")) << s.screen();
  EXPECT_EQ(s.readFile("printer.prn"),
            labels + "Name" + dotBytes(21) + ": Meier\r\nOrt" + dotBytes(22) + ": K\x94ln\r\n\r\n");
}

TEST(EndToEndPrinting, ToACommandInUtf8OneJobPerVisit) {
  TmuxSession s;
  s.writeFile("kunden.kvt", customers);
  s.start("kunden", {{"KARVENTO_PRINTER", "|cat >> " + shellQuote((s.dir / "job.txt").string()) + "; echo Ende >> " +
                                              shellQuote((s.dir / "job.txt").string())},
                     {"KARVENTO_PRINTER_CHARSET", "utf-8"}});
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 2")) << s.screen();
  s.type("31");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.keys("Enter");
  ASSERT_TRUE(s.waitForText(doneNotice)) << s.screen();
  s.escape();  // the main menu hands the job to the command
  ASSERT_TRUE(s.waitForText("Programmende <Alt-X>")) << s.screen();
  const std::string dots21 = dots(21);
  const std::string dots22 = dots(22);
  const std::string expected = "Name" + dots21 + ": Adler\r\nOrt" + dots22 + ": Bern\r\n\r\n" + "Name" + dots21 +
                               ": Meier\r\nOrt" + dots22 + ": Köln\r\n\r\nEnde\n";
  EXPECT_TRUE(s.waitFor([&] { return s.readFile("job.txt") == expected; })) << s.readFile("job.txt");
}
