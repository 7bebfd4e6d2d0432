// kvtool as scripts use it: round trips, the peers that read its exports, exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "database_files.h"
#include "files.h"
#include "kvtool_run.h"
#include "shell_commands.h"
#include "test_database.h"
#include "tmux_session.h"

namespace {

// Code page 437 texts: umlauts, quotes, commas, blanks at either end, empty lines and one empty
// name, which a CSV or TSV file must all carry through unchanged.
Database awkward() {
  return makeDatabase({"Name", "Stra\xE1" "e, Nr.", "", "Ort"},
                      {{"", "leer", "", ""},
                       {" Anf\x81hrung \"x\"", "a,b", "\"", "K\x94ln"},
                       {"M\x81ller", "", " zwei  ", "\xE1\x8E\x99\x9A"},
                       {"Zander, Ute", "Weg 1", "c\"\"d", "Bonn "}});
}

// The same with every line named, as a typed import takes only named lines.
Database awkwardNamed() {
  Database db = awkward();
  db.lineNames[2] = "Zusatz";
  return db;
}

struct RoundTrip {
  const char* name;
  Database (*make)();
  const char* format;
  const char* importOptions = "";
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class KvtoolRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(KvtoolRoundTrip, ExportThenImportGivesTheSameFile) {
  KvtoolDir d;
  d.writeDatabase("ORIG.kvt", GetParam().make());
  const std::string f = GetParam().format;
  KvtoolRun ex = d.shell("kvtool export ORIG --format " + f + " --output x." + f);
  ASSERT_EQ(ex.status, 0) << ex.err;
  KvtoolRun im = d.shell("kvtool import COPY x." + f + " " + GetParam().importOptions);
  ASSERT_EQ(im.status, 0) << im.err;
  EXPECT_EQ(im.err, "");
  EXPECT_EQ(d.read("COPY.kvt"), d.read("ORIG.kvt"));
}

Database noRecords() { return makeDatabase({"A", "B", "C"}, {}); }
Database eightLines() {
  return makeDatabase({"1", "2", "3", "4", "5", "6", "7", "8"},
                      {{"a", "b", "c", "d", "e", "f", "g", "h"}, {"b", "", "", "", "", "", "", std::string(50, 'z')}});
}

// Every byte a text of a loaded file can hold, in texts longer than a field, under a line name
// with a control byte, and a name twice: what a file from elsewhere may bring.
Database everyByte() {
  std::string low;
  std::string high;
  for (int b = 0; b < 128; ++b) low += static_cast<char>(b);
  for (int b = 128; b < 256; ++b) high += static_cast<char>(b);
  return makeDatabase({"Name", "Text\x01"}, {{low.substr(32, 30), "x"}, {"A", low}, {"A", high}});
}

// A first line name that a spreadsheet's "sep=X" line could be taken for.
Database separatorLineName() { return makeDatabase({"sep=", "Ort"}, {{"Meier", "Bonn"}}); }

const RoundTrip roundTrips[] = {
    {"awkwardCsv", awkward, "csv", "--from-export"}, {"awkwardTsv", awkward, "tsv", "--from-export"},
    {"awkwardNamedCsv", awkwardNamed, "csv"}, {"awkwardNamedTsv", awkwardNamed, "tsv"},
    {"noRecordsCsv", noRecords, "csv"},
    {"eightLinesCsv", eightLines, "csv"}, {"eightLinesTsv", eightLines, "tsv"},
    {"everyByteCsv", everyByte, "csv", "--from-export"}, {"everyByteTsv", everyByte, "tsv", "--from-export"},
    {"separatorLineNameCsv", separatorLineName, "csv"}, {"separatorLineNameTsv", separatorLineName, "tsv"},
    // The escaped TSV, JSON and rec, whose line names come back as they were.
    {"awkwardTab", awkwardNamed, "tab", "--format tab"}, {"awkwardJson", awkward, "json"}, {"awkwardRec", awkward, "rec"},
    {"noRecordsJson", noRecords, "json"}, {"noRecordsRec", noRecords, "rec"}, {"noRecordsTab", noRecords, "tab", "-f tab"},
    {"eightLinesJson", eightLines, "json"}, {"eightLinesRec", eightLines, "rec"},
    {"everyByteTab", everyByte, "tab", "--format tab --from-export"}, {"everyByteJson", everyByte, "json", "--from-export"},
    {"everyByteRec", everyByte, "rec", "--from-export"},
};

INSTANTIATE_TEST_SUITE_P(Table, KvtoolRoundTrip, testing::ValuesIn(roundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

TEST(Kvtool, RecselReadsTheRecExport) {
  if (!onPath("recsel")) GTEST_SKIP() << "recsel (recutils) not installed";
  KvtoolDir d;
  d.writeDatabase("ADR.kvt", awkward());
  ASSERT_EQ(d.shell("kvtool export adr -f rec -o adr.rec").status, 0);
  KvtoolRun count = d.shell("recsel -c adr.rec");
  EXPECT_EQ(count.out, "4\n") << count.err;
  KvtoolRun ort = d.shell("recsel -e \"Name = 'M\xC3\xBCller'\" -P Ort adr.rec");
  EXPECT_EQ(ort.out, "\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\n") << ort.err;
  KvtoolRun street = d.shell("recsel -e \"Name ~ 'Zander'\" -P Strasse_Nr adr.rec");
  EXPECT_EQ(street.out, "Weg 1\n") << street.err;
  // A value that ends in a backslash would go on into the next line for recutils: refused, by
  // name, and nothing written.
  d.writeDatabase("PFAD.kvt", makeDatabase({"Name", "Pfad"}, {{"A", "C:\\"}, {"B", "x"}, {"C\\", "y"}}));
  KvtoolRun refused = d.shell("kvtool export PFAD -f rec -o pfad.rec");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("record 1 (\"A\")"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("record 3 (\"C\\\")"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(d.path("pfad.rec")));
  EXPECT_EQ(d.shell("kvtool export PFAD -f csv").status, 0);
}

// CSV as sqlite3 reads it; TSV as sqlite3's .mode tabs and Python's excel-tab read it: a quote
// that begins a field quotes it, so a text with quotes never merges two records.
TEST(Kvtool, PeersReadTheExportsRowForRow) {
  KvtoolDir d;
  d.writeDatabase("ADR.kvt", awkward());
  ASSERT_EQ(d.shell("kvtool export ADR -o adr.csv").status, 0);
  ASSERT_EQ(d.shell("kvtool export ADR -f tsv -o adr.tsv").status, 0);
  if (onPath("sqlite3")) {
    KvtoolRun csv = d.shell(
        "sqlite3 c.db '.import --csv adr.csv t' 'select count(*) from t' "
        "'select \"Straße, Nr.\" from t where Ort = \"Köln\"'");
    EXPECT_EQ(csv.out, "4\na,b\n") << csv.err;
    KvtoolRun q = d.shell("sqlite3 t.db '.mode tabs' '.import adr.tsv t' 'select count(*) from t' "
                          "'select Ort from t where Name like \"%x%\"'");
    EXPECT_EQ(q.out, "4\nK\xC3\xB6ln\n") << q.err;
  }
  if (onPath("python3")) {
    KvtoolRun p = d.shell("python3 -c 'import csv,sys; rows=list(csv.reader(open(\"adr.tsv\", newline=\"\"), "
                          "\"excel-tab\")); print(len(rows), rows[2][0], rows[2][1])'");
    EXPECT_EQ(p.out, "5  Anf\xC3\xBChrung \"x\" a,b\n") << p.err;
  }
}

// Data from German spreadsheets: ";" between fields, often with a first line "sep=;".
TEST(Kvtool, SemicolonsInAndOut) {
  KvtoolDir d;
  d.writeDatabase("ADR.kvt", awkward());
  ASSERT_EQ(d.shell("kvtool export ADR -s ';' -o adr.csv").status, 0);
  EXPECT_EQ(d.read("adr.csv").substr(0, 33), "Name;Stra\xC3\x9F" "e, Nr.;;Ort\r\n;leer;;\r\n");
  ASSERT_EQ(d.shell("kvtool import COPY adr.csv --separator ';' --from-export").status, 0);
  EXPECT_EQ(d.read("COPY.kvt"), d.read("ADR.kvt"));
  d.write("excel.csv", "sep=;\r\nName;Ort\r\nMeier;Bonn\r\n");
  ASSERT_EQ(d.shell("kvtool import EXCEL excel.csv").status, 0);
  EXPECT_EQ(d.shell("kvtool export EXCEL").out, "Name,Ort\r\nMeier,Bonn\r\n");
  d.write("ohne.csv", "Name;Ort\r\nMeier;Bonn\r\n");
  KvtoolRun hint = d.shell("kvtool import NEU ohne.csv");
  EXPECT_EQ(hint.status, 1);
  EXPECT_NE(hint.err.find("--separator ';' reads it"), std::string::npos) << hint.err;
  d.write("windows.csv", "Name;Ort\r\nM\xFCller;K\xF6ln\r\n");
  KvtoolRun latin = d.shell("kvtool import NEU windows.csv -s ';'");
  EXPECT_EQ(latin.status, 1);
  EXPECT_NE(latin.err.find("windows.csv: not UTF-8; from a spreadsheet, --encoding windows-1252 reads it"), std::string::npos)
      << latin.err;
  // The file's own sep= line wins over the option, so the option is not what to suggest.
  d.write("komma.csv", "sep=,\r\nName;Ort\r\nMeier;Bonn\r\n");
  KvtoolRun named = d.shell("kvtool import NEU komma.csv --separator ';'");
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("first line sep= names another separator"), std::string::npos) << named.err;
}

TEST(Kvtool, FindExitsAsGrep) {
  KvtoolDir d;
  d.writeDatabase("ADR.kvt", awkward());
  struct Case {
    std::string args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"M\xC3\xBC", 0, "Name: M\xC3\xBCller\nStra\xC3\x9F" "e, Nr.: \n:  zwei  \nOrt: \xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\n"},
      {"m\xC3\xBC", 1, ""},
      {"m\xC3\x9C -i -f csv", 0, "Name,\"Stra\xC3\x9F" "e, Nr.\",,Ort\r\nM\xC3\xBCller,,\" zwei  \",\xC3\x9F\xC3\x84\xC3\x96\xC3\x9C\r\n"},
      {"'' --line 3 -f json", 0, ""},  // every record: checked by count below
      {"b --line 2 --contains -f csv", 0, "Name,\"Stra\xC3\x9F" "e, Nr.\",,Ort\r\n\" Anf\xC3\xBChrung \"\"x\"\"\",\"a,b\",\"\"\"\",K\xC3\xB6ln\r\n"},
      {"bonn --line ort -i -f json", 0, "[\n  {\"Name\":\"Zander, Ute\",\"Stra\xC3\x9F" "e, Nr.\":\"Weg 1\",\"\":\"c\\\"\\\"d\",\"Ort\":\"Bonn \"}\n]\n"},
      {"x --line 5", 2, ""},
      {"x --line Telefon", 2, ""},
  };
  for (const Case& c : cases) {
    KvtoolRun r = d.shell("kvtool find ADR " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << c.args;
    }
  }
  EXPECT_EQ(d.shell("kvtool find NONE x").status, 2);
  // A reader that stops early ends kvtool without a word, as it ends grep: two megabytes of
  // records, of which head takes one byte.
  RecordTexts many;
  for (int i = 0; i < 40'000; ++i) many.push_back({std::to_string(100'000 + i), std::string(40, 'x')});
  d.writeDatabase("VIELE.kvt", makeDatabase({"Name", "Text"}, many, "", 100'000'000));
  KvtoolRun head = d.shell("{ kvtool find VIELE '' | head -c 1; }");
  EXPECT_EQ(head.out, "N");
  EXPECT_EQ(head.err, "");
  KvtoolRun all = d.shell("kvtool find ADR '' -f json | grep -c '^  {'");
  EXPECT_EQ(all.out, "4\n");
}

TEST(Kvtool, UsageErrorsExitWithTwoAndOneLine) {
  KvtoolDir d;
  // Each names what is wrong and where more is told.
  const struct {
    const char* args;
    const char* said;
  } cases[] = {
      {"", "(kvtool --help)"},
      {"export", "NAME is missing (kvtool export --help)"},
      {"frobnicate", "unknown subcommand \"frobnicate\""},
      {"--bogus", "unknown option \"--bogus\""},
      {"export A --format xml", "(kvtool export --help)"},
      {"export A -s x", "--separator: \"x\" is none; kvtool takes , ; or tab (kvtool export --help)"},
      {"import A a.csv --separator '|'", "\"|\" is none; kvtool takes , ; or tab (kvtool import --help)"},
      {"find A", "(kvtool find --help)"},
      {"import A", "(kvtool import --help)"},
      {"check A B", "(kvtool check --help)"},
      {"export A -s ';' -f json", "--separator is for csv"},
  };
  for (const auto& c : cases) {
    KvtoolRun r = d.shell(std::string("kvtool ") + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << ": " << r.err;
  }
  KvtoolRun help = d.shell("kvtool import --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--force"), std::string::npos);
  EXPECT_EQ(d.shell("kvtool --version").out, "kvtool " KARVENTO_VERSION "\n");
  EXPECT_EQ(d.shell("kvtool -V").out, "kvtool " KARVENTO_VERSION "\n");
  // Output that reaches no one is no success.
  for (const char* args : {"--help", "--version", "find --help"}) {
    KvtoolRun full = d.shell(std::string("{ kvtool ") + args + " >/dev/full; }");
    EXPECT_EQ(full.status, 2) << args;
    EXPECT_NE(full.err.find("kvtool: standard output:"), std::string::npos) << args << ": " << full.err;
  }
}

// A name or a row quoted in a message must not drive the terminal: an escape sequence in the
// path, a C1 control or a direction override in a field are shown, not sent.
TEST(Kvtool, MessagesShowControlsOfNamesAndFields) {
  KvtoolDir d;
  d.write("bad.csv", "Name,Ort\nA\xe2\x80\xae" "B,x\nC,\xc2\x85y\n");
  KvtoolRun r = d.shell("kvtool import \"$(printf 'N\\033]0;PWNED\\007')\" bad.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "bad.csv:2: column 1: character 2 (U+202E) has no form in code page 437; --lenient leaves it out\n"
            "bad.csv:3: column 2: character 1 (U+0085) has no form in code page 437; --lenient leaves it out\n"
            "kvtool: N\\e]0;PWNED\\x07: nothing written, 2 rows refused\n");
}

// A directory, a FIFO or a device where a database file is looked for is said to be what it is.
TEST(Kvtool, WhatIsNoRegularFileIsSaidSo) {
  KvtoolDir d;
  std::filesystem::create_directory(d.dir / "ORDNER.kvt");
  ASSERT_EQ(::mkfifo(d.path("ROHR.kvt").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", d.dir / "GERAET.kvt");
  d.write("x.csv", "Name,Ort\nA,b\n");
  const struct {
    const char* name;
    const char* kind;
  } places[] = {{"ORDNER", "a directory"}, {"ROHR", "a FIFO"}, {"GERAET", "a device"}};
  for (const auto& p : places) {
    for (const std::string& command : {std::string("export ") + p.name, std::string("check ") + p.name,
                                       std::string("import --force ") + p.name + " x.csv"}) {
      KvtoolRun r = d.shell("kvtool " + command);
      EXPECT_NE(r.status, 0) << command;
      EXPECT_EQ(r.err, std::string("kvtool: ") + p.name + ": not a regular file (" + p.kind + ")\n") << command;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(d.dir / "ORDNER.kvt"));
}

// The program's settings, read by the program's reader: a form it refuses stops kvtool too.
TEST(Kvtool, SettingsInAFormTheProgramRefusesStopIt) {
  KvtoolDir d;
  d.writeDatabase("ADR.kvt", awkward());
  for (const char* setting : {"KARVENTO_MEMORY=1.5", "KARVENTO_DRIVES=garbage", "KARVENTO_DRIVES='A:/tmp'",
                              "KARVENTO_DRIVES='AB=/tmp'", "KARVENTO_PRINTER_FORMFEED=ja"}) {
    KvtoolRun r = d.shell(std::string(setting) + " kvtool check ADR");
    EXPECT_EQ(r.status, 2) << setting;
    const std::string variable = std::string(setting).substr(0, std::string(setting).find('='));
    EXPECT_EQ(r.err.rfind("kvtool: " + variable + "=", 0), 0U) << setting << ": " << r.err;
  }
  EXPECT_EQ(d.shell("KARVENTO_DRIVES='D=/srv;' kvtool check ADR").status, 0);
}

// Files larger than the memory kvtool may have (`ulimit -v`): a message, the subcommand's exit
// code for a failure, and nothing written. The sanitizers need more address space than the
// limit leaves, so their builds skip it.
TEST(Kvtool, NotEnoughMemoryForAFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  KvtoolDir d;
  for (const char* name : {"BIG.kvt", "big.csv"}) {
    std::ofstream{d.path(name)}.close();
    std::filesystem::resize_file(d.path(name), 40ULL << 30);  // sparse: nothing on the disk
  }
  d.write("out.csv", "earlier\n");
  struct Case {
    const char* command;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"kvtool export BIG -o out.csv", 1, "kvtool: BIG: not enough memory\n"},
      {"kvtool import NEU big.csv", 1, "kvtool: NEU: not enough memory\n"},
      {"kvtool find BIG x", 2, "kvtool: BIG: not enough memory\n"},
      {"kvtool check BIG", 2, "kvtool: BIG: not enough memory\n"},
  };
  for (const Case& c : cases) {
    KvtoolRun r = d.shell(std::string("ulimit -v 300000 && ") + c.command);
    EXPECT_EQ(r.status, c.status) << c.command;
    EXPECT_EQ(r.err, c.message) << c.command;
  }
  EXPECT_EQ(d.read("out.csv"), "earlier\n");
  EXPECT_FALSE(std::filesystem::exists(d.path("NEU.kvt")));
}

TEST(Kvtool, ImportReplacesOnlyWithForce) {
  KvtoolDir d;
  d.writeDatabase("ADR.kvt", awkward());
  const std::string before = d.read("ADR.kvt");
  d.write("neu.csv", "Name,Ort\nMeier,Bonn\n");
  KvtoolRun refused = d.shell("kvtool import adr neu.csv");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(d.read("ADR.kvt"), before);
  d.write("bad.csv", "Name,Ort\nMeier,Bonn,3\n");
  KvtoolRun bad = d.shell("kvtool import --force ADR bad.csv");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), "bad.csv:2: 3 columns, the header has 2");
  EXPECT_EQ(d.read("ADR.kvt"), before);
  // A file that a running program holds (its flock) is never touched.
  if (onPath("flock")) {
    KvtoolRun held = d.shell("flock ADR.kvt \"" KVTOOL_BINARY "\" import --force ADR neu.csv");
    EXPECT_EQ(held.status, 1);
    EXPECT_NE(held.err.find("in use"), std::string::npos) << held.err;
    EXPECT_EQ(d.read("ADR.kvt"), before);
  }
  // Case-blind, as the program: adr is the file ADR.kvt, replaced in its place.
  ASSERT_EQ(d.shell("kvtool import --force adr neu.csv").status, 0);
  EXPECT_EQ(d.read("ADR.kvt"), "\r\n0,1\r\nName\r\nOrt\r\nMeier\r\nBonn\r\n");
  EXPECT_FALSE(std::filesystem::exists(d.path("adr.kvt")));
  EXPECT_EQ(d.read("ADR.kvt~"), before);  // the database it replaced, as a save keeps it
  // From standard input, TSV by request.
  ASSERT_EQ(d.shell("printf 'Name\\tOrt\\nWeber\\tUlm\\n' | kvtool import NEU - --format tsv").status, 0);
  EXPECT_EQ(d.read("NEU.kvt"), "\r\n0,1\r\nName\r\nOrt\r\nWeber\r\nUlm\r\n");
}

// An export that cannot be finished (here a full disk, as a file-size limit gives it) leaves
// the earlier export as it was and nothing of its own.
TEST(Kvtool, ExportReplacesItsOutputOnlyWhenWhole) {
  KvtoolDir d;
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < 200; ++i) records.push_back({"Name " + std::to_string(1000 + i), std::string(50, 'x')});
  d.writeDatabase("GROSS.kvt", makeDatabase({"Name", "Notiz"}, records));
  d.write("out.csv", "earlier\n");
  KvtoolRun full = d.shell("(ulimit -f 8; kvtool export GROSS -o out.csv)");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("out.csv"), std::string::npos) << full.err;
  EXPECT_EQ(d.read("out.csv"), "earlier\n");
  for (const auto& e : std::filesystem::directory_iterator(d.dir)) {
    EXPECT_NE(e.path().filename().string().rfind(".kvtool-", 0), 0u) << e.path();
  }
  ASSERT_EQ(d.shell("kvtool export GROSS -o out.csv").status, 0);
  EXPECT_EQ(d.read("out.csv").rfind("Name,Notiz\r\n", 0), 0u);
}

TEST(Kvtool, ProtectedDatabaseNeedsItsPasswordFromAFile) {
  KvtoolDir d;
  d.writeDatabase("GEH.kvt", makeDatabase({"Name", "Ort"}, {{"Meier", "Bonn"}}, "Geheim"));
  makeReadOnly(d.dir / "GEH.kvt");
  d.write("right", "Geheim\n");
  d.write("wrong", "geheim\n");
  KvtoolRun noTerminal = d.shell("kvtool export GEH");
  EXPECT_EQ(noTerminal.status, 1);
  EXPECT_NE(noTerminal.err.find("--password-file"), std::string::npos) << noTerminal.err;
  EXPECT_EQ(d.shell("kvtool export GEH --password-file wrong").status, 1);
  EXPECT_EQ(d.shell("kvtool export GEH --password-file right").out, "Name,Ort\r\nMeier,Bonn\r\n");
  // Replaced only with its password; the new database keeps password and protection.
  d.write("neu.csv", "Name,Ort\nWeber,Ulm\n");
  const std::string before = d.read("GEH.kvt");
  EXPECT_EQ(d.shell("kvtool import --force GEH neu.csv --password-file wrong").status, 1);
  EXPECT_EQ(d.read("GEH.kvt"), before);
  ASSERT_EQ(d.shell("kvtool import --force GEH neu.csv --password-file right").status, 0);
  EXPECT_EQ(d.shell("kvtool export GEH --password-file right").out, "Name,Ort\r\nWeber,Ulm\r\n");
  EXPECT_EQ(modeOf(d.dir / "GEH.kvt") & 0222, 0U);
  // The password from standard input; the rows then cannot come from there as well.
  EXPECT_EQ(d.shell("echo Geheim | kvtool export GEH --password-file -").out, "Name,Ort\r\nWeber,Ulm\r\n");
  KvtoolRun both = d.shell("kvtool import --force GEH - --password-file - <neu.csv");
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("both come from standard input"), std::string::npos) << both.err;
  // The password is never an argument: there is no such option.
  EXPECT_EQ(d.shell("kvtool export GEH --password Geheim").status, 2);
}

TEST(Kvtool, NamesAsTheProgramTakesThem) {
  KvtoolDir d;
  std::filesystem::create_directory(d.dir / "Daten");
  d.writeDatabase("Daten/ADRESSEN.kvt", awkward());
  const std::string drives = "KARVENTO_DRIVES='D=" + d.path("") + "' ";
  EXPECT_EQ(d.shell(drives + "kvtool check 'd:\\daten\\adressen'").status, 0);
  EXPECT_EQ(d.shell("kvtool check daten/Adressen").status, 0);
  EXPECT_EQ(d.shell("kvtool check ./Daten/ADRESSEN.kvt").status, 0);  // a host path as it is
  EXPECT_EQ(d.shell("kvtool check " + d.path("Daten/ADRESSEN.kvt")).status, 0);
  EXPECT_EQ(d.shell(drives + "kvtool check 'Q:\\ADRESSEN'").status, 2);
}

TEST(Kvtool, CheckListsTheProblemsOfADamagedFile) {
  KvtoolDir d;
  d.write("KAPUTT.kvt", "\r\n2,1\r\nName\r\nOrt\r\nWeber\r\nBonn\r\nMeier\r\nUlm\r\n");
  KvtoolRun r = d.shell("kvtool check KAPUTT");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "KAPUTT:2: the counts announce 3 records of 2 lines; the file holds 2 and ends at line 8\n"
            "KAPUTT:7: note: out of name order: the record name comes before that of line 5\n");
  EXPECT_EQ(d.shell("kvtool check FEHLT").status, 2);
  // What the program loads is sound, notes and all; a report that cannot be written is an error.
  d.write("UNSORTIERT.kvt", "\r\n1,1\r\nName\r\nOrt\r\nWeber\r\nBonn\r\nMeier\r\nUlm\r\n");
  KvtoolRun sound = d.shell("kvtool check UNSORTIERT");
  EXPECT_EQ(sound.status, 0);
  EXPECT_EQ(sound.out, "UNSORTIERT:7: note: out of name order: the record name comes before that of line 5\n");
  EXPECT_EQ(d.shell("kvtool check KAPUTT >/dev/full; exit $?").status, 2);
  // An export never empties a database file named as its output.
  d.writeDatabase("ADR.kvt", awkward());
  const std::string before = d.read("ADR.kvt");
  EXPECT_EQ(d.shell("kvtool export ADR -o adr.KVT").status, 1);
  EXPECT_EQ(d.read("ADR.kvt"), before);
  // The program refuses what check finds: export says so and writes nothing.
  KvtoolRun ex = d.shell("kvtool export KAPUTT");
  EXPECT_EQ(ex.status, 1);
  EXPECT_EQ(ex.out, "");
}

}  // namespace

namespace {

// kvtool on a real terminal (tmux), for what only a terminal shows: the password prompt.
// A machine busy with the other terminal tests can take long to start a shell.
constexpr std::chrono::seconds startDeadline{30};

// Runs kvtool with the arguments, then says its status and whether the terminal echoes again.
// The shell outlives a Ctrl-C (its trap), kvtool takes the signal as from a terminal.
std::string kvtoolThenTheEcho(const std::string& args) {
  return "trap : INT; \"" KVTOOL_BINARY "\" " + args +
         "; echo status=$?; stty -a | tr ' ;' '\\n\\n' | grep -x -- '-\\?echo'";
}

TEST(Kvtool, PasswordAskedOnTheTerminalWithoutEcho) {
  if (!onPath("tmux")) GTEST_SKIP() << "tmux not installed";
  TmuxSession t;
  t.writeFile("GEH.kvt", databaseFile(makeDatabase({"Name", "Ort"}, {{"Meier", "Bonn"}}, "Geheim")));
  t.startShell(kvtoolThenTheEcho("export GEH"));
  ASSERT_TRUE(t.waitForText("Password for GEH:", startDeadline)) << t.screen();
  t.type("Geheim");
  t.keys("Enter");
  ASSERT_TRUE(t.waitForText("status=0", startDeadline)) << t.screen();
  const std::string shown = t.screen();
  EXPECT_NE(shown.find("Meier,Bonn"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Geheim"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\necho\n"), std::string::npos) << shown;

  // Ctrl-C at the prompt: ended by the signal, and the terminal echoes again.
  t.startShell(kvtoolThenTheEcho("export GEH"));
  ASSERT_TRUE(t.waitForText("Password for GEH:", startDeadline)) << t.screen();
  t.keys("C-c");
  ASSERT_TRUE(t.waitForText("status=130", startDeadline)) << t.screen();
  EXPECT_TRUE(t.waitForText("\necho\n", startDeadline)) << t.screen();

#if !defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds a signal's handler back until the blocked read returns, so there the
  // echo is not turned off again on SIGCONT before the rest is typed.
  // Ctrl-Z and fg halfway through the password: the rest stays unseen, the first half is kept.
  // An interactive shell, for its job control.
  t.startShell("PS1='$ ' exec bash --norc --noprofile -i");
  ASSERT_TRUE(t.waitForText("$", startDeadline)) << t.screen();
  t.type(std::string("\"") + KVTOOL_BINARY + "\" export GEH; echo status=$?");
  t.keys("Enter");
  ASSERT_TRUE(t.waitForText("Password for GEH:", startDeadline)) << t.screen();
  t.type("Geh");
  t.keys("C-z");
  ASSERT_TRUE(t.waitForText("Stopped", startDeadline)) << t.screen();
  t.type("fg");
  t.keys("Enter");
  ASSERT_TRUE(t.waitForText("export GEH; echo status=$?\n", startDeadline)) << t.screen();
  // What bash shows of `fg` comes before kvtool has turned the echo off again.
  ASSERT_TRUE(t.waitFor([&] { return t.echoIsOff(); })) << t.screen();
  t.type("xyzheim");
  t.keys("Enter");
  ASSERT_TRUE(t.waitForText("status=1", startDeadline)) << t.screen();
  EXPECT_EQ(t.screen().find("xyz"), std::string::npos) << t.screen();
#endif
}

}  // namespace

// A journal beside a database is the program's: check tells of it, export and import leave it.
TEST(Kvtool, CheckTellsOfAJournalThatImportAndExportLeaveAlone) {
  KvtoolDir d;
  d.write("ADR.kvt", meierInBonn);
  d.write(".ADR.kvt-journal", "unsaved\n");
  KvtoolRun r = d.shell("kvtool check ADR");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ADR: note: a journal of unsaved changes lies beside the file: the program restores them at its next load\n");
  KvtoolRun live = d.shell("flock .ADR.kvt-journal \"" KVTOOL_BINARY "\" check ADR");
  EXPECT_EQ(live.out, "ADR: note: a running KARVENTO journals its unsaved changes beside the file\n");
  d.write("neu.csv", "Name,Ort\nWeber,Ulm\n");
  EXPECT_EQ(d.shell("kvtool export ADR -o adr.csv").status, 0);
  EXPECT_EQ(d.shell("kvtool import --force ADR neu.csv").status, 0);
  EXPECT_EQ(d.read(".ADR.kvt-journal"), "unsaved\n");
}

// A backup is a database file as any: check, export and find read it by its name. check tells
// a backup from the file it keeps, and tells of the backups beside a file.
TEST(Kvtool, CheckRecognisesABackupAndTellsOfTheBackupsBesideAFile) {
  KvtoolDir d;
  d.write("ADR.kvt", meierInBonn);
  d.write("neu.csv", "Name,Ort\nWeber,Ulm\n");
  EXPECT_EQ(d.shell("kvtool check ADR").out, "");
  ASSERT_EQ(d.shell("kvtool import --force ADR neu.csv").status, 0);
  ASSERT_EQ(d.shell("KARVENTO_BACKUP=numbered kvtool import --force ADR neu.csv").status, 0);
  ASSERT_EQ(d.shell("KARVENTO_BACKUP=numbered kvtool import --force ADR neu.csv").status, 0);
  KvtoolRun file = d.shell("kvtool check ADR");
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.out, "ADR: note: backup beside the file: ADR.kvt~, ADR.kvt.~2~ and earlier\n");
  for (const char* backup : {"ADR.kvt~", "ADR.kvt.~1~"}) {
    KvtoolRun r = d.shell(std::string("kvtool check ") + backup);
    EXPECT_EQ(r.status, 0) << backup;
    EXPECT_EQ(r.out, std::string(backup) +
                         ": note: a backup of ADR.kvt, the file before a save replaced it; to restore it, rename it "
                         "to ADR.kvt while no run holds that\n");
  }
  EXPECT_EQ(d.shell("kvtool export ADR.kvt~").out, "Name,Ort\r\nMeier,Bonn\r\n");
  EXPECT_EQ(d.shell("kvtool find ADR.kvt.~2~ Web").status, 0);
}

// restore swaps a file with its backup, so that restoring twice gives the file back; it never
// works under a run that holds the file, and a file that is gone just gets the backup back.
TEST(Kvtool, RestoreSwapsAFileWithItsBackup) {
  KvtoolDir d;
  const std::string first = meierInBonn;
  d.write("ADR.kvt", first);
  d.write("neu.csv", "Name,Ort\nWeber,Ulm\n");
  ASSERT_EQ(d.shell("kvtool import --force ADR neu.csv").status, 0);
  const std::string second = d.read("ADR.kvt");
  KvtoolRun r = d.shell("kvtool restore adr");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "adr: restored from ADR.kvt~, which holds what the file held now\n");
  EXPECT_EQ(d.read("ADR.kvt"), first);
  EXPECT_EQ(d.read("ADR.kvt~"), second);
  ASSERT_EQ(d.shell("kvtool restore ADR").status, 0);
  EXPECT_EQ(d.read("ADR.kvt"), second);
  EXPECT_EQ(d.read("ADR.kvt~"), first);
  if (onPath("flock")) {
    KvtoolRun held = d.shell("flock ADR.kvt \"" KVTOOL_BINARY "\" restore ADR");
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.err, "kvtool: ADR: in use: a running KARVENTO (or kvtool) holds the file\n");
    EXPECT_EQ(d.read("ADR.kvt"), second);
  }
  // Numbered: the newest unless one is named.
  d.write("dritte.csv", "Name,Ort\nZander,Rom\n");
  ASSERT_EQ(d.shell("KARVENTO_BACKUP=numbered kvtool import --force ADR dritte.csv").status, 0);
  const std::string third = d.read("ADR.kvt");
  ASSERT_EQ(d.shell("rm ADR.kvt~").status, 0);
  KvtoolRun newest = d.shell("kvtool restore ADR");
  EXPECT_EQ(newest.out, "ADR: restored from ADR.kvt.~1~, which holds what the file held now\n");
  EXPECT_EQ(d.read("ADR.kvt"), second);
  KvtoolRun none = d.shell("kvtool restore ADR --number 2");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "kvtool: ADR: no such backup beside the file\n");
  ASSERT_EQ(d.shell("rm ADR.kvt").status, 0);
  KvtoolRun gone = d.shell("kvtool restore ADR -n 1");
  EXPECT_EQ(gone.out, "ADR: restored from ADR.kvt.~1~\n");
  EXPECT_EQ(d.read("ADR.kvt"), third);
  EXPECT_FALSE(std::filesystem::exists(d.path("ADR.kvt.~1~")));
  EXPECT_EQ(d.shell("kvtool restore ADR").status, 1);
}
