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

TEST(StartUp, BlankTailStartsNormally) {
  for (const char* tail : {"", " ", "     "}) {
    TestProgram t;
    t.then([&] { EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <") << '"' << tail << '"'; });
    t.run(tail);
  }
}

TEST(StartUp, TailLoadsBeforeTheMainMenu) {
  TestProgram t;
  // Whatever the load shows first, it runs as choice 6 without its title.
  t.then([&] {
    EXPECT_NE(t.text(1, 33, 15), "Datenbank laden");
  });
  t.run("  ADRESSEN");
  EXPECT_FALSE(t.ended);
}

TEST(MainLoop, LeavingAnOperationClosesTheRecovery) {
  // Whatever an operation leaves behind when ESC unwinds it, the next error is taken.
  TestProgram t;
  t.type("0")
      .then([&] { t.app.shell.mode = RunMode::recovery; })
      .esc()
      .then([&] { EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <"); })
      .type("6")
      .type("WEG")
      .enter()
      .then([&] {
        EXPECT_EQ(t.text(13, 21, 39), "Fehlerursache: Datenbank nicht gefunden");
        EXPECT_EQ(t.app.console.beeps, 1);
      })
      .esc();
  t.run();
}

}  // namespace
