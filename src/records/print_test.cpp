#include "records/print.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/store.h"
#include "print_commands.h"
#include "program_fixture.h"
#include "platform/printer.h"
#include "ui/frame.h"

namespace {

std::string emptyLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\r\n";
  return s;
}

// printRecord as the search loop calls it: choice 3 running, a card on the screen.
struct Printing {
  TestProgram t;

  Printing() { t.app.shell.mode = RunMode::operation; }

  // Line j of record r reads "R<r>Z<j>"; the lines are named "Zeile<j>".
  void fill(int lines, int count) {
    Database& db = t.app.db;
    ASSERT_EQ(allocateStore(db, 10'000'000, lines - 1, count - 1), ErrorCode::none);
    for (int j = 0; j < lines; ++j) db.lineNames[static_cast<std::size_t>(j)] = "Zeile" + std::to_string(j);
    for (int r = 0; r < count; ++r) {
      for (int j = 0; j < lines; ++j) setRecordText(db, j, r, "R" + std::to_string(r) + "Z" + std::to_string(j));
    }
  }
  void layout(int labelMode, int spacing) {
    t.program.print.layout = labelMode == 1 ? PrintLayout::labels : PrintLayout::list;
    t.program.print.spacingLines = spacing;
  }
  void print(std::int64_t record) { printRecord(t.app, t.program.print, record); }
  // Prints records 0, 1, ... until one waits for new paper; the number printed before it.
  int printUntilPaperPrompt(int count) {
    return printedBeforePaperPrompt(count, [](int n) { return std::int64_t{n}; });
  }
  // The same record again and again until a copy waits for new paper: how many the rest of
  // the sheet takes (at most `most`).
  int copiesUntilPaperPrompt(std::int64_t record, int most = 100) {
    return printedBeforePaperPrompt(most, [record](int) { return record; });
  }
  // Prints record `which(n)` as the n-th, at most `most`, until one waits for new paper (the
  // script has no key for the prompt); how many were printed before it.
  int printedBeforePaperPrompt(int most, const std::function<std::int64_t(int)>& which) {
    for (int n = 0; n < most; ++n) {
      try {
        print(which(n));
      } catch (const KeysExhausted&) {
        return n;
      }
    }
    return most;
  }

  // The bytes of a filled record without its spacing.
  std::string listed(int r) const {
    std::string s;
    for (std::int64_t j = 0; j <= t.app.db.lastLine; ++j) {
      s += "Zeile" + std::to_string(j) + dotBytes(19) + ": R" + std::to_string(r) + "Z" + std::to_string(j) + "\r\n";
    }
    return s;
  }
  std::string labelled(int r) const {
    std::string s;
    for (std::int64_t j = 0; j <= t.app.db.lastLine; ++j) s += "R" + std::to_string(r) + "Z" + std::to_string(j) + "\r\n";
    return s;
  }
  std::string printed() const { return t.readFile("printer.prn"); }
};

// Three lines, a name of exactly 25 characters, an empty middle line.
void fillAddress(Printing& p) {
  Database& db = p.t.app.db;
  ASSERT_EQ(allocateStore(db, 10'000'000, 2, 0), ErrorCode::none);
  db.lineNames = {"Name", cp437("Straße"), "Ort des Wohnsitzes (Post)"};
  setRecord(db, 0, {cp437("Müller"), "", cp437("Köln")});
}
const std::string addressList = "Name" + dotBytes(21) + ": M\x81ller\r\n" + "Stra\xE1" "e" + dotBytes(19) + ": \r\n" +
                                "Ort des Wohnsitzes (Post): K\x94ln\r\n";

// Files may grow only to a size: the write that passes it fails (SIGXFSZ is ignored).
struct FileSizeLimit {
  rlimit saved{};
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit l = saved;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  void lift() const { setrlimit(RLIMIT_FSIZE, &saved); }
  ~FileSizeLimit() { lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

std::size_t lineCount(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2)) ++n;
  return n;
}

// Form feeds asked for, a list of two lines one line apart: the 22 records of the first sheet
// printed, so that the next one waits for new paper. The bytes of that sheet.
std::string printFirstSheetWithFormFeeds(Printing& p) {
  p.fill(2, 30);
  p.layout(0, 1);
  p.t.app.disk.settings.printerFormFeed = true;
  for (int r = 0; r < 22; ++r) p.print(r);
  return p.printed();
}

}  // namespace

TEST(PrintRecord, ListAndLabelBytes) {
  Printing p;
  fillAddress(p);
  p.layout(0, 2);
  p.print(0);
  EXPECT_EQ(p.printed(), addressList + "\r\n\r\n");
  p.layout(1, 2);
  p.print(0);
  EXPECT_EQ(p.printed(), addressList + "\r\n\r\n" + "M\x81ller\r\n\r\nK\x94ln\r\n\r\n\r\n");
  // Both took their 5 lines of the sheet: 11 more list records of 5 fit into its 67 lines.
  p.layout(0, 2);
  EXPECT_EQ(p.copiesUntilPaperPrompt(0), 11);
}

TEST(PrintRecord, RecordsPerSheet) {
  const int lineCounts[] = {2, 3, 5, 8};
  const int spacings[] = {1, 2, 3, 5, 9};
  const int perSheet[4][5] = {{22, 17, 14, 10, 6}, {17, 13, 11, 9, 6}, {11, 9, 8, 7, 5}, {7, 6, 6, 5, 4}};
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 5; ++b) {
      const int lines = lineCounts[a], s = spacings[b];
      SCOPED_TRACE(testing::Message() << lines << " lines, spacing " << s);
      Printing p;
      p.fill(lines, 30);
      p.layout(0, s);
      const int n = p.printUntilPaperPrompt(30);
      EXPECT_EQ(n, perSheet[a][b]);
      // The record that passes line 67 goes without its spacing.
      std::string expected;
      for (int r = 0; r < n; ++r) expected += p.listed(r) + ((r + 1) * (lines + s) <= 67 ? emptyLines(s) : "");
      const std::string sheet = p.printed();
      EXPECT_EQ(sheet, expected);
      EXPECT_LE(lineCount(sheet), 67u);
    }
  }
}

TEST(PrintRecord, EightLinesWithNineSpacingLeaveOutTheFourthSpacing) {
  Printing p;
  p.fill(8, 5);
  p.layout(0, 9);
  EXPECT_EQ(p.printUntilPaperPrompt(5), 4);
  EXPECT_EQ(lineCount(p.printed()), 59u);
  EXPECT_EQ(p.printed().substr(p.printed().size() - p.listed(3).size()), p.listed(3));
}

TEST(PrintRecord, PaperPromptBeforeTheTwentyThirdRecord) {
  Printing p;
  p.fill(2, 30);
  p.layout(0, 1);
  for (int r = 0; r < 22; ++r) p.print(r);
  const std::string firstSheet = p.printed();
  EXPECT_EQ(lineCount(firstSheet), 66u);
  writeAt(p.t.app.console, 8, 2, "Karte");
  p.t.then([&] {
       EXPECT_EQ(p.t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
       EXPECT_EQ(p.t.text(5, 21, 39), "Nach Druckvorgang neues Papier einlegen");
       EXPECT_EQ(p.t.text(25, 32, 17), "Weiterdrucken <1>");
       EXPECT_EQ(p.t.text(8, 2, 5), "Karte");  // the card stays
       EXPECT_EQ(p.printed(), firstSheet);
     })
      .key('2')
      .enter()
      .key('1');
  p.print(22);
  EXPECT_TRUE(p.t.script.empty());
  // Nothing for the change of sheet: record 23 follows at once as the first of the new sheet.
  EXPECT_EQ(p.printed(), firstSheet + p.listed(22) + "\r\n");
  // The new sheet counts from record 23 on: 21 more records fit, as on the first.
  EXPECT_EQ(p.copiesUntilPaperPrompt(0), 21);
}

TEST(PrintRecord, WithFormFeedsTheChangeOfSheetIsAFormFeedBeforeThePrompt) {
  Printing p;
  const std::string firstSheet = printFirstSheetWithFormFeeds(p);
  EXPECT_EQ(firstSheet.find('\f'), std::string::npos);
  p.t.then([&] {
       EXPECT_EQ(p.t.text(5, 21, 39), "Nach Druckvorgang neues Papier einlegen");
       EXPECT_EQ(p.printed(), firstSheet + "\f");
     })
      .key('1');
  p.print(22);
  EXPECT_EQ(p.printed(), firstSheet + "\f" + p.listed(22) + "\r\n");
}

TEST(PrintRecord, RepeatingAFormFeedThatFailedSendsItOnce) {
  Printing p;
  const std::string firstSheet = printFirstSheetWithFormFeeds(p);
  FileSizeLimit limit(firstSheet.size());  // the form feed no longer fits
  p.t.then([&] {
       EXPECT_EQ(p.t.text(13, 23, 35), "Fehlerursache: Drucker nicht bereit");
       EXPECT_EQ(p.printed(), firstSheet);
       limit.lift();
     })
      .key('2')
      .then([&] {
        EXPECT_EQ(p.t.text(5, 21, 39), "Nach Druckvorgang neues Papier einlegen");
        EXPECT_EQ(p.printed(), firstSheet + "\f");
      })
      .key('1');
  p.print(22);
  EXPECT_TRUE(p.t.script.empty());
  EXPECT_EQ(p.printed(), firstSheet + "\f" + p.listed(22) + "\r\n");
}

TEST(PrintRecord, EscAtThePaperPromptPrintsNothing) {
  Printing p;
  p.fill(2, 23);
  p.layout(0, 1);
  for (int r = 0; r < 22; ++r) p.print(r);
  const std::string firstSheet = p.printed();
  p.t.esc();
  EXPECT_THROW(p.print(22), LeaveOperation);
  EXPECT_EQ(p.printed(), firstSheet);
  // The prompt began a new sheet: the next record goes onto it without asking.
  EXPECT_NO_THROW(p.print(0));
  EXPECT_EQ(p.printed(), firstSheet + p.listed(0) + "\r\n");
}

TEST(PrintRecord, LabelsNeverAskForPaper) {
  Printing p;
  p.fill(2, 30);
  p.layout(1, 3);
  EXPECT_EQ(p.printUntilPaperPrompt(30), 30);
  std::string expected;
  for (int r = 0; r < 30; ++r) expected += p.labelled(r) + "\r\n\r\n\r\n";
  EXPECT_EQ(p.printed(), expected);
  // Yet they count on the sheet, far past its 67 lines: a list record after them asks at once.
  p.layout(0, 3);
  EXPECT_THROW(p.print(0), KeysExhausted);
  EXPECT_EQ(p.t.text(5, 21, 39), "Nach Druckvorgang neues Papier einlegen");
  EXPECT_EQ(p.printed(), expected);
}

TEST(PrintRecord, TheSheetCountGoesOnAcrossLayouts) {
  Printing p;
  p.fill(2, 30);
  p.layout(0, 1);
  for (int r = 0; r < 20; ++r) p.print(r);
  const std::string lists = p.printed();
  p.layout(1, 1);
  for (int r = 20; r < 23; ++r) p.print(r);  // 69 lines counted, no prompt for labels
  EXPECT_EQ(p.printed(), lists + p.labelled(20) + "\r\n" + p.labelled(21) + "\r\n" + p.labelled(22) + "\r\n");
  EXPECT_EQ(lineCount(p.printed()), 69u);
  p.layout(0, 1);
  EXPECT_THROW(p.print(23), KeysExhausted);  // at the paper prompt at once
  EXPECT_EQ(p.t.text(5, 21, 39), "Nach Druckvorgang neues Papier einlegen");
}

TEST(PrintRecord, APrinterThatCannotBeOpenedIsRepeated) {
  Printing p;
  fillAddress(p);
  p.layout(0, 1);
  p.t.app.disk.settings.printer = (p.t.dir / "spool" / "printer.prn").string();
  auto notReady = [&] {
    EXPECT_EQ(p.t.row(13).substr(0, 22), std::string(22, ' '));
    EXPECT_EQ(p.t.text(13, 23, 35), "Fehlerursache: Drucker nicht bereit");
    EXPECT_EQ(p.t.text(25, 24, 33), "Neue Eingabe <1>  Wiederholen <2>");
  };
  p.t.then(notReady).key('2').then(notReady).then([&] { std::filesystem::create_directory(p.t.dir / "spool"); }).key('2');
  p.print(0);
  EXPECT_TRUE(p.t.script.empty());
  EXPECT_EQ(p.t.readFile("spool/printer.prn"), addressList + "\r\n");
}

TEST(PrintRecord, RepeatingAPieceThatFailedMidRecordPrintsItOnce) {
  // The printer file may grow only to the end of the third line's name: its text fails.
  const std::string beforeFailure = addressList.substr(0, addressList.rfind("K\x94ln"));
  FileSizeLimit limit(beforeFailure.size());

  Printing p;
  fillAddress(p);
  p.layout(0, 2);
  p.t.then([&] {
       EXPECT_EQ(p.t.text(13, 23, 35), "Fehlerursache: Drucker nicht bereit");
       EXPECT_EQ(p.printed(), beforeFailure);
       limit.lift();
     })
      .key('2');
  p.print(0);
  EXPECT_TRUE(p.t.script.empty());
  EXPECT_EQ(p.printed(), addressList + "\r\n\r\n");
}

// A command that took the first sheet and failed is reported before new paper is asked for;
// "Wiederholen" gives a new command that sheet again, then asks for paper, and the next record
// goes to the same new job.
TEST(PrintRecord, APrintCommandThatFailedIsReportedBeforeThePaperPrompt) {
  Printing p;
  p.fill(2, 23);
  p.layout(0, 1);
  // The first command reads nothing and fails a while after its sheet has gone into the pipe.
  p.t.app.disk.settings.printer =
      commandFailingFirst(p.t.file("runs"), "sleep 1; exit 3", "cat >> '" + p.t.file("printer.prn").string() + "'");
  std::string sheet;
  for (int r = 0; r < 22; ++r) {  // a full sheet: the next record waits for paper
    p.print(r);
    sheet += p.listed(r) + "\r\n";
  }
  ASSERT_TRUE(p.t.program.print.job.isPipe);
  p.t.then([&] {
       EXPECT_EQ(p.t.text(13, 21, 40), "Fehlerursache: Druckbefehl meldet Fehler");
       EXPECT_EQ(p.t.trimmed(5), "");
       EXPECT_EQ(p.t.program.print.job.fd, -1);
     })
      .key('2')
      .then([&] { EXPECT_EQ(p.t.text(5, 21, 39), "Nach Druckvorgang neues Papier einlegen"); })
      .key('1');
  p.print(22);
  EXPECT_TRUE(p.t.script.empty());
  EXPECT_EQ(endPrintJob(p.t.program.print.job, p.t.app.disk.settings), ErrorCode::none);
  EXPECT_EQ(p.printed(), sheet + p.listed(22) + "\r\n");
  EXPECT_EQ(p.t.readFile("runs"), "2\n");
}

TEST(PrintRecord, ATimeOutShowsItsCauseAndTheRepeatedPieceGoesOutOnce) {
  // A printer that takes no more bytes: a pipe that nobody reads, full to the brim.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  while (::write(fds[1], "x", 1) == 1) {
  }
  ASSERT_EQ(errno, EAGAIN);
  auto drain = [&] {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    return got;
  };

  Printing p;
  fillAddress(p);
  p.layout(1, 1);
  p.t.app.disk.settings.printerTimeoutMs = 100;
  p.t.program.print.job.fd = fds[1];
  p.t.program.print.job.isPipe = true;
  p.t.then([&] {
       EXPECT_EQ(p.t.trimmed(13), std::string(21, ' ') + "Fehlerursache: Drucker antwortet nicht");
       // The printer takes bytes again; the job stayed open.
       const std::string filler = drain();
       EXPECT_EQ(filler, std::string(filler.size(), 'x'));
     })
      .key('2');
  p.print(0);
  EXPECT_EQ(drain(), "M\x81ller\r\n\r\nK\x94ln\r\n\r\n");
  ::close(fds[0]);
}

// Through the main menu: the selection screen sets layout and spacing, the search hands each
// record to the printer.
namespace {

const std::string doneNotice = "Die gesamte Datenbank wurde durchsucht!";

// Records "N00", "N01", ... with the second line "Ort<r>", named "Name" and "Ort".
void fillNumbered(TestProgram& t, int count) {
  Database& db = t.app.db;
  ASSERT_EQ(allocateStore(db, 10'000'000, 1, count - 1), ErrorCode::none);
  db.lineNames = {"Name", "Ort"};
  for (int r = 0; r < count; ++r) {
    std::string n = (r < 10 ? "N0" : "N") + std::to_string(r);
    setRecord(db, r, {n, "Ort" + std::to_string(r)});
  }
}
std::string numberedList(int r) {
  std::string n = (r < 10 ? "N0" : "N") + std::to_string(r);
  return "Name" + dotBytes(21) + ": " + n + "\r\n" + "Ort" + dotBytes(22) + ": Ort" + std::to_string(r) + "\r\n";
}
std::string numberedLabel(int r) {
  return (r < 10 ? "N0" : "N") + std::to_string(r) + "\r\nOrt" + std::to_string(r) + "\r\n";
}

// A choice screen that takes the spacing keys, or not.
struct Chooser {
  TestProgram t;
  KeyWatch watch;
  explicit Chooser(bool spacingKeys) {
    t.app.shell.mode = RunMode::operation;
    if (spacingKeys) watch = [this](const Key& key) { takeSpacingKey(t.app.console, t.program.print, key); };
  }
  int choose() { return readChoice(t.app.console, t.app.shell, '0', '9', watch); }
  // The spacing lines as the printer gets them: the empty lines after a record printed now.
  int printedSpacing() {
    fillNumbered(t, 1);
    printRecord(t.app, t.program.print, 0);
    const std::string printed = t.readFile("printer.prn");
    const std::string record = numberedList(0);
    if (printed.rfind(record, 0) != 0 || printed.find_first_not_of("\r\n", record.size()) != std::string::npos) return -1;
    return static_cast<int>((printed.size() - record.size()) / 2);
  }
};

TEST(SpacingKeys, ChangeTheCountOnRowTen) {
  struct Case {
    const char* name;
    bool spacingKeys;
    int before;
    char key;
    int after;
    const char* written;  // row 10 from column 76
  };
  const Case cases[] = {
      {"plus", true, 4, '+', 5, " 5 "},
      {"minus", true, 5, '-', 4, " 4 "},
      {"plusAtNine", true, 9, '+', 9, "   "},
      {"minusAtOne", true, 1, '-', 1, "   "},
      {"notOnThisScreen", false, 4, '+', 4, "   "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Chooser c(k.spacingKeys);
    c.t.program.print.spacingLines = k.before;
    const Screen& s = c.t.app.console.screen;
    c.t.key(static_cast<std::uint8_t>(k.key)).then([&] {
      EXPECT_EQ(c.t.text(10, 76, 3), k.written);
      if (k.after != k.before) {
        EXPECT_EQ(s.row, 11);  // the line was ended
        EXPECT_EQ(s.column, 1);
      }
    });
    c.t.type("5");
    EXPECT_EQ(c.choose(), 5);
    EXPECT_EQ(c.t.row(9), std::string(80, ' '));
    EXPECT_EQ(c.t.row(11), std::string(80, ' '));
    EXPECT_EQ(c.printedSpacing(), k.after);
  }
}

TEST(SpacingKeys, PlaceTheCursorOnEveryPass) {
  Chooser c(true);
  const Screen& s = c.t.app.console.screen;
  setCursor(c.t.app.console, 20, 5);
  c.t.script.emplace_back(Key::empty());
  c.t.then([&] {
    EXPECT_EQ(s.row, 10);
    EXPECT_EQ(s.column, 76);
  });
  c.t.type("1");
  EXPECT_EQ(c.choose(), 1);
  EXPECT_EQ(s.row, 10);
  EXPECT_EQ(s.column, 76);
}

// Records, so that the print choice is offered.
void someRecords(TestProgram& t, std::int64_t freeBytes, std::int64_t count) {
  fillNumberedRecords(t.app.db, count, freeBytes);
}
// Those records as a list, each followed by its spacing lines: the two lines are unnamed.
std::string someRecordsListed(int count, int spacing) {
  std::string s;
  for (int r = 0; r < count; ++r) {
    s += dotBytes(25) + ": N" + std::to_string(1000 + r) + "\r\n" + dotBytes(25) + ": \r\n" + emptyLines(spacing);
  }
  return s;
}

TEST(SpacingKeys, TakenByTheMainMenuRightAfterPrinting) {
  TestProgram t;
  someRecords(t, 100'000, 3);
  t.type("3").esc()  // a visit of the print choice, left at once
      .then([&] { EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <"); })
      .type("+")
      .then([&] { EXPECT_EQ(t.text(10, 76, 3), " 2 "); })
      .type("--")
      .then([&] {
        EXPECT_EQ(t.text(10, 76, 3), " 1 ");
        EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <");
      })
      // Every record printed now has the one spacing line the keys left.
      .type("31")
      .enter()
      .then([&] { EXPECT_EQ(t.readFile("printer.prn"), someRecordsListed(3, 1)); });
  t.run();
}

TEST(SpacingKeys, EndedByARefusedMenuKey) {
  // A full store: key 1 is refused, yet it is the choice read last.
  TestProgram t;
  someRecords(t, 32 * 21, 21);
  ASSERT_EQ(t.app.db.lastRecord, t.app.db.capacity);
  t.type("3").esc().type("1")
      .type("+")
      .then([&] {
        EXPECT_EQ(t.text(10, 76, 3), "   ");
        EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <");
      })
      // The "+" changed nothing: every record printed now has one spacing line.
      .type("31")
      .enter()
      .then([&] { EXPECT_EQ(t.readFile("printer.prn"), someRecordsListed(21, 1)); });
  t.run();
}

}  // namespace

TEST(PrintFromTheMenu, EveryRecordOnSheetsAndTheCountStartsAfreshAfterTheMainMenu) {
  TestProgram t;
  fillNumbered(t, 25);
  std::string sheet, rest;
  for (int r = 0; r < 22; ++r) sheet += numberedList(r) + "\r\n";
  for (int r = 22; r < 25; ++r) rest += numberedList(r) + "\r\n";
  t.key('3').key('1').enter().then([&] {
    EXPECT_EQ(t.text(5, 21, 39), "Nach Druckvorgang neues Papier einlegen");
    EXPECT_EQ(t.text(8, 29, 3), "N22");  // on its card, not yet printed
    EXPECT_EQ(t.readFile("printer.prn"), sheet);
  });
  t.key('1').then([&] {
    EXPECT_EQ(t.text(13, 21, doneNotice.size()), doneNotice);
    EXPECT_EQ(t.readFile("printer.prn"), sheet + rest);
  });
  // The main menu ends the sheet: the next visit starts on a fresh one.
  t.esc().key('3').key('1').enter().then([&] {
    EXPECT_EQ(t.text(8, 29, 3), "N22");
    EXPECT_EQ(t.readFile("printer.prn"), sheet + rest + sheet);
  });
  t.run();
}

TEST(PrintFromTheMenu, FormFeedsAtEveryChangeOfSheetAndAfterTheLastSheet) {
  TestProgram t;
  t.app.disk.settings.printerFormFeed = true;
  fillNumbered(t, 25);
  std::string sheet, rest;
  for (int r = 0; r < 22; ++r) sheet += numberedList(r) + "\r\n";
  for (int r = 22; r < 25; ++r) rest += numberedList(r) + "\r\n";
  t.key('3').key('1').enter().then([&] { EXPECT_EQ(t.readFile("printer.prn"), sheet + "\f"); });
  t.key('1').then([&] { EXPECT_EQ(t.readFile("printer.prn"), sheet + "\f" + rest); });
  // The main menu ends the job and its last sheet; a visit that prints nothing sends nothing.
  t.esc().then([&] { EXPECT_EQ(t.readFile("printer.prn"), sheet + "\f" + rest + "\f"); });
  t.key('3').esc().then([&] { EXPECT_EQ(t.readFile("printer.prn"), sheet + "\f" + rest + "\f"); });
  t.run();
}

TEST(PrintFromTheMenu, LabelsWithSpacingSetOnTheSelectionScreen) {
  TestProgram t;
  fillNumbered(t, 3);
  t.key('3').key('0').key('+').key('+').key('-').key('+').then([&] {
    EXPECT_EQ(t.text(10, 76, 3), " 3 ");
  });
  t.key('2').enter().then([&] { EXPECT_EQ(t.text(13, 21, doneNotice.size()), doneNotice); });
  t.run();
  std::string expected;
  for (int r = 0; r < 3; ++r) expected += numberedLabel(r) + "\r\n\r\n\r\n";
  EXPECT_EQ(t.readFile("printer.prn"), expected);
}

TEST(PrintFromTheMenu, AFoundRecordIsPrintedThenTheSearchAsks) {
  TestProgram t;
  fillNumbered(t, 25);
  t.key('3').key('2').type("Ort2").enter().then([&] {
    EXPECT_EQ(t.text(25, 25, 32), "Neue Suche <1>  Weitersuchen <2>");
    EXPECT_EQ(t.readFile("printer.prn"), numberedList(2) + "\r\n");
  });
  t.key('2').then([&] { EXPECT_EQ(t.readFile("printer.prn"), numberedList(2) + "\r\n" + numberedList(20) + "\r\n"); });
  t.run();
}

TEST(PrintFromTheMenu, TheSheetCountGoesOnThroughNewSearches) {
  TestProgram t;
  fillNumbered(t, 25);
  std::string expected;
  // 15 list records: 45 lines.
  t.key('3').key('1').type("N").enter();
  for (int r = 1; r < 15; ++r) t.key('2');
  for (int r = 0; r < 15; ++r) expected += numberedList(r) + "\r\n";
  // 8 labels after a new search: 69 lines counted, labels never wait for paper.
  t.key('1').key('0').key('1').type("N").enter();
  for (int r = 1; r < 8; ++r) t.key('2');
  for (int r = 0; r < 8; ++r) expected += numberedLabel(r) + "\r\n";
  // Back to the list: its first record starts a new sheet.
  t.key('1').key('0').key('1').type("N").enter().then([&] {
    EXPECT_EQ(t.text(5, 21, 39), "Nach Druckvorgang neues Papier einlegen");
    EXPECT_EQ(t.readFile("printer.prn"), expected);
  });
  t.key('1').then([&] { EXPECT_EQ(t.readFile("printer.prn"), expected + numberedList(0) + "\r\n"); });
  // It is the first of the new sheet: 21 more fit, and the one after them waits for paper.
  std::string newSheet;
  for (int r = 0; r < 22; ++r) newSheet += numberedList(r) + "\r\n";
  for (int r = 1; r < 22; ++r) t.key('2');
  t.key('2').then([&] {
    EXPECT_EQ(t.text(5, 21, 39), "Nach Druckvorgang neues Papier einlegen");
    EXPECT_EQ(t.text(8, 29, 3), "N22");
    EXPECT_EQ(t.readFile("printer.prn"), expected + newSheet);
  });
  t.run();
}

// "Wiederholen" then gives a new command the job's last sheet.
TEST(PrintFromTheMenu, ACommandThatFailsAtTheEndOfItsJobIsReported) {
  TestProgram t;
  fillNumbered(t, 2);
  t.app.disk.settings.printer =
      commandFailingFirst(t.file("runs"), "cat > /dev/null; exit 3", "cat > '" + t.file("job.prn").string() + "'");
  t.key('3').key('1').enter().then([&] { EXPECT_EQ(t.text(13, 21, doneNotice.size()), doneNotice); });
  // The job ends with the visit: the main menu finds the command failed and says so first.
  t.esc().then([&] {
    EXPECT_EQ(t.text(13, 21, 40), "Fehlerursache: Druckbefehl meldet Fehler");
    EXPECT_EQ(t.text(1, 32, 17), "Datensatz drucken");
  });
  t.key('2').then([&] { EXPECT_EQ(t.text(12, 31, 20), "Programmende <Alt-X>"); });
  t.run();
  EXPECT_EQ(t.readFile("job.prn"), numberedList(0) + "\r\n" + numberedList(1) + "\r\n");
  EXPECT_EQ(t.readFile("runs"), "2\n");
}

// A command that fails at once, before its job has gone out (more than a pipe holds), is
// reported while the records are printed, and its words are in the log.
TEST(PrintFromTheMenu, ACommandThatFailsAtOnceIsReportedWhilePrinting) {
  TestProgram t;
  fillNumbered(t, 6000);
  t.app.disk.settings.printer = "|sh -c 'echo kaputt >&2; exit 3'";
  t.app.disk.settings.printerLog = t.file("printer.log").string();
  t.key('3').key('0').key('1').enter().then([&] {
    EXPECT_EQ(t.text(13, 21, 40), "Fehlerursache: Druckbefehl meldet Fehler");
    EXPECT_EQ(t.text(25, 24, 33), "Neue Eingabe <1>  Wiederholen <2>");
  });
  t.esc().then([&] { EXPECT_EQ(t.text(12, 31, 20), "Programmende <Alt-X>"); });
  t.run();
  const std::string log = t.readFile("printer.log");
  EXPECT_TRUE(log.ends_with("kaputt\n--- Druckbefehl endete mit Status 3\n")) << log;
}

// A printer that stops taking bytes once the sheet has begun, with form feeds asked for: after
// the time-out has been reported, ESC reaches the main menu. Leaving must not wait for the
// printer again, whether the rest of a record or the last sheet's form feed was waiting.
TEST(PrintFromTheMenu, LeavingAPrinterThatStoppedTakingBytesReachesTheMainMenu) {
  const std::string silent = "Fehlerursache: Drucker antwortet nicht";
  for (bool stopsAtTheFormFeed : {false, true}) {
    SCOPED_TRACE(stopsAtTheFormFeed ? "at the form feed" : "inside a record");
    TestProgram t;
    fillNumbered(t, 3);
    const std::string fifo = t.file("drucker").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // there, but never reading
    ASSERT_GE(reader, 0);
    t.app.disk.settings.printer = fifo;
    t.app.disk.settings.printerFormFeed = true;
    t.app.disk.settings.printerTimeoutMs = 100;
    auto fillThePipe = [&] {
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ASSERT_GE(writer, 0);
      while (::write(writer, "x", 1) == 1) {
      }
      ::close(writer);
    };
    t.key('3').key('1').type("N0").enter().then([&] {
      EXPECT_EQ(t.text(25, 25, 32), "Neue Suche <1>  Weitersuchen <2>");  // N00 went out
      fillThePipe();
    });
    if (stopsAtTheFormFeed) {
      t.esc();
    } else {
      t.key('2');
    }
    t.then([&] { EXPECT_EQ(t.text(13, 22, silent.size()), silent); });
    t.esc().then([&] { EXPECT_EQ(t.text(12, 31, 20), "Programmende <Alt-X>"); });
    t.run();
    ::close(reader);
  }
}
