#include "app/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

std::string tailOf(std::vector<std::string> args) {
  args.insert(args.begin(), "karvento");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return commandTail(static_cast<int>(args.size()), argv.data());
}

TEST(CommandTail, JoinedByBlanksLeadingBlanksDropped) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;
  };
  const Case cases[] = {
      {{}, ""},
      {{"ADRESSEN"}, "ADRESSEN"},
      {{"C:\\DATEN\\KUNDEN"}, "C:\\DATEN\\KUNDEN"},
      {{"meine", "Kunden"}, "meine Kunden"},
      {{"  ADRESSEN"}, "ADRESSEN"},
      {{"", "ADRESSEN"}, "ADRESSEN"},
      {{"ADRESSEN  "}, "ADRESSEN  "},
      {{"a", "", "b"}, "a  b"},
      {{"   "}, ""},
      {{" ", " "}, ""},
      {{"\tA"}, "\tA"},  // only the blank is dropped
      {{"Adressen.kvt"}, "Adressen.kvt"},
      {{"K\xc3\xb6ln"}, "K\x94ln"},           // UTF-8, as the shell passes it
      {{"Ko\xcc\x88ln"}, "K\x94ln"},          // decomposed
      {{"\xe2\x82\xacuro"}, "?uro"},          // no form: no other name either
      {{"\xc1\x81"}, "??"},                    // no UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(tailOf(c.args), c.tail) << c.tail;
}

TEST(StartUp, SharedValues) {
  TestProgram t;
  t.then([&] {
    const Shell& sh = t.app.shell;
    EXPECT_EQ(sh.fillDots, std::string(50, static_cast<char>(250)));
    EXPECT_EQ(sh.listMask, "*");
    EXPECT_EQ(sh.recordWord, "Datensatz ");
    EXPECT_EQ(sh.databaseWord, "Datenbank ");
    EXPECT_EQ(sh.spacingLines, 1);
    EXPECT_EQ(sh.labelMode, 0);
    EXPECT_EQ(sh.menuChoice, MenuChoice::list);
    EXPECT_EQ(sh.pageLines, 0);
    EXPECT_EQ(t.app.db.lastRecord, -1);
    EXPECT_EQ(t.app.db.lastLine, 0);
    EXPECT_EQ(t.app.db.capacity, 0);
    EXPECT_FALSE(t.app.recovery.active);
  });
  t.run();
}

TEST(StartUp, BlankTailStartsNormally) {
  for (const char* tail : {"", " ", "     "}) {
    TestProgram t;
    t.then([&] {
      EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <") << '"' << tail << '"';
      EXPECT_EQ(t.app.shell.menuChoice, MenuChoice::list);
    });
    t.run(tail);
  }
}

TEST(StartUp, TailLoadsBeforeTheMainMenu) {
  TestProgram t;
  // Whatever the load shows first, it runs as choice 6 without its title.
  t.then([&] {
    EXPECT_EQ(t.app.shell.menuChoice, MenuChoice::load);
    EXPECT_NE(t.text(1, 33, 15), "Datenbank laden");
  });
  t.run("  ADRESSEN");
  EXPECT_FALSE(t.ended);
}

TEST(MainLoop, LeavingAnOperationClosesTheRecovery) {
  // Whatever an operation leaves behind when ESC unwinds it, the main menu starts clean.
  TestProgram t;
  t.type("0")
      .then([&] { t.app.recovery.active = true; })
      .esc()
      .then([&] {
        EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <");
        EXPECT_EQ(t.app.shell.escapeLevel, 0);
        EXPECT_FALSE(t.app.recovery.active);
      });
  t.run();
}

}  // namespace
