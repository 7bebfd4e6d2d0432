/*
 * Checks the rules for names and paths with tables of inputs and expected results, chosen at the
 * edges: mixed case, a name that is only the extension, near misses, and paths at the root.
 */
#include "platform/name_rules.h"

#include <gtest/gtest.h>

#include <string>

// The extension and the journal's name, in every case the host may hold them.
TEST(NameRules, TheExtensionAndTheJournalsNameInAnyCase) {
  // ".kvt" has the extension but keeps it as its stem, since kvtStem cuts only names longer than
  // four characters.
  const struct {
    const char* name;
    bool kvt;
    const char* stem;
  } names[] = {
      {"kunden.kvt", true, "kunden"}, {"KUNDEN.KVT", true, "KUNDEN"}, {"Kunden.Kvt", true, "Kunden"},
      {".kvt", true, ".kvt"},         {"kunden.kvx", false, "kunden.kvx"}, {"kundenkvt", false, "kundenkvt"},
      {"a.kvt.txt", false, "a.kvt.txt"}, {"kvt", false, "kvt"},
  };
  for (const auto& n : names) {
    EXPECT_EQ(endsWithKvt(n.name), n.kvt) << n.name;
    EXPECT_EQ(std::string(kvtStem(n.name)), n.stem) << n.name;
  }
  // ".kvt-journal" fails because its leading dot is taken as the journal's own, which leaves "kvt"
  // without an extension. The extension may be in any case, but "-journal" is compared exactly, so
  // "-JOURNAL" is refused.
  const struct {
    const char* journal;
    const char* database;
  } journals[] = {
      {".KUNDEN.kvt-journal", "KUNDEN.kvt"},
      {".KUNDEN.KVT-journal", "KUNDEN.KVT"},
      {".karvento-neu-Ab12Zz.kvt-journal", "karvento-neu-Ab12Zz.kvt"},
      {".kvt-journal", ""},
      {"KUNDEN.kvt-journal", ""},
      {".KUNDEN.kvt-journal-defekt", ""},
      {".KUNDEN.txt-journal", ""},
      {".KUNDEN.kvt-JOURNAL", ""},
  };
  for (const auto& j : journals) EXPECT_EQ(std::string(databaseOfJournal(j.journal)), j.database) << j.journal;
}

// A host path's directory and last part, where the journal, the rescue, the backups and kvtool
// take them apart.
TEST(NameRules, TheDirectoryAndLastPartOfAHostPath) {
  // For "/" the only slash is at index 0: the directory is "/" and nothing follows it, so the last
  // part is empty.
  const struct {
    const char* path;
    const char* directory;
    const char* base;
  } paths[] = {
      {"/home/anna/KUNDEN.kvt", "/home/anna", "KUNDEN.kvt"},
      {"/KUNDEN.kvt", "/", "KUNDEN.kvt"},
      {"KUNDEN.kvt", ".", "KUNDEN.kvt"},
      {"daten/KUNDEN.kvt", "daten", "KUNDEN.kvt"},
      {"/", "/", ""},
  };
  for (const auto& p : paths) {
    EXPECT_EQ(parentDirectory(p.path), p.directory) << p.path;
    EXPECT_EQ(std::string(baseName(p.path)), p.base) << p.path;
  }
  EXPECT_EQ(joinHost("/home/anna", "KUNDEN.kvt"), "/home/anna/KUNDEN.kvt");
  // joinHost adds no second slash after a directory that ends in one, so a path just below the
  // root survives being split and joined.
  EXPECT_EQ(joinHost("/", "KUNDEN.kvt"), "/KUNDEN.kvt");
  EXPECT_EQ(joinHost(parentDirectory("/KUNDEN.kvt"), baseName("/KUNDEN.kvt")), "/KUNDEN.kvt");
}
