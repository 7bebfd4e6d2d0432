#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "database_steps.h"
#include "shell_commands.h"

namespace {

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

// Through a spooler-like command with form feeds asked for: one form feed for every paper
// prompt, sent when the prompt shows, and one after the job's last sheet.
TEST(EndToEndPrinting, AFormFeedForEveryPaperPromptAndAfterTheLastSheet) {
  std::string db = "\r\n44,1\r\nName\r\nOrt\r\n";
  for (int r = 0; r < 45; ++r) db += (r < 10 ? "N0" : "N") + std::to_string(r) + "\r\nOrt\r\n";
  TmuxSession s;
  s.writeFile("viele.kvt", db);
  const std::string job = shellQuote((s.dir / "job.txt").string());
  s.start("viele", {{"KARVENTO_PRINTER", "|cat > " + job},
                    {"KARVENTO_PRINTER_CHARSET", "utf-8"},
                    {"KARVENTO_PRINTER_FORMFEED", "1"}});
  ASSERT_TRUE(s.waitForText("Anzahl der Datensätze: 45")) << s.screen();
  const auto formFeeds = [&] {
    const std::string out = s.readFile("job.txt");
    return std::count(out.begin(), out.end(), '\f');
  };
  s.type("31");
  ASSERT_TRUE(s.waitForText("Alle Datensätze <CR>")) << s.screen();
  s.keys("Enter");
  int prompts = 0;
  while (s.waitFor([&] {
    const std::string screen = s.screen();
    return screen.find("Nach Druckvorgang neues Papier einlegen") != std::string::npos ||
           screen.find(doneNotice) != std::string::npos;
  })) {
    if (s.screen().find(doneNotice) != std::string::npos) break;
    ++prompts;
    EXPECT_TRUE(s.waitFor([&] { return formFeeds() == prompts; })) << prompts << " prompts";
    s.type("1");
    // On to the next prompt, whose form feed comes first, or to the end.
    ASSERT_TRUE(s.waitFor([&] { return formFeeds() > prompts || s.screen().find(doneNotice) != std::string::npos; }))
        << s.screen();
  }
  ASSERT_TRUE(s.waitForText(doneNotice)) << s.screen();
  EXPECT_EQ(prompts, 2);  // 22 records of 2 lines and a spacing line fill a sheet
  s.escape();
  ASSERT_TRUE(s.waitForText("Programmende <Alt-X>")) << s.screen();
  ASSERT_TRUE(s.waitFor([&] { return formFeeds() == prompts + 1; })) << s.readFile("job.txt");

  // Every sheet holds the records the program put on it, and ends in its form feed.
  const std::string out = s.readFile("job.txt");
  ASSERT_EQ(out.back(), '\f');
  std::vector<int> recordsPerSheet;
  for (std::size_t from = 0, to; (to = out.find('\f', from)) != std::string::npos; from = to + 1) {
    const std::string sheet = out.substr(from, to - from);
    int names = 0;
    for (std::size_t at = sheet.find("Name"); at != std::string::npos; at = sheet.find("Name", at + 1)) ++names;
    recordsPerSheet.push_back(names);
  }
  EXPECT_EQ(recordsPerSheet, (std::vector<int>{22, 22, 1}));
}
