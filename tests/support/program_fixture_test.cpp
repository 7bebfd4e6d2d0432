// The scripted run itself: a script that is not used up fails the test that wrote it.
#include <gtest/gtest-spi.h>

#include "program_fixture.h"
#include "ui/editor.h"

TEST(TestProgram, AltXBeforeTheLastCheckFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        TestProgram t;
        t.altX().type("9").then([] {});
        t.run();
      },
      "Alt-X ended the program with 1 keys and 1 checks of the script unused");
}

TEST(TestProgram, AnOperationReturningBeforeTheScriptEndsFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        TestProgram t;
        t.app.shell.mode = RunMode::operation;
        t.type("ab").enter().then([] {}).type("c");
        editField(t.app.console, t.app.shell, 8, 29, 50, "", false);
      },
      "stopped reading keys with 1 keys and 1 checks of the script unused");
}

// A check after the last key runs when the program waits for the next one.
TEST(TestProgram, TheCheckAfterTheLastKeyRuns) {
  TestProgram t;
  bool checked = false;
  t.type("9").then([&] { checked = true; });
  t.run();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(t.ended);
}
