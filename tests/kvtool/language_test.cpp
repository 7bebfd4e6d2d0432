// kvtool's messages in the language of the locale, from the catalogs of the build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "kvtool_run.h"

namespace {

struct Language {
  const char* settings;  // the locale's variables, as gettext reads them
  bool german;           // German expected, else English
  bool needsGermanLocale;
};

void PrintTo(const Language& l, std::ostream* os) { *os << l.settings; }

// LANGUAGE goes before LC_ALL, LC_MESSAGES and LANG, except in the C locale; where no catalog
// fits, the messages are English.
const Language languages[] = {
    {"LC_ALL=C", false, false},
    {"LC_ALL=C LANGUAGE=de", false, false},
    {"LC_ALL=C.UTF-8 LANGUAGE=de", true, false},
    {"LC_ALL=C.UTF-8 LANGUAGE=fr", false, false},
    {"LANG=C.UTF-8 LANGUAGE=fr:de", true, false},
    {"LC_ALL=de_DE.UTF-8", true, true},
    {"LANG=de_DE.UTF-8 LC_MESSAGES=C", false, true},
    {"LANG=C.UTF-8 LC_MESSAGES=de_DE.UTF-8", true, true},
};

class KvtoolLanguage : public testing::TestWithParam<Language> {};

// The table's settings alone, whatever the locale of the one who runs the tests.
std::string inLanguage(const Language& l, const std::string& command) {
  return std::string("unset LANGUAGE LC_ALL LC_MESSAGES LANG; export ") + l.settings +
         " KARVENTO_LOCALEDIR='" KARVENTO_CATALOGS_DIR "'; " + command;
}

std::string rows(int count) {
  std::string csv = "Name,Preis\n";
  for (int i = 0; i < count; ++i) csv += "N" + std::to_string(1000 + i) + "," + std::to_string(i) + " \xE2\x82\xAC\n";
  return csv;
}

std::string lastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);  // npos + 1 is 0: a single line whole
}

TEST_P(KvtoolLanguage, SpeaksTheLanguageOfTheLocale) {
  const Language& l = GetParam();
  if (l.needsGermanLocale && std::system("locale -a 2>/dev/null | grep -qx de_DE.utf8") != 0) {
    GTEST_SKIP() << "no locale de_DE.UTF-8 (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
  }
  KvtoolDir d;
  const KvtoolRun missing = d.shell(inLanguage(l, "kvtool check NIX"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, l.german ? "kvtool: NIX: Datenbankdatei nicht gefunden\n" : "kvtool: NIX: no such database file\n");

  // A count takes its plural form: 100 changed rows are told one by one, the rest counted.
  struct Count {
    int rows;
    const char* english;
    const char* german;
  };
  for (const Count& c : {Count{101, "1 more row stored", "1 weitere Zeile mit anderen Zeichen gespeichert"},
                         Count{102, "2 more rows stored", "2 weitere Zeilen mit anderen Zeichen gespeichert"}}) {
    const std::string name = "P" + std::to_string(c.rows);
    d.write(name + ".csv", rows(c.rows));
    const KvtoolRun imported = d.shell(inLanguage(l, "kvtool import " + name + " " + name + ".csv"));
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(lastLine(imported.err),
              name + ".csv: " + (l.german ? c.german : std::string(c.english) + " with other characters"));
  }
}

// What kvtool says outside the screens, in either language: CLI11's usage errors in our words,
// a setting refused, check's report; each the whole of what goes to its stream.
TEST_P(KvtoolLanguage, SaysUsageErrorsRefusalsAndReportsInTheLanguageOfTheLocale) {
  const Language& l = GetParam();
  if (l.needsGermanLocale && std::system("locale -a 2>/dev/null | grep -qx de_DE.utf8") != 0) {
    GTEST_SKIP() << "no locale de_DE.UTF-8 (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
  }
  KvtoolDir d;
  // LF line ends, a record too few for its counts, a record name twice: a refusal and notes.
  d.write("KAPUTT.kvt", "\n2,1\nName\nOrt\nA\nB\nA\nC\n");
  struct Case {
    const char* command;
    int status;
    bool out;  // the stream compared: standard output, else standard error
    const char* english;
    const char* german;
  };
  const Case cases[] = {
      {"kvtool export", 2, false, "kvtool: NAME is missing (kvtool export --help)\n",
       "kvtool: NAME fehlt (kvtool export --help)\n"},
      {"kvtool import A", 2, false, "kvtool: FILE is missing (kvtool import --help)\n",
       "kvtool: DATEI fehlt (kvtool import --help)\n"},
      {"kvtool check A B", 2, false, "kvtool: one argument too many: B (kvtool check --help)\n",
       "kvtool: ein Argument zu viel: B (kvtool check --help)\n"},
      {"kvtool export A --nope", 2, false, "kvtool: unknown option \"--nope\" (kvtool export --help)\n",
       "kvtool: unbekannte Option \"--nope\" (kvtool export --help)\n"},
      {"kvtool export A --format xml", 2, false,
       "kvtool: --format: \"xml\" is none; kvtool takes csv, tsv, tab, json, rec, vcard or ldif (kvtool export --help)\n",
       "kvtool: --format: \"xml\" gibt es nicht; kvtool nimmt csv, tsv, tab, json, rec, vcard oder ldif (kvtool export "
       "--help)\n"},
      {"kvtool restore A -n 1 -n 2", 2, false, "kvtool: --number takes 1 value, not 2 (kvtool restore --help)\n",
       "kvtool: --number nimmt 1 Wert, nicht 2 (kvtool restore --help)\n"},
      {"kvtool frob", 2, false,
       "kvtool: unknown subcommand \"frob\"; the subcommands: export, import, find, check, restore (kvtool --help)\n",
       "kvtool: unbekannter Unterbefehl \"frob\"; die Unterbefehle: export, import, find, check, restore (kvtool "
       "--help)\n"},
      {"KARVENTO_MEMORY=viel kvtool check A", 2, false,
       "kvtool: KARVENTO_MEMORY=\"viel\" is no size of memory; it takes whole bytes, also with k, M or G, e.g. 640000, "
       "512k, 64M, 2G\n",
       "kvtool: KARVENTO_MEMORY=\"viel\" ist keine Speichergröße; erlaubt sind ganze Bytes, auch mit k, M oder G, z. B. "
       "640000, 512k, 64M, 2G\n"},
      {"kvtool check KAPUTT", 1, true,
       "KAPUTT:2: the counts announce 3 records of 2 lines; the file holds 2 and ends at line 8\n"
       "KAPUTT:1: note: the lines end in LF alone, not in CR LF (the program reads it so, and saves it with CR LF)\n"
       "KAPUTT:7: note: the record name of line 5 again: names are unique\n",
       "KAPUTT:2: die Zähler kündigen 3 Datensätze mit 2 Zeilen an; die Datei enthält 2 und endet bei Zeile 8\n"
       "KAPUTT:1: Hinweis: die Zeilen enden auf LF allein, nicht auf CR LF (das Programm liest sie so und speichert sie "
       "mit CR LF)\n"
       "KAPUTT:7: Hinweis: noch einmal der Datensatzname aus Zeile 5: Namen sind eindeutig\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const KvtoolRun run = d.shell(inLanguage(l, c.command));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(c.out ? run.out : run.err, l.german ? c.german : c.english);
  }
  // The help's words: the descriptions stand in one column, whatever the labels' language.
  const KvtoolRun help = d.shell(inLanguage(l, "kvtool import --help"));
  EXPECT_NE(help.out.find(l.german ? "Aufruf: kvtool import [OPTIONEN] NAME DATEI\n" : "Usage: kvtool import [OPTIONS] NAME FILE\n"),
            std::string::npos)
      << help.out;
  for (const char* option : {"  NAME ", "  -h,--help ", "  --force "}) {
    const std::size_t at = help.out.find(std::string("\n") + option);
    ASSERT_NE(at, std::string::npos) << option << "\n" << help.out;
    const std::string line = help.out.substr(at + 1, help.out.find('\n', at + 1) - at - 1);
    const std::size_t description = line.find_first_not_of(' ', line.find("  ", 2));
    // Columns are characters: an umlaut before the description is two bytes and one column.
    std::size_t column = 0;
    for (std::size_t i = 0; i < description; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    EXPECT_EQ(column, 30u) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, KvtoolLanguage, testing::ValuesIn(languages));

}  // namespace
