/*
 * Runs parseCommandLine over a table of argument lists and compares all four fields of the result,
 * so each row also fixes what an option must leave untouched.
 */
#include "app/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the list by value because it puts a program name in front; parsing starts at index 1 and
// would otherwise skip the case's first argument. The pointers are taken only after that insert,
// which may move the strings. The result holds strings of its own and so outlives the list.
CommandLine parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "karvento");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(args.size()), argv.data());
}

}  // namespace

TEST(CommandLine, OptionsUpToTheDoubleDashTheRestIsTheName) {
  using A = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    A action;
    std::string name;
    std::string bad;
    bool readOnly = false;
  };
  // In {"-r", "--", "-r"} the first -r sets readOnly, "--" ends the options and the second -r
  // becomes the name. "-rw" is compared whole, so it is an unknown option and readOnly stays
  // false.
  const Case cases[] = {
      {{}, A::run, "", ""},
      {{"ADRESSEN"}, A::run, "ADRESSEN", ""},
      {{"meine", "Kunden"}, A::run, "meine Kunden", ""},
      {{"  ADRESSEN"}, A::run, "ADRESSEN", ""},
      {{"-h"}, A::help, "", ""},
      {{"--help"}, A::help, "", ""},
      {{"-V"}, A::version, "", ""},
      {{"--version"}, A::version, "", ""},
      {{"ADRESSEN", "--help"}, A::help, "", ""},
      {{"--gibtsnicht"}, A::usageError, "", "--gibtsnicht"},
      {{"-x", "--help"}, A::usageError, "", "-x"},  // the first option decides
      {{"--help", "-x"}, A::help, "", ""},
      {{"-"}, A::usageError, "", "-"},
      {{"-help"}, A::usageError, "", "-help"},
      {{"--", "-Kunden"}, A::run, "-Kunden", ""},
      {{"--", "--help"}, A::run, "--help", ""},
      {{"--", "--"}, A::run, "--", ""},
      {{"meine", "--", "-Kunden"}, A::run, "meine -Kunden", ""},
      {{"--"}, A::run, "", ""},
      {{"", "ADRESSEN"}, A::run, "ADRESSEN", ""},
      {{"-r", "ADRESSEN"}, A::run, "ADRESSEN", "", true},
      {{"ADRESSEN", "--read-only"}, A::run, "ADRESSEN", "", true},
      {{"-r", "--", "-r"}, A::run, "-r", "", true},
      {{"--", "-r"}, A::run, "-r", ""},
      {{"-r", "--help"}, A::help, "", "", true},
      {{"-r", "-x"}, A::usageError, "", "-x", true},
      {{"-rw"}, A::usageError, "", "-rw"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parsed(c.args);
    std::string shown;
    // The brackets keep argument borders visible in a failure: "meine", "Kunden" shows as
    // [meine][Kunden], an empty argument as [].
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.databaseName, c.name) << shown;
    EXPECT_EQ(line.badOption, c.bad) << shown;
    EXPECT_EQ(line.readOnly, c.readOnly) << shown;
  }
}
