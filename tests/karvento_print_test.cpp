// karvento-print as the program's printer: the sample's list and labels become pages whose text
// pdftotext gives back, a sheet a page and no record across two; and the script's own failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_load.h"
#include "kvtool_run.h"
#include "platform/codepage.h"
#include "program_fixture.h"

namespace {

const std::string printCommand = KARVENTO_PRINT;

// The lines of each page as pdftotext reads them, without trailing blanks and empty lines.
using Pages = std::vector<std::vector<std::string>>;

Pages pdfPages(const KvtoolDir& d, const std::string& pdf) {
  KvtoolRun r = d.shell("pdftotext -layout " + pdf + " -");
  EXPECT_EQ(r.status, 0) << r.err;
  Pages pages;
  std::istringstream in(r.out);
  std::string page;
  while (std::getline(in, page, '\f')) {
    std::vector<std::string> lines;
    std::istringstream rows(page);
    for (std::string line; std::getline(rows, line);) {
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) lines.push_back(line);
    }
    if (!lines.empty()) pages.push_back(lines);
  }
  return pages;
}

// The sample's records in name order, as UTF-8.
std::vector<std::vector<std::string>> sampleRecords(std::vector<std::string>& lineNames) {
  Database db;
  EXPECT_EQ(decodeDatabase(readFile(KARVENTO_SAMPLE), 10'000'000, db), ErrorCode::none);
  for (const std::string& name : db.lineNames) lineNames.push_back(utf8FromCp437(name));
  std::vector<std::vector<std::string>> records;
  for (const auto& texts : recordsOf(db)) {
    std::vector<std::string> record;
    for (const std::string& text : texts) record.push_back(utf8FromCp437(text));
    records.push_back(record);
  }
  return records;
}

// The sample, and karvento-print as the program's printer, writing into `out` ("@OUT@" in the
// command); the keys of the test print it.
struct SamplePrint {
  KvtoolDir out;
  TestProgram t;
  explicit SamplePrint(std::string command) {
    std::filesystem::copy_file(KARVENTO_SAMPLE, t.file("ADRESSEN.kvt"));
    for (std::size_t at; (at = command.find("@OUT@")) != std::string::npos;) command.replace(at, 5, out.dir.string());
    t.app.disk.settings.printer = "|" + command + " 2>>'" + out.path("printer.log") + "'";
    t.app.disk.settings.printerUtf8 = true;
    t.app.disk.settings.printerFormFeed = true;
    // Ghostscript under a sanitizer's build may be slow; the job must not be given up.
    t.app.disk.settings.printerTimeoutMs = 120'000;
  }
  // Ends the job at the main menu, which waits for the command, and the program.
  void run() {
    t.then([&] { EXPECT_EQ(t.text(13, 21, 39), "Die gesamte Datenbank wurde durchsucht!"); }).esc();
    t.then([&] { EXPECT_EQ(t.text(13, 1, 14), std::string(14, ' ')) << t.row(13) << out.read("printer.log"); })
        .altX();
    t.run("ADRESSEN");
    EXPECT_TRUE(t.ended);
  }
};

TEST(KarventoPrint, TheSampleListIsAPageForEverySheetWithItsText) {
  SamplePrint p(printCommand + " pdf '@OUT@/liste.pdf'");
  const std::string pdf = p.out.path("liste.pdf");
  // 50 records of 5 lines with one spacing line: 11 on a sheet, new paper four times.
  p.t.key('3').key('1').enter();
  for (int prompt = 0; prompt < 4; ++prompt) p.t.key('1');
  p.run();

  std::vector<std::string> lineNames;
  const auto records = sampleRecords(lineNames);
  Pages expected;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (r % 11 == 0) expected.emplace_back();
    for (std::size_t l = 0; l < lineNames.size(); ++l) {
      std::string line = lineNames[l];
      for (std::size_t dots = cp437(lineNames[l]).size(); dots < 25; ++dots) line += "·";
      line += ":";
      if (!records[r][l].empty()) line += " " + records[r][l];
      expected.back().push_back(line);
    }
  }
  EXPECT_EQ(pdfPages(p.out, pdf), expected) << p.out.read("printer.log");
  EXPECT_LT(std::filesystem::file_size(pdf), 200'000U);
}

TEST(KarventoPrint, LabelsFillPagesWithWholeLabels) {
  SamplePrint p(printCommand + " pdf '@OUT@/etiketten.pdf'");
  // Labels with two spacing lines: 7 lines a label, 50 labels without a sheet.
  p.t.key('3').key('0').key('+').key('1').enter();
  p.run();

  std::vector<std::string> lineNames;
  const auto records = sampleRecords(lineNames);
  std::vector<std::string> names, all;
  for (const auto& record : records) {
    names.push_back(record[0]);
    for (const std::string& text : record)
      if (!text.empty()) all.push_back(text);
  }
  const Pages pages = pdfPages(p.out, "etiketten.pdf");
  std::vector<std::string> printed;
  ASSERT_EQ(pages.size(), 5U) << p.out.read("printer.log");
  for (const auto& page : pages) {
    // A page that begins with a name began with a label: none was split at the page before.
    EXPECT_NE(std::find(names.begin(), names.end(), page.front()), names.end()) << page.front();
    printed.insert(printed.end(), page.begin(), page.end());
  }
  EXPECT_EQ(printed, all);
}

TEST(KarventoPrint, ToLpAPostScriptJobWithItsOptions) {
  // An lp that keeps its arguments and the file it was given.
  SamplePrint p("PATH='@OUT@/bin':\"$PATH\" " + printCommand + " lp -d Buero -n 2");
  KvtoolDir& fake = p.out;
  fake.write("bin/lp", "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"" + fake.path("lp-args") + "\"\nfor last; do :; done\ncp \"$last\" \"" +
                           fake.path("job.ps") + "\"\n");
  std::filesystem::permissions(fake.path("bin/lp"), std::filesystem::perms::owner_all);
  p.t.key('3').key('1').enter();
  for (int prompt = 0; prompt < 4; ++prompt) p.t.key('1');
  p.run();
  const std::string args = fake.read("lp-args");
  EXPECT_EQ(args.substr(0, args.find('/')), "-d\nBuero\n-n\n2\n");
  const std::string ps = fake.read("job.ps");
  EXPECT_EQ(ps.substr(0, 4), "%!PS");
  EXPECT_NE(ps.find("%%Pages: 5"), std::string::npos);
}

// The script alone: what it refuses, what it reads, and a failing step's status.
TEST(KarventoPrint, ItsJobsAndFailures) {
  KvtoolDir d;
  d.write("bin/lp", "#!/bin/sh\necho 'lp: Error - The printer or class does not exist.' >&2\nexit 1\n");
  std::filesystem::permissions(d.path("bin/lp"), std::filesystem::perms::owner_all);
  // Every tool the script needs but Ghostscript.
  ASSERT_EQ(d.shell("mkdir few && for t in iconv groff; do ln -s \"$(command -v $t)\" few/$t; done").status, 0);
  const std::string print = "'" + printCommand + "'";
  struct Case {
    std::string command;
    int status;
    std::string err;  // a piece of the standard error
  } cases[] = {
      {print, 2, "usage: karvento-print pdf FILE | karvento-print lp"},
      {print + " pdf", 2, "usage:"},
      {print + " pdf a.pdf b.pdf", 2, "usage:"},
      {print + " druck", 2, "usage:"},
      {"printf 'x\\r\\n' | PATH=\"$PWD/few\" " + print + " pdf a.pdf", 1, "ps2pdf is missing (Debian package ghostscript)"},
      {"printf 'x\\r\\n' | PATH=\"$PWD/bin:$PATH\" " + print + " lp -d nirgends", 1, "The printer or class does not exist."},
      {"printf 'x\\r\\n' | " + print + " pdf nirgends/a.pdf", 1, "nirgends/a.pdf"},
  };
  for (const Case& c : cases) {
    KvtoolRun r = d.shell(c.command);
    EXPECT_EQ(r.status, c.status) << c.command << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.command << "\n" << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(d.path("a.pdf")));

  // A job in code page 437, and lines that troff would take for its own: all come back as text.
  const std::string job = cp437("Köln·Straße\r\n") + ".bp\r\n'sp 9\r\n\\fB\\\\x `a^b~c'\r\n\f";
  d.write("job.prn", job);
  KvtoolRun r = d.shell(print + " pdf a.pdf <job.prn");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pdfPages(d, "a.pdf"), (Pages{{"Köln·Straße", ".bp", "'sp 9", "\\fB\\\\x `a^b~c'"}}));
}

}  // namespace
