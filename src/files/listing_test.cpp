#include <filesystem>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

// A name row as the listing shows it: the name filled with middle dots to 12 columns.
std::string dotted(const std::string& utf8Name) {
  // Counted in code page 437, where a character is one byte and one column: "Müller.kvt" has 11
  // bytes in UTF-8 but takes 10 columns, so 2 dots follow.
  return utf8Name + dots(12 - static_cast<int>(cp437(utf8Name).size()));
}
const std::string noName = dotted("");

// The leading zero makes name order the number order; without it D10 would come before D2. This
// holds up to 99 names.
std::vector<std::string> numberedNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back((i < 10 ? "D0" : "D") + std::to_string(i) + ".kvt");
  return names;
}

// The 15 name rows, each cut to the 12 columns of a name.
std::vector<std::string> nameRows(const TestProgram& t) {
  std::vector<std::string> rows;
  for (int r = 8; r <= 22; ++r) rows.push_back(t.text(r, 34, 12));
  return rows;
}

// The listing draws its empty rows too, so a short list is filled up to 15 rows.
std::vector<std::string> expectedRows(const std::vector<std::string>& names) {
  std::vector<std::string> rows;
  for (const std::string& name : names) rows.push_back(dotted(name));
  while (rows.size() < 15) rows.push_back(noName);
  return rows;
}

}  // namespace

// One name more than a screen holds: the sixteenth is already fetched when the prompt appears, and
// must head the second screen instead of being lost.
TEST(ListDatabases, SixteenFilesTakeTwoScreens) {
  TestProgram t;
  std::vector<std::string> names = numberedNames(16);
  for (const std::string& name : names) t.writeFile(name, "x");
  t.writeFile("notes.txt", "x");
  // A directory is not listed, even though its name matches the mask.
  std::filesystem::create_directory(t.file("ORDNER.kvt"));
  t.key('0').enter().then([&] {
    EXPECT_EQ(t.trimmed(1), std::string(30, ' ') + "Datenbanken anzeigen");
    EXPECT_EQ(t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
    EXPECT_EQ(nameRows(t), expectedRows(std::vector<std::string>(names.begin(), names.begin() + 15)));
    EXPECT_EQ(t.trimmed(25), std::string(30, ' ') + "Weitere Dateien <1>");
  });
  t.key('1').then([&] {
    EXPECT_EQ(t.trimmed(1), std::string(30, ' ') + "Datenbanken anzeigen");
    EXPECT_EQ(nameRows(t), expectedRows({"D16.kvt"}));
    EXPECT_EQ(t.trimmed(25), std::string(31, ' ') + "Neue Eingabe <1>");
    for (int r = 4; r <= 7; ++r) EXPECT_EQ(t.trimmed(r), "") << r;
  });
  // ESC at the last prompt: the main menu.
  t.esc().then([&] { EXPECT_EQ(t.text(1, 35, 12), "> KARVENTO <"); });
  t.run();
}

// The fetch after the fifteenth row finds nothing, so the closing prompt comes at once and no
// empty second screen follows.
TEST(ListDatabases, ExactlyFifteenFilesFitOneScreen) {
  TestProgram t;
  std::vector<std::string> names = numberedNames(15);
  for (const std::string& name : names) t.writeFile(name, "x");
  t.key('0').enter().then([&] {
    EXPECT_EQ(nameRows(t), expectedRows(names));
    EXPECT_EQ(t.trimmed(25), std::string(31, ' ') + "Neue Eingabe <1>");
  });
  // "Neue Eingabe" lists afresh, title and all.
  t.key('1').enter().then([&] {
    EXPECT_EQ(t.trimmed(1), std::string(30, ' ') + "Datenbanken anzeigen");
    EXPECT_EQ(nameRows(t), expectedRows(names));
  });
  t.run();
}

TEST(ListDatabases, NoFilesShowDottedRows) {
  TestProgram t;
  t.writeFile("notes.txt", "x");
  t.key('0').enter().then([&] {
    EXPECT_EQ(nameRows(t), expectedRows({}));
    EXPECT_EQ(t.trimmed(25), std::string(31, ' ') + "Neue Eingabe <1>");
  });
  t.run();
}

TEST(ListDatabases, MaskIsKeptWithExtensionAndOfferedAgain) {
  TestProgram t;
  for (const char* name : {"Anna.kvt", "axel.kvt", "Bert.kvt", "Carla.kvt", "Adam.txt"}) t.writeFile(name, "x");
  t.key('0').then([&] { EXPECT_EQ(t.text(15, 34, 2), "*·"); });
  // With the extension: Adam.txt, which "A*" alone would take, is not listed.
  t.type("A*").enter().then([&] { EXPECT_EQ(nameRows(t), expectedRows({"Anna.kvt", "axel.kvt"})); });
  // The next listing offers the kept mask and lists the same names.
  t.key('1').then([&] { EXPECT_EQ(t.text(15, 34, 3), "A*·"); });
  t.enter().then([&] { EXPECT_EQ(nameRows(t), expectedRows({"Anna.kvt", "axel.kvt"})); });
  // Kept for the run: a listing after the main menu offers it too.
  t.esc().key('0').then([&] { EXPECT_EQ(t.text(15, 34, 3), "A*·"); });
  t.run();
}

TEST(ListDatabases, ProtectedUmlautAndLongNamesInNameOrder) {
  TestProgram t;
  // 63 characters, more than the 45 columns from 34 to 78.
  const std::string longName = "Ein_sehr_langer_Dateiname_der_nicht_in_zwoelf_Spalten_passt.kvt";
  for (const std::string name : {"Zürich.kvt", "Müller.kvt", "Meier.kvt", "apfel.kvt", "Öl.kvt"}) {
    t.writeFile(name, "x");
  }
  t.writeFile(longName, "x");
  makeReadOnly(t.file("Müller.kvt"));
  t.key('0').enter().then([&] {
    // Byte order of code page 437: capitals, then small letters, then the umlauts.
    EXPECT_EQ(nameRows(t), expectedRows({longName.substr(0, 12), "Meier.kvt", "Müller.kvt", "Zürich.kvt",
                                         "apfel.kvt", "Öl.kvt"}));
    // The long name keeps to its row and ends at column 78.
    EXPECT_EQ(t.row(8), std::string(33, ' ') + longName.substr(0, 45) + "  ");
    EXPECT_EQ(t.trimmed(9), std::string(33, ' ') + dotted("Meier.kvt"));
  });
  t.run();
}
