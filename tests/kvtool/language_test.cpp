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

INSTANTIATE_TEST_SUITE_P(Locales, KvtoolLanguage, testing::ValuesIn(languages));

}  // namespace
