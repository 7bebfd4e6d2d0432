// The built program in real terminal emulators under Xvfb, with their default resources: Alt-X,
// keys typed into the field editor, the terminal's modes as they were after every way out,
// and the screen in the terminal's character set. Skipped where the emulators are missing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "shell_commands.h"
#include "x_terminal.h"

namespace {

// What a shell sees of the terminal's modes: DECRQM of every private mode the program or curses
// may touch and of insert mode, DECRQSS of the cursor style, the margins and the colours.
const std::string modeQuestions =
    "\\033[?1$p\\033[?7$p\\033[?12$p\\033[?25$p\\033[?66$p\\033[?1034$p\\033[?1036$p\\033[?1039$p"
    "\\033[?1049$p\\033[?2004$p\\033[4$p\\033P$q q\\033\\\\\\033P$qr\\033\\\\\\033P$qm\\033\\\\";

// The modes and what Alt-x and Up send, before the program and after it.
const std::string beforeAndAfter = R"SH(
ask "$QUESTIONS" modes-before
key altx-before
key up-before
run
ask "$QUESTIONS" modes-after
key altx-after
key up-after
)SH";

std::string script(const std::string& body) { return "QUESTIONS='" + modeQuestions + "'\n" + body; }

// Presses `names` once the script waits for the key of `file`, and waits for its bytes.
void pressFor(const XTerminal& t, const std::string& file, const std::string& names) {
  ASSERT_TRUE(t.waitForFile(file + ".wait")) << file;
  t.keys(names);
  ASSERT_TRUE(t.waitForFile(file)) << file;
}

void keysBefore(const XTerminal& t) {
  ASSERT_TRUE(t.waitForFile("modes-before"));
  pressFor(t, "altx-before", "alt+x");
  pressFor(t, "up-before", "Up");
}

// After the program: the same modes, and the keys send what they sent before.
void expectAsBefore(const XTerminal& t, const std::string& what) {
  ASSERT_TRUE(t.waitForFile("modes-after")) << what;
  EXPECT_EQ(t.read("modes-after"), t.read("modes-before")) << what;
  pressFor(t, "altx-after", "alt+x");
  pressFor(t, "up-after", "Up");
  EXPECT_FALSE(t.read("altx-before").empty()) << what;
  EXPECT_EQ(t.read("altx-after"), t.read("altx-before")) << what;
  EXPECT_EQ(t.read("up-after"), t.read("up-before")) << what;
}

std::string statusOf(const XTerminal& t) {
  if (!t.waitForFile("status")) return "(no status)\n" + t.read("out.log");
  std::string s = t.read("status");
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

// In each emulator as installed: keys typed reach the field editor, Alt-X in the main menu
// ends the program with status 0, and the terminal's modes and keys are as before.
TEST(EndToEndEmulators, AltXEndsTheProgramAndTheTerminalIsAsBefore) {
  std::vector<const Emulator*> installed;
  std::string skipped;
  for (const Emulator* e : {&xterm, &urxvt, &st}) {
    const std::string missing = XTerminal::missingTools(*e);
    if (missing.empty()) {
      installed.push_back(e);
    } else {
      skipped += std::string(e->name) + ": " + missing + "; ";
    }
  }
  if (installed.empty()) GTEST_SKIP() << skipped;
  if (!skipped.empty()) std::printf("skipped %s\n", skipped.c_str());
  for (const Emulator* e : installed) {
    XTerminal t;
    ASSERT_TRUE(t.start(*e, "80x25", {}, script(beforeAndAfter))) << e->name;
    keysBefore(t);
    ASSERT_TRUE(t.waitForOutput("Datenbanken anzeigen")) << e->name << "\n" << t.read("out.log");
    t.type("93");
    ASSERT_TRUE(t.waitForOutput("1. Zeile: ")) << e->name;
    t.type("Mü");
    ASSERT_TRUE(t.waitFor([&] {
      const std::string out = t.read("out.log");
      return out.find("\xc3\xbc", out.find("1. Zeile: ")) != std::string::npos;
    })) << e->name << ": the typed ü did not reach the field";
    t.keys("Escape");
    ASSERT_TRUE(t.waitForOutput("Datenbanken anzeigen", 2)) << e->name;
    t.keys("alt+x");
    EXPECT_EQ(statusOf(t), "0") << e->name;
    expectAsBefore(t, e->name);
  }
}

// Every way out of the program gives xterm back its modes: Alt-X and Ctrl-C at xterm's own
// size (80 x 24, where the notice of a small window names them), SIGTERM, SIGHUP, and a crash.
TEST(EndToEndEmulators, EveryWayOutGivesXtermItsModesBack) {
  const std::string missing = XTerminal::missingTools(xterm);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const struct {
    const char* way;
    const char* size;
    const char* keys;    // typed, or
    int signal;          // sent
    const char* status;
  } cases[] = {
      {"Alt-X at 80 x 24", "", "alt+x", 0, "0"},
      {"Ctrl-C at 80 x 24", "", "ctrl+c", 0, "130"},
      {"SIGTERM", "80x25", nullptr, SIGTERM, "143"},
      {"SIGHUP", "80x25", nullptr, SIGHUP, "129"},
      {"a crash", "80x25", nullptr, SIGABRT, "134"},
  };
  for (const auto& c : cases) {
    XTerminal t;
    ASSERT_TRUE(t.start(xterm, c.size, {}, script(beforeAndAfter))) << c.way;
    keysBefore(t);
    ASSERT_TRUE(t.waitForOutput(c.signal == 0 ? "Programmende <Alt-X>" : "Datenbanken anzeigen")) << c.way;
    if (c.keys != nullptr) {
      t.keys(c.keys);
    } else {
      ASSERT_TRUE(t.waitForFile("pid"));
      ::kill(std::stoi(t.read("pid")), c.signal);
    }
    EXPECT_EQ(statusOf(t), c.status) << c.way;
    expectAsBefore(t, c.way);
    // Not empty answers: this xterm reports its modes, Meta's among them.
    EXPECT_NE(t.read("modes-before").find("1036;"), std::string::npos) << c.way << ": " << t.read("modes-before");
  }
}

namespace {

// What a terminal of one byte a character shows of the bytes of a run the program sent:
// Latin-1 bytes as their characters, the alternate character set's letters as xterm's line
// drawing, REP repeating the one before; settings that do not move the cursor (colours, the
// cursor's style or whether it shows, erasing) are left out. "" when the run holds anything else.
std::string shownByLatin1Terminal(const std::string& run) {
  const std::map<char, const char*> lineDrawing = {
      {'a', "▒"}, {'j', "┘"}, {'k', "┐"}, {'l', "┌"}, {'m', "└"}, {'n', "┼"}, {'q', "─"},
      {'t', "├"}, {'u', "┤"}, {'v', "┴"}, {'w', "┬"}, {'x', "│"}, {'~', "·"}, {'`', "◆"}};
  std::string shown;
  std::string last;
  bool alternate = false;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const auto b = static_cast<unsigned char>(run[i]);
    if (b == 0x1B && i + 2 < run.size() && run[i + 1] == '(') {
      alternate = run[i + 2] == '0';
      i += 2;
      continue;
    }
    if (b == 0x1B && i + 1 < run.size() && run[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < run.size() && ((run[end] >= '0' && run[end] <= '?') || run[end] == ' ')) ++end;
      if (end == run.size()) return "";
      const char final = run[end];
      if (final == 'b') {
        for (int n = std::atoi(run.substr(i + 2, end - i - 2).c_str()); n > 0; --n) shown += last;
      } else if (std::string_view("mKqhl").find(final) == std::string_view::npos) {
        return "";
      }
      i = end;
      continue;
    }
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) return "";
    if (alternate && lineDrawing.contains(static_cast<char>(b))) {
      last = lineDrawing.at(static_cast<char>(b));
    } else {
      last.clear();
      appendUtf8(last, b);
    }
    shown += last;
  }
  return shown;
}

std::size_t columns(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The program's runs of bytes that start at a place on the screen (CSI row ; column H) and
// go up to the next such place.
struct ScreenRun {
  int row;
  int column;
  std::string bytes;
};
std::vector<ScreenRun> runsOf(const std::string& log) {
  std::vector<ScreenRun> runs;
  std::size_t at = log.find("\033[");
  while (at != std::string::npos) {
    int row = 0;
    int column = 0;
    int used = 0;
    const std::size_t next = log.find("\033[", at + 1);
    if (std::sscanf(log.c_str() + at, "\033[%d;%dH%n", &row, &column, &used) == 2 && used > 0) {
      std::size_t end = at + static_cast<std::size_t>(used);
      std::size_t stop = end;
      while (stop != std::string::npos && stop < log.size()) {
        stop = log.find("\033[", stop);
        int r = 0;
        int c = 0;
        int n = 0;
        if (stop == std::string::npos || (std::sscanf(log.c_str() + stop, "\033[%d;%dH%n", &r, &c, &n) == 2 && n > 0)) break;
        ++stop;
      }
      runs.push_back({row, column, log.substr(end, stop == std::string::npos ? std::string::npos : stop - end)});
    }
    at = next;
  }
  return runs;
}

}  // namespace

// An ISO-8859-1 xterm (the locale de_DE.ISO-8859-1): the program sends the screen in that set,
// umlauts and middle dots as its bytes, box drawing from the alternate character set; written
// once more after the program by the shell, each run of the program's bytes leaves xterm's
// cursor where the screen has it, one column a cell. Typed umlauts come as themselves.
TEST(EndToEndEmulators, AnIso88591XtermShowsTheScreenOneColumnACell) {
  const std::string missing = XTerminal::missingTools(xterm);
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (runCommand("locale -a").find("de_DE.iso88591") == std::string::npos) {
    GTEST_SKIP() << "no locale de_DE.ISO-8859-1 (localedef -i de_DE -f ISO-8859-1 de_DE.ISO-8859-1)";
  }
  XTerminal t;
  // One record whose name has box drawing, shades, an umlaut and ½, which the set has.
  t.put("BOX.kvt", "\r\n0,1\r\nName\r\nOrt\r\n\xC9\xCD\xBB\xB0\xB1\xB2\xB3 M\x81 \xAB\r\nBern\r\n");
  const std::string body = R"SH(
run BOX
waitfor replay-ready
for ((i = 1; i <= $(cat replay-ready); i++)); do
  printf '\033[H\033[2J'; cat "replay-$i"; ask '\033[6n' "cursor-$i"
done
)SH";
  const std::map<std::string, std::string> latin1 = {{"LANG", "de_DE.ISO-8859-1"}, {"LC_ALL", "de_DE.ISO-8859-1"}};
  ASSERT_TRUE(t.start(xterm, "80x25", latin1, script(body)));
  ASSERT_TRUE(t.waitForOutput("Datenbanken anzeigen")) << t.read("out.log");
  t.type("21");
  ASSERT_TRUE(t.waitForOutput("Alle Datens")) << t.read("out.log");
  t.keys("Return");
  ASSERT_TRUE(t.waitForOutput("Bern")) << t.read("out.log");
  t.keys("Escape");
  ASSERT_TRUE(t.waitForOutput("Datenbanken anzeigen", 2));
  t.type("93");
  ASSERT_TRUE(t.waitForOutput("1. Zeile: "));
  t.type("Mü");
  ASSERT_TRUE(t.waitForOutput("M\xfc")) << t.read("out.log");
  t.keys("Escape");
  ASSERT_TRUE(t.waitForOutput("Datenbanken anzeigen", 3));
  t.keys("alt+x");
  ASSERT_EQ(statusOf(t), "0");

  const std::string log = t.read("out.log");
  const std::string program = log.substr(log.find('\n') + 1);
  EXPECT_EQ(program.find('\xC3'), std::string::npos) << "UTF-8 sent to an ISO-8859-1 terminal";
  // Each row: where on the screen, and what a run of the program's bytes there shows.
  const struct {
    int row;
    const char* shows;
  } rows[] = {
      {3, "Die Kartei für den Textbildschirm"},
      {10, "Anzahl der Datensätze: 1 (max."},
      {17, "Datensatz löschen....... <4>"},
      {18, "Datensatz ändern........ <5>"},
      {3, "Zum Hauptmenü <ESC>"},
      {8, "┌─┐▒▒▒│ Mü ½"},
      {9, "1. Zeile: ·························"},
      {9, "Mü"},
  };
  const std::vector<ScreenRun> runs = runsOf(program);
  std::vector<ScreenRun> chosen;
  for (const auto& r : rows) {
    const auto found = std::find_if(runs.begin(), runs.end(), [&](const ScreenRun& run) {
      return run.row == r.row && shownByLatin1Terminal(run.bytes).find(r.shows) != std::string::npos;
    });
    ASSERT_NE(found, runs.end()) << "no run shows \"" << r.shows << "\" on row " << r.row << "\n" << program;
    chosen.push_back(*found);
  }
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ScreenRun& run = chosen[i];
    t.put("replay-" + std::to_string(i + 1),
          "\033[" + std::to_string(run.row) + ";" + std::to_string(run.column) + "H" + run.bytes);
  }
  t.put("replay-ready", std::to_string(chosen.size()));
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ScreenRun& run = chosen[i];
    const std::string file = "cursor-" + std::to_string(i + 1);
    ASSERT_TRUE(t.waitForFile(file)) << file;
    const std::size_t cells = columns(shownByLatin1Terminal(run.bytes));
    EXPECT_EQ(t.read(file).substr(0, t.read(file).find('R') + 1),
              "\033[" + std::to_string(run.row) + ";" + std::to_string(run.column + static_cast<int>(cells)) + "R")
        << "row " << run.row << ": " << rows[i].shows;
  }
}

// The C locale: a UTF-8 terminal gets UTF-8 (it counts the ü of the question as one column),
// one of one byte a character plain ASCII, one column a cell either way.
TEST(EndToEndEmulators, InTheCLocaleTheTerminalIsAskedWhatItSpeaks) {
  const std::string missing = XTerminal::missingTools(xterm);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const struct {
    const char* terminal;
    const char* locale;  // the emulator's
    const char* shown;
  } cases[] = {
      {"UTF-8 xterm", "C.UTF-8", "Die Kartei f\xc3\xbcr den Textbildschirm"},
      {"8-bit xterm", "C", "Die Kartei fur den Textbildschirm"},
  };
  for (const auto& c : cases) {
    XTerminal t;
    const std::map<std::string, std::string> env = {{"LANG", c.locale}, {"LC_ALL", c.locale}};
    ASSERT_TRUE(t.start(xterm, "80x25", env, script("export LC_ALL=C LANG=C\nrun"))) << c.terminal;
    ASSERT_TRUE(t.waitForOutput("Datenbanken anzeigen")) << c.terminal << "\n" << t.read("out.log");
    const std::string log = t.read("out.log");
    EXPECT_NE(log.find(c.shown), std::string::npos) << c.terminal << "\n" << log;
    t.keys("alt+x");
    EXPECT_EQ(statusOf(t), "0") << c.terminal;
  }
}
