/*
 * Sets environment variables, reads them through settingsFromEnvironment and compares the
 * resulting DiskSettings with the expected values; one test hands a drive list straight to
 * applyDriveList. The environment is shared by the whole process, so EnvVar objects hold each
 * change for a scope and then restore what was there. An EnvVar must therefore be made before the
 * settings are read and live until they have been. The table tests make theirs inside the loop, so
 * that no row sees the values of the row before. In the tables a null pointer stands for an unset
 * variable, which is a different case from an empty one.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for the life of the object.
struct EnvVar {
  std::string name;
  // Empty optional: the variable was not set before, so the destructor must remove it rather than
  // set it to "".
  std::optional<std::string> old;
  // A null value unsets the variable. The old value is copied first, because setenv and unsetenv
  // may invalidate the pointer getenv returned.
  EnvVar(const char* n, const char* value) : name(n) {
    if (const char* v = std::getenv(n)) old = v;
    if (value) ::setenv(n, value, 1); else ::unsetenv(n);
  }
  // Runs also when a failed ASSERT leaves the test early, so the next test finds the environment
  // as it was.
  ~EnvVar() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1); else ::unsetenv(name.c_str());
  }
};

}  // namespace

TEST(Settings, DriveListAddsAndMovesDrives) {
  DiskSettings s;
  // The base for relative directories: "rel/dir" must become "/home/x/rel/dir".
  s.workingDirectory = "/home/x";
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'C', "/"}}));
  const std::vector<std::string> refused =
      applyDriveList(s, "A=/media/usb;d=/home/anna/; E = rel/dir ;Q;=x;7=/y;F=;C=/srv//;G:=/g;;A:/tmp;AB=/z;");
  // In the order given. "Q" and "A:/tmp" have no "=", so their directory is empty; "AB" is neither
  // one letter nor a letter with a colon. The empty entry between ";;" is skipped without a
  // refusal, and the refused "A:/tmp" leaves the A set earlier alone.
  EXPECT_EQ(refused, (std::vector<std::string>{"Q", "=x", "7=/y", "F=", "A:/tmp", "AB=/z"}));
  // "d" is stored as D, "G:" loses its colon, trailing slashes go, and the entry for C replaces
  // the default "/".
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'A', "/media/usb"},
                                                   {'C', "/srv"},
                                                   {'D', "/home/anna"},
                                                   {'E', "/home/x/rel/dir"},
                                                   {'G', "/g"}}));
}

TEST(Settings, FromEnvironment) {
  EnvVar drives("KARVENTO_DRIVES", "A=/media/usb;D=/home/anna");
  EnvVar memory("KARVENTO_MEMORY", "64k");
  EnvVar printer("KARVENTO_PRINTER", "|lp -o raw");
  EnvVar charset("KARVENTO_PRINTER_CHARSET", "UTF-8");
  EnvVar formFeed("KARVENTO_PRINTER_FORMFEED", "1");
  DiskSettings s = settingsFromEnvironment();
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'A', "/media/usb"}, {'C', "/"}, {'D', "/home/anna"}}));
  // 64k is 64 * 1024 = 65536.
  EXPECT_EQ(s.memory, std::optional<std::int64_t>(65536));
  EXPECT_EQ(s.printer, "|lp -o raw");
  EXPECT_TRUE(s.printerUtf8);
  EXPECT_TRUE(s.printerFormFeed);
  // With a null buffer getcwd allocates the text itself, so it has to be freed below.
  char* cwd = ::getcwd(nullptr, 0);
  EXPECT_EQ(s.workingDirectory, cwd);
  std::free(cwd);
}

TEST(Settings, FromEnvironmentDefaults) {
  EnvVar drives("KARVENTO_DRIVES", nullptr);
  // Set but empty, which must give the same result as unset: no memory size and no refusal.
  EnvVar memory("KARVENTO_MEMORY", "");
  EnvVar printer("KARVENTO_PRINTER", nullptr);
  EnvVar charset("KARVENTO_PRINTER_CHARSET", nullptr);
  EnvVar formFeed("KARVENTO_PRINTER_FORMFEED", nullptr);
  DiskSettings s = settingsFromEnvironment();
  EXPECT_EQ(s.drives, (std::map<char, std::string>{{'C', "/"}}));
  EXPECT_FALSE(s.memory.has_value());
  EXPECT_EQ(s.printer, "");
  EXPECT_FALSE(s.printerUtf8);
  EXPECT_FALSE(s.printerFormFeed);
  EXPECT_TRUE(s.refused.empty());
}

// The state directory follows the XDG base directories: a relative XDG_STATE_HOME is ignored.
TEST(Settings, PrinterLogUnderTheStateDirectory) {
  // XDG_STATE_HOME wins when absolute; unset, empty or relative, it gives way to HOME. Where HOME
  // is unset or relative too, there is no log at all.
  const struct {
    const char* state;
    const char* home;
    const char* log;
  } cases[] = {
      {"/s", "/h", "/s/karvento/printer.log"},
      {nullptr, "/h", "/h/.local/state/karvento/printer.log"},
      {"", "/h", "/h/.local/state/karvento/printer.log"},
      {"relativ", "/h", "/h/.local/state/karvento/printer.log"},
      {nullptr, nullptr, ""},
      {nullptr, "relativ", ""},
  };
  for (const auto& c : cases) {
    EnvVar state("XDG_STATE_HOME", c.state);
    EnvVar home("HOME", c.home);
    const DiskSettings s = settingsFromEnvironment();
    EXPECT_EQ(s.printerLog, c.log) << (c.state != nullptr ? c.state : "(unset)") << " "
                                   << (c.home != nullptr ? c.home : "(unset)");
    // The journals that cannot lie beside their database go into the same directory.
    const std::string log = c.log;
    // The directory is the log's path without its last part: "/s/karvento/printer.log" gives
    // "/s/karvento".
    EXPECT_EQ(s.stateDirectory, log.empty() ? "" : log.substr(0, log.rfind('/')));
  }
}

// A setting the program cannot take is refused, named with the forms it takes; never ignored.
TEST(Settings, SettingsInAnotherFormAreRefused) {
  struct Case {
    const char* memory;
    const char* charset;
    std::vector<std::string> refused;  // the variables named, in order
    // Null unless a row names it, so the rows about memory and charset run with KARVENTO_DRIVES
    // unset.
    const char* drives = nullptr;
  };
  // 9223372036854775808 is 2^63, one more than int64 holds, and in "8G0" the unit is not last. A
  // row with two bad values lists memory before charset, the order in which
  // settingsFromEnvironment reads them. In "D=/srv;A:/tmp" only the second entry is refused, so
  // one message comes; the trailing ";" of "D=/srv;" is just an empty entry.
  const Case cases[] = {
      {"640000", "utf8", {}},
      {"2G", "cp437", {}},
      {" 512k ", "IBM437", {}},
      {"-1", nullptr, {"KARVENTO_MEMORY"}},
      {"abc", nullptr, {"KARVENTO_MEMORY"}},
      {"1.5", nullptr, {"KARVENTO_MEMORY"}},
      {"1e9", nullptr, {"KARVENTO_MEMORY"}},
      {"9223372036854775808", nullptr, {"KARVENTO_MEMORY"}},
      {"8G0", nullptr, {"KARVENTO_MEMORY"}},
      {nullptr, "latin1", {"KARVENTO_PRINTER_CHARSET"}},
      {"viel", "utf-16", {"KARVENTO_MEMORY", "KARVENTO_PRINTER_CHARSET"}},
      {nullptr, nullptr, {"KARVENTO_DRIVES"}, "garbage"},
      {nullptr, nullptr, {"KARVENTO_DRIVES"}, "D=/srv;A:/tmp"},
      {nullptr, nullptr, {}, "D=/srv;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.memory ? c.memory : "-") << " " << (c.charset ? c.charset : "-"));
    EnvVar memory("KARVENTO_MEMORY", c.memory);
    EnvVar charset("KARVENTO_PRINTER_CHARSET", c.charset);
    EnvVar drives("KARVENTO_DRIVES", c.drives);
    DiskSettings s = settingsFromEnvironment();
    // An ASSERT, because the loop below indexes s.refused up to the expected count.
    ASSERT_EQ(s.refused.size(), c.refused.size());
    for (std::size_t i = 0; i < c.refused.size(); ++i) {
      // rfind from position 0 can match only at the start, so a result of 0 means that the message
      // begins with the variable's name and "=".
      EXPECT_EQ(s.refused[i].rfind(c.refused[i] + "=", 0), 0u) << s.refused[i];
      // This looks for the English wording, which gettext gives back unchanged in the C locale a
      // process starts in.
      EXPECT_NE(s.refused[i].find("; it takes "), std::string::npos) << s.refused[i];
    }
  }
}

TEST(Settings, FormFeedOnlyAsOneOrZero) {
  struct Case {
    const char* value;
    bool formFeed;
    bool refused;
  };
  // The switch compares the whole text, so " 1" is refused although blanks around a memory size or
  // a timeout are skipped. A refused value reads as false.
  const Case cases[] = {
      {"1", true, false}, {"0", false, false}, {"", false, false},    {nullptr, false, false},
      {"ja", false, true}, {"2", false, true}, {" 1", false, true}, {"yes", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EnvVar formFeed("KARVENTO_PRINTER_FORMFEED", c.value);
    DiskSettings s = settingsFromEnvironment();
    EXPECT_EQ(s.printerFormFeed, c.formFeed);
    ASSERT_EQ(s.refused.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(s.refused[0].rfind("KARVENTO_PRINTER_FORMFEED=", 0), 0u) << s.refused[0];
    }
  }
}

// What a save keeps and whether the run only reads: the words each takes, and every other
// refused with them named.
TEST(Settings, BackupAndReadOnly) {
  struct Case {
    const char* backup;
    const char* readOnly;
    BackupForm form;
    bool only;
    std::vector<std::string> refused;
  };
  // "nil" is another word for existing, as in the GNU tools' VERSION_CONTROL. In the last row both
  // values are refused: the backup form keeps its default, readOnly is false, and the messages
  // come in reading order.
  const Case cases[] = {
      {nullptr, nullptr, BackupForm::simple, false, {}},
      {"", "", BackupForm::simple, false, {}},
      {"numbered", "1", BackupForm::numbered, true, {}},
      {"off", "0", BackupForm::off, false, {}},
      {"nil", nullptr, BackupForm::existing, false, {}},
      {"immer", "ja", BackupForm::simple, false, {"KARVENTO_BACKUP", "KARVENTO_READ_ONLY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.backup ? c.backup : "-") << " " << (c.readOnly ? c.readOnly : "-"));
    EnvVar backup("KARVENTO_BACKUP", c.backup);
    EnvVar readOnly("KARVENTO_READ_ONLY", c.readOnly);
    DiskSettings s = settingsFromEnvironment();
    EXPECT_EQ(s.backup, c.form);
    EXPECT_EQ(s.readOnly, c.only);
    ASSERT_EQ(s.refused.size(), c.refused.size());
    for (std::size_t i = 0; i < c.refused.size(); ++i) {
      EXPECT_EQ(s.refused[i].rfind(c.refused[i] + "=", 0), 0u) << s.refused[i];
      EXPECT_NE(s.refused[i].find("; it takes "), std::string::npos) << s.refused[i];
    }
  }
}

// A value in another form keeps the default and stops the start, as every setting does.
TEST(Settings, PrinterTimeOutInSeconds) {
  // Digits after the point count 100, 10 and 1 ms: "0.25" is 2 * 100 + 5 * 10 = 250. Either side
  // of the point may be missing, as in ".5", but the sum must be above 0 and the whole seconds at
  // most 3600. "1,5" has no point, so it is taken as whole seconds and fails on the comma. Each
  // refused row keeps the default of 5000.
  const struct {
    const char* text;
    std::int64_t ms;
    bool refused;
  } cases[] = {{"2", 2000, false},    {"0.25", 250, false}, {" 1.5 ", 1500, false}, {".5", 500, false},
               {"", 5000, false},     {"0", 5000, true},    {"-1", 5000, true},     {"abc", 5000, true},
               {"1,5", 5000, true},   {"99999", 5000, true}};
  for (const auto& c : cases) {
    EnvVar timeout("KARVENTO_PRINTER_TIMEOUT", c.text);
    DiskSettings s = settingsFromEnvironment();
    EXPECT_EQ(s.printerTimeoutMs, c.ms) << '"' << c.text << '"';
    EXPECT_EQ(s.refused.empty(), !c.refused) << '"' << c.text << '"';
  }
  // Unset is checked apart from the table, whose rows all hold a text.
  EnvVar none("KARVENTO_PRINTER_TIMEOUT", nullptr);
  EXPECT_EQ(settingsFromEnvironment().printerTimeoutMs, 5000);
}
