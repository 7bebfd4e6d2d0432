// The real program on a pseudo-terminal: the bytes the terminal receives for each step, the
// time from start to the main screen, and the peak memory with a database loaded.
//
// The bytes stand beside the least the step can cost: the glyphs (in UTF-8) of the cells that
// changed to something other than a blank. Those come from the same keys run on the screen model in process.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/program.h"
#include "bench_support.h"
#include "platform/codepage.h"
#include "platform/settings.h"
#include "terminal/console.h"
#include "ui/app.h"

namespace {

std::string programPath() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "karvento").string();
}

struct Session {
  pid_t pid = -1;
  int terminal = -1;
  double started = 0;
};

// Spawned, not forked: a fork would copy the page tables of the large databases this process
// holds, and that time would count as the program's start.
Session startProgram(const std::vector<std::string>& args) {
  Session s;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int child = -1;
  if (::openpty(&s.terminal, &child, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  ::fcntl(s.terminal, F_SETFD, FD_CLOEXEC);
  const std::string path = programPath();
  const std::string childName = ::ttyname(child);
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=" + scratchDirectory()};
  if (const char* p = std::getenv("PATH")) env.push_back(std::string("PATH=") + p);
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, scratchDirectory().c_str());
  // Opened after setsid, the terminal becomes the program's controlling terminal.
  posix_spawn_file_actions_addclose(&actions, child);
  posix_spawn_file_actions_addopen(&actions, 0, childName.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  s.started = nowSeconds();
  int rc = ::posix_spawn(&s.pid, path.c_str(), &actions, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(child);
  if (rc != 0) throw std::runtime_error("cannot start " + path);
  return s;
}

void send(Session& s, std::string_view keys);

// Answers the questions a program asks its terminal at start, as xterm does, in the order
// asked: the cursor's style (steady block) and the device attributes. A terminal that answers
// nothing would make each start wait for the program's time limit on the answers.
// `before`: how much of `out` was looked at already; a question cut there is found whole now.
void answerQuestions(Session& s, const std::string& out, std::size_t before) {
  constexpr std::string_view cursorStyle = "\033P$q q\033\\";
  constexpr std::string_view attributes = "\033[c";
  const auto asked = [&](std::size_t at, std::string_view question) {
    return std::string_view(out).substr(at).starts_with(question) && at + question.size() > before;
  };
  const std::size_t from = before < cursorStyle.size() ? 0 : before - cursorStyle.size();
  for (std::size_t at = from; (at = out.find('\033', at)) != std::string::npos; ++at) {
    if (asked(at, cursorStyle)) send(s, "\033P1$r2 q\033\\");
    if (asked(at, attributes)) send(s, "\033[?62;22c");
  }
}

// Reads what the program sends: until `marker` has come (when one is given), then until the
// output has stood still for `quietMs`. `markerAt` gets the time the marker arrived.
std::string readOutput(Session& s, std::string_view marker, int quietMs, double* markerAt = nullptr) {
  std::string out;
  const double deadline = nowSeconds() + 60;
  bool seen = marker.empty();
  for (;;) {
    double now = nowSeconds();
    if (now > deadline) throw std::runtime_error("the program did not answer");
    pollfd p{s.terminal, POLLIN, 0};
    int wait = seen ? quietMs : 1000;
    int ready = ::poll(&p, 1, wait);
    if (ready == 0) {
      if (seen) return out;
      continue;
    }
    char buffer[65536];
    ssize_t n = ::read(s.terminal, buffer, sizeof buffer);
    if (n <= 0) return out;  // the program ended
    const std::size_t before = out.size();
    out.append(buffer, static_cast<std::size_t>(n));
    answerQuestions(s, out, before);
    if (!seen && out.find(marker) != std::string::npos) {
      seen = true;
      if (markerAt != nullptr) *markerAt = nowSeconds();
    }
  }
}

void send(Session& s, std::string_view keys) {
  if (::write(s.terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type");
  }
}

// Peak resident size of the running program, in bytes.
std::int64_t peakResident(const Session& s) {
  std::ifstream status("/proc/" + std::to_string(s.pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

void endProgram(Session& s) {
  send(s, "\033x");  // Alt-X
  readOutput(s, "", 200);
  int status = 0;
  const double deadline = nowSeconds() + 10;
  while (::waitpid(s.pid, &status, WNOHANG) == 0) {
    if (nowSeconds() > deadline) {
      ::kill(s.pid, SIGKILL);
      ::waitpid(s.pid, &status, 0);
      break;
    }
    ::poll(nullptr, 0, 5);
  }
  ::close(s.terminal);
}

// The last line of the main screen: the screen is complete once it has come.
constexpr std::string_view mainScreenDone = "<0>";

// The steps: start, the load dialog (6), one typed character (A), back with ESC.
struct Step {
  const char* name;
  std::string keys;
};
const std::vector<Step>& steps() {
  static const std::vector<Step> s = {{"start", ""}, {"load_dialog", "6"}, {"typed_char", "A"}, {"main_again", "\033"}};
  return s;
}

struct StepCost {
  std::int64_t sent = 0;     // bytes the terminal received
  std::int64_t changed = 0;  // UTF-8 bytes of the cells that changed
};

std::int64_t changedBytes(const Screen& before, const Screen& after) {
  std::int64_t bytes = 0;
  for (int r = 0; r < screenRows; ++r) {
    for (int c = 0; c < screenColumns; ++c) {
      const Cell& a = before.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      const Cell& b = after.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      // Blanking is an erase sequence for a whole run; only what is written costs its glyph.
      if (a == b || (b.ch == ' ' && b.bg == 0)) continue;
      bytes += static_cast<std::int64_t>(utf8FromCp437(std::string(1, static_cast<char>(b.ch))).size());
    }
  }
  return bytes;
}

// The same keys on the screen model: the screen as it stands at each wait for a key.
std::vector<Screen> modelScreens() {
  Program program;
  App& app = program.app;
  DiskSettings settings;
  settings.workingDirectory = scratchDirectory();
  settings.printer = scratchDirectory() + "/printer.prn";
  initDisk(app.disk, settings);
  std::vector<Screen> screens;
  std::string keys;
  for (std::size_t i = 1; i < steps().size(); ++i) keys += steps()[i].keys;
  std::size_t next = 0;
  useScriptedKeys(app.console, [&](Key& k) {
    screens.push_back(app.console.screen);
    if (next >= keys.size()) return false;
    k = Key::character(static_cast<std::uint8_t>(keys[next++]));
    return true;
  });
  try {
    runProgram(program, "");
  } catch (const KeysExhausted&) {
  }
  return screens;
}

const std::vector<StepCost>& stepCosts() {
  static const std::vector<StepCost> costs = [] {
    std::vector<StepCost> c(steps().size());
    std::vector<Screen> screens = modelScreens();
    Screen blank;
    for (std::size_t i = 0; i < c.size() && i < screens.size(); ++i) {
      c[i].changed = changedBytes(i == 0 ? blank : screens[i - 1], screens[i]);
    }
    Session s = startProgram({});
    c[0].sent = static_cast<std::int64_t>(readOutput(s, mainScreenDone, 300).size());
    for (std::size_t i = 1; i < c.size(); ++i) {
      send(s, steps()[i].keys);
      c[i].sent = static_cast<std::int64_t>(readOutput(s, "", 300).size());
    }
    endProgram(s);
    return c;
  }();
  return costs;
}

void screen_bytes(benchmark::State& state) {
  const auto step = static_cast<std::size_t>(state.range(0));
  state.SetLabel(steps()[step].name);
  for (auto _ : state) {
    const StepCost& c = stepCosts()[step];
    state.counters["figure"] = static_cast<double>(c.sent);
    state.counters["floor"] = static_cast<double>(c.changed);
  }
}
BENCHMARK(screen_bytes)->ArgName("step")->DenseRange(0, 3)->Iterations(1);

void startArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"records", "lines", "password"});
  b->Args({0, 3, 0});
  for (int lines : {3, 8}) {
    for (int password : {0, 1}) {
      for (std::int64_t records : {10'000, 100'000, 1'000'000}) b->Args({records, lines, password});
    }
  }
  if (hugeRun()) b->Args({hugeRecords, 3, 0});
}

GeneratedShape startShape(const benchmark::State& state) {
  return GeneratedShape{state.range(0), static_cast<int>(state.range(1)), state.range(2) != 0};
}

std::vector<std::string> commandLine(const benchmark::State& state) {
  if (state.range(0) == 0) return {};
  return {cachedFileOnDisk(startShape(state))};
}

// Started with the database on the command line, up to the main screen complete on the
// terminal; a protected file's password is typed as soon as it is asked. The time the main
// screen arrived; then the output is read until it stood still for quietMs.
double openToMainScreen(Session& s, const benchmark::State& state, int quietMs = 20) {
  if (state.range(0) != 0 && state.range(2) != 0) {
    readOutput(s, "Passwort", 0);
    send(s, std::string(generatedPassword) + "\r");
  }
  double shown = 0;
  readOutput(s, mainScreenDone, quietMs, &shown);
  return shown;
}

// From the start of the program to the main screen complete on the terminal, a new program on
// `args` each time.
void timeStartsToMain(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    Session s = startProgram(args);
    double shown = openToMainScreen(s, state);
    state.SetIterationTime(shown - s.started);
    endProgram(s);
  }
}

void start_to_main(benchmark::State& state) { timeStartsToMain(state, commandLine(state)); }
BENCHMARK(start_to_main)->Apply(startArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same with a file made elsewhere, its records out of name order: what a person waits for
// at each open until the program has saved it, in name order.
void start_to_main_shuffled(benchmark::State& state) {
  timeStartsToMain(state, {cachedShuffledFileOnDisk(startShape(state))});
}
BENCHMARK(start_to_main_shuffled)
    ->ArgNames({"records", "lines", "password"})
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {3, 8}, {0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// A person at a protected file: the question has stood on the screen for the time it takes to
// type the password (a quick typist's six letters), and the time is from its Enter to the main
// screen complete. Beside the load of the same file in this process, which it may hide.
void password_to_main(benchmark::State& state) {
  const std::vector<std::string> args = commandLine(state);
  constexpr int typingMs = 300;
  for (auto _ : state) {
    Session s = startProgram(args);
    readOutput(s, "Passwort", 0);
    readOutput(s, "", typingMs);  // whatever else comes, then the pause
    const double entered = nowSeconds();
    send(s, std::string(generatedPassword) + "\r");
    double shown = 0;
    readOutput(s, mainScreenDone, 20, &shown);
    state.SetIterationTime(shown - entered);
    endProgram(s);
  }
}
BENCHMARK(password_to_main)
    ->ArgNames({"records", "lines", "password"})
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {3, 8}, {1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The whole process a user runs to look for a name that is not there: started with the
// database, "anzeigen", line 1, a prefix that matches nothing, up to the screen that says the
// whole database was searched. Beside sqlite3 doing the same with LIKE.
void scan_process(benchmark::State& state) {
  const std::vector<std::string> args = commandLine(state);
  for (auto _ : state) {
    Session s = startProgram(args);
    openToMainScreen(s, state, 0);  // the main screen is complete: no wait for more
    send(s, "21Zyx\r");
    double done = 0;
    readOutput(s, "durchsucht", 20, &done);
    state.SetIterationTime(done - s.started);
    send(s, "\033");
    readOutput(s, mainScreenDone, 20);
    endProgram(s);
  }
}
BENCHMARK(scan_process)->Apply(databaseShapesInTheClear)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A fresh process pays for every page of memory it touches; a floor measured in this warm one
// would not. So the reading and counting runs in a child of its own: this program started again
// with KARVENTO_BENCH_COUNT_LINES set, which does only that and prints the seconds it took.
const bool countingChild = [] {
  const char* path = std::getenv("KARVENTO_BENCH_COUNT_LINES");
  if (path == nullptr) return false;
  double begin = nowSeconds();
  benchmark::DoNotOptimize(readAndCountLines(path));
  std::printf("%.9f\n", nowSeconds() - begin);
  std::fflush(stdout);
  std::_Exit(0);
}();

double countLinesInAFreshProcess(const std::string& path) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::string variable = "KARVENTO_BENCH_COUNT_LINES=" + path;
  char* argv[] = {self.data(), nullptr};
  char* envp[] = {variable.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[64];
  for (ssize_t n; rc == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (rc == 0) ::waitpid(pid, &status, 0);
  if (rc != 0 || text.empty()) throw std::runtime_error("the counting child failed");
  return std::stod(text);
}

// The least a start with a database can take: a start without one, and reading the file and
// finding its line ends in a fresh process.
void start_to_main_floor(benchmark::State& state) {
  const std::vector<std::string> args = commandLine(state);
  const std::string path = args.empty() ? "" : hostPathOf(args[0], ".kvt");
  for (auto _ : state) {
    Session s = startProgram({});
    double shown = 0;
    readOutput(s, mainScreenDone, 20, &shown);
    double spent = shown - s.started;
    endProgram(s);
    if (!path.empty()) spent += countLinesInAFreshProcess(path);
    state.SetIterationTime(spent);
  }
}
BENCHMARK(start_to_main_floor)->Apply(startArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Peak resident size of the program with the database loaded from the command line, beside
// what it may take: twice the file and 20 MB.
void peak_memory(benchmark::State& state) {
  const std::vector<std::string> args = commandLine(state);
  std::int64_t fileSize = 0;
  if (!args.empty()) fileSize = static_cast<std::int64_t>(std::filesystem::file_size(hostPathOf(args[0], ".kvt")));
  for (auto _ : state) {
    Session s = startProgram(args);
    openToMainScreen(s, state);
    state.counters["figure"] = static_cast<double>(peakResident(s));
    state.counters["floor"] = static_cast<double>(2 * fileSize + 20'000'000);
    state.counters["file"] = static_cast<double>(fileSize);
    endProgram(s);
  }
}
BENCHMARK(peak_memory)->Apply(startArgs)->Iterations(1);

}  // namespace
