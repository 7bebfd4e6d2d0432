#include "files/dialog.h"
#include "platform/current_directory.h"
#include "platform/settings.h"

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "program_fixture.h"

namespace {

// The dialog on its own, inside a running operation, with C:\DATEN\SUB and a second drive
// A: holding A:\DATEN.
struct FileDialog : testing::Test {
  TestProgram t;
  std::optional<LeaveOperation> left;

  void SetUp() override {
    std::filesystem::create_directories(t.dir / "DATEN" / "SUB");
    std::filesystem::create_directories(t.dir / "laufwerk-a" / "DATEN");
    std::filesystem::create_directories(t.dir / "daten.alt");
    DiskSettings s = t.app.disk.settings;
    s.drives['A'] = (t.dir / "laufwerk-a").string();
    initDisk(t.app.disk, s);
    t.app.shell.mode = RunMode::operation;
  }

  std::string select(const std::string& initial) {
    try {
      return selectFile(t.app, initial);
    } catch (const LeaveOperation& leave) {
      left = leave;
      return {};
    }
  }

  std::string directory() const { return currentDirectory(t.app.disk); }
};

}  // namespace

struct PathCase {
  const char* startDirectory;  // made current before the dialog
  const char* initial;
  const char* typed;
  const char* result;
  const char* directoryAfter;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  // Every part quoted: a line of the test list that ends in a backslash joins the next one when
  // ctest reads the list.
  *os << "in \"" << c.startDirectory << "\", offered \"" << c.initial << "\", typed \"" << c.typed << "\" -> \""
      << c.result << "\" in \"" << c.directoryAfter << "\"";
}

class FileDialogPaths : public FileDialog, public testing::WithParamInterface<PathCase> {};

TEST_P(FileDialogPaths, ChangesDriveAndDirectoryAndReturnsTheRest) {
  const PathCase c = GetParam();
  ASSERT_EQ(changeDirectory(t.app.disk, c.startDirectory), ErrorCode::none);
  t.type(c.typed).enter();
  EXPECT_EQ(select(c.initial), c.result);
  EXPECT_FALSE(left);
  EXPECT_EQ(directory(), c.directoryAfter);
  for (int r = 3; r <= 25; ++r) EXPECT_EQ(t.trimmed(r), "") << r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDialogPaths,
    testing::Values(PathCase{R"(.)", "", R"(A:\DATEN\KUNDEN)", "KUNDEN", R"(A:\DATEN)"},
                    PathCase{R"(.)", "", R"(C:DATEN\X)", "X", R"(C:\DATEN)"},
                    PathCase{R"(\DATEN\SUB)", "", R"(\)", "", R"(C:\)"},
                    PathCase{R"(\DATEN\SUB)", "", R"(..\X)", "X", R"(C:\DATEN)"},
                    PathCase{R"(\DATEN)", "", R"(A:)", "", R"(A:\)"},
                    PathCase{R"(\DATEN)", "", "BRIEFE.TXT", "BRIEFE.TXT", R"(C:\DATEN)"},
                    // A path typed the Linux way.
                    PathCase{R"(.)", "", "DATEN/SUB/X", "X", R"(C:\DATEN\SUB)"},
                    // A name from the command line keeps its path.
                    PathCase{R"(.)", R"(\DATEN\KUNDEN.kvt)", "", "KUNDEN", R"(C:\DATEN)"},
                    // Only the last part loses its extension: a full stop in a directory stays.
                    PathCase{R"(.)", R"(daten.alt\ADR.kvt)", "", "ADR", R"(C:\daten.alt)"},
                    PathCase{R"(\DATEN)", R"(..\X.kvt)", "", "X", R"(C:\)"},
                    // Only a backslash within the first 24 characters counts.
                    PathCase{R"(.)", R"(ABCDEFGHIJKLMNOPQRSTUVWXY\Z)", "", R"(ABCDEFGHIJKLMNOPQRSTUVWXY\Z)", R"(C:\)"},
                    PathCase{R"(.)", R"(DATEN\ABCDEFGHIJKLMNOPQRSTUVWXY\Z)", "",
                             R"(ABCDEFGHIJKLMNOPQRSTUVWXY\Z)", R"(C:\DATEN)"}),
    // The path the case gives the dialog, as far as a test name can spell it.
    [](const testing::TestParamInfo<PathCase>& info) {
      std::string name = std::to_string(info.index) + "_";
      for (char c : std::string(*info.param.typed ? info.param.typed : info.param.initial)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST_F(FileDialog, OffersTheNameWithoutItsExtension) {
  t.then([&] {
    EXPECT_EQ(t.text(3, 31, 19), "Zum Hauptmenü <ESC>");
    // The root: 16 characters from column 33.
    EXPECT_EQ(t.trimmed(13), std::string(32, ' ') + R"(Verzeichnis: C:\)");
    EXPECT_EQ(t.trimmed(15), std::string(22, ' ') + "Dateiname: ADRESSEN" + dots(16));
  });
  t.enter();
  EXPECT_EQ(select("ADRESSEN.kvt"), "ADRESSEN");
  EXPECT_EQ(directory(), R"(C:\)");
}

TEST_F(FileDialog, DirectoryLineIsCentred) {
  ASSERT_EQ(changeDirectory(t.app.disk, R"(\DATEN)"), ErrorCode::none);
  t.then([&] { EXPECT_EQ(t.trimmed(13), std::string(29, ' ') + R"(Verzeichnis: C:\DATEN)"); });
  // A name of the full width gets no dots.
  t.then([&] { EXPECT_EQ(t.trimmed(15), std::string(22, ' ') + "Dateiname: ABCDEFGHIJKLMNOPQRSTUVWX"); });
  t.enter();
  EXPECT_EQ(select("ABCDEFGHIJKLMNOPQRSTUVWX"), "ABCDEFGHIJKLMNOPQRSTUVWX");
}

// A directory line wider than the work area keeps its end, the current directory, in sight and
// leaves nothing outside columns 2 to 78.
TEST_F(FileDialog, LongDirectoryLineIsCutAtItsFront) {
  const std::string first = "EIN-SEHR-LANGER-ORDNERNAME";
  const std::string second = "NOCH-EIN-LANGER-ORDNERNAME-DAHINTER";
  std::filesystem::create_directories(t.dir / "DATEN" / first / second);
  const std::string path = "\\DATEN\\" + first + "\\" + second;
  ASSERT_EQ(changeDirectory(t.app.disk, path), ErrorCode::none);
  const std::string whole = "Verzeichnis: C:" + path;
  ASSERT_GT(whole.size(), 77u);
  t.then([&] {
    const std::string shown = "Verzeichnis: ..." + whole.substr(whole.size() - 61);
    EXPECT_EQ(t.text(13, 2, 77), shown);
    EXPECT_EQ(t.text(13, 1, 1), " ");
    EXPECT_EQ(t.text(13, 79, 2), "  ");
  });
  t.enter();
  select("X");
  for (int r = 3; r <= 25; ++r) EXPECT_EQ(t.trimmed(r), "") << r;
}

TEST_F(FileDialog, MissingDirectoryIsRetriedAloneUntilItIsThere) {
  const std::string message = "Fehlerursache: Datenbank nicht gefunden";
  t.type(R"(A:NEU\X)").enter().then([&] {
    EXPECT_EQ(t.trimmed(13), std::string(20, ' ') + message);
    EXPECT_EQ(t.app.console.beeps, 1);
    // The drive change before the failed one stays.
    EXPECT_EQ(t.app.disk.currentDrive, 'A');
  });
  t.key('2').then([&] {
    EXPECT_EQ(t.trimmed(13), std::string(20, ' ') + message);
    EXPECT_EQ(t.app.console.beeps, 2);
    std::filesystem::create_directory(t.dir / "laufwerk-a" / "NEU");
  });
  // No keys follow: a dialog shown again would run out of them.
  t.key('2');
  EXPECT_EQ(select(""), "X");
  EXPECT_FALSE(left);
  EXPECT_EQ(directory(), R"(A:\NEU)");
}

TEST_F(FileDialog, FailedChangeLeavesByNeueEingabeOrEscape) {
  struct Case {
    const char* typed;
    std::uint8_t key;
    bool restart;
  };
  for (const Case& c : {Case{"B:X", '1', true}, Case{R"(NICHTDA\X)", keys::escape, false}}) {
    left.reset();
    t.type(c.typed).enter().then([&] {
      EXPECT_EQ(t.text(13, 21, 39), "Fehlerursache: Datenbank nicht gefunden") << c.typed;
    });
    t.key(c.key);
    select("");
    ASSERT_TRUE(left) << c.typed;
    EXPECT_EQ(left->restart, c.restart) << c.typed;
    EXPECT_EQ(directory(), R"(C:\)") << c.typed;
    t.app.shell.mode = RunMode::operation;
  }
}

TEST_F(FileDialog, EscapeInTheNameChangesNothing) {
  t.type(R"(A:\DATEN\X)").esc();
  select("ADRESSEN.kvt");
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->restart);
  EXPECT_EQ(directory(), R"(C:\)");
}
