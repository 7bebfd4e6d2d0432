/*
 * Runs a terminal emulator on a private X server and talks to the script inside it through files.
 * start brings up Xvfb if there is no display yet, writes run.sh from the helper functions and the
 * caller's body, launches the emulator on it and gives its window the focus. Input then goes in
 * through xdotool, while results come back as files that the waiting methods poll for. stop takes
 * things down in reverse: program, emulator, server.
 */
#include "x_terminal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "files.h"
#include "shell_commands.h"
#include "wait_until.h"

namespace {

// What the script of XTerminal::start finds before its body (x_terminal.h).
const char* const terminalScriptFunctions = R"SH(
mark() { : > "$1"; }
ask() {
  local saved reply
  saved=$(stty -g); stty raw -echo
  printf '%b\033[c' "$1"
  IFS= read -r -d c -t 10 reply
  stty "$saved"
  printf '%s' "$reply" > "$2.part" && mv "$2.part" "$2"
}
key() {
  local saved
  saved=$(stty -g); stty raw -echo
  mark "$1.wait"
  dd bs=64 count=1 2>/dev/null | od -An -tx1 | tr -s ' \n' '  ' > "$1.part"
  stty "$saved"
  rm -f "$1.wait"; mv "$1.part" "$1"
}
run() {
  script -q -f -e -E never -O out.log -c "echo \$\$ > pid; exec $KARVENTO $*"
  echo $? > status.part; mv status.part status
}
waitfor() { while [ ! -e "$1" ]; do sleep 0.05; done; }
)SH";

// The PATH entry for a child's environment, with the usual two directories when the variable is
// unset.
std::string hostPath() { return "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"); }

}  // namespace

std::string XTerminal::missingTools(const Emulator& e) {
  std::string missing;
  for (const char* tool : {"Xvfb", "xdotool", "script", "bash", e.program}) {
    if (!onPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
  }
  return missing.empty() ? "" : "not installed: " + missing + " (Debian: xvfb xdotool xterm rxvt-unicode stterm)";
}

// Xvfb writes the display number and a newline to the pipe's write end once it is ready, so
// reading that line also serves as the wait for the server.
bool XTerminal::startServer() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const bool started = server.start(
      {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {hostPath()},
      fds[1]);
  ::close(fds[1]);
  // With this process's write end closed, a server that exits early shows up as end of file, and
  // the loop breaks off without using up its 20 seconds.
  std::string number;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (started && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    // Waits in slices of 100 ms, so the loop's deadline is looked at even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(fds[0], &c, 1) != 1) break;
    number += c;
  }
  ::close(fds[0]);
  // Without the newline the number may be cut short, such as 1 for 12, so it is not used. "12" and
  // a newline give the display ":12".
  if (number.find('\n') == std::string::npos) return false;
  display = ":" + number.substr(0, number.find('\n'));
  return true;
}

std::string XTerminal::x(const std::string& command) const {
  return runCommand("DISPLAY=" + display + " " + command + " 2>&1");
}

bool XTerminal::start(const Emulator& e, const std::string& size, const std::map<std::string, std::string>& environment,
                      const std::string& body) {
  // A display already set means the server is kept, so a second start opens its emulator on the
  // same one.
  if (display.empty() && !startServer()) return false;
  const std::string d = dir.string();
  // KARVENTO holds a whole command line, env settings included, and not just a path. The closing
  // mark leaves a file named finished when the body has run to its end.
  writeFile(dir / "run.sh", std::string("cd ") + shellQuote(d) + "\n" + terminalScriptFunctions + "KARVENTO=" +
                                shellQuote(std::string("env KARVENTO_DRIVES=C=") + d + " KARVENTO_PRINTER=" + d +
                                           "/printer.prn XDG_STATE_HOME=" + d + "/state " + KARVENTO_BINARY) +
                                "\n" + body + "\nmark finished\n");
  // A home without resource files: the emulator's own defaults, as Debian installs them.
  std::vector<std::string> env = {hostPath(), "HOME=" + d, "DISPLAY=" + display, "SHELL=/bin/sh", "LANG=C.UTF-8"};
  for (const auto& setting : environment) {
    const std::string name = setting.first + "=";
    // Takes out the default of the same name, so the variable is not listed twice. The "=" in the
    // comparison keeps LANG from also removing LANGUAGE.
    std::erase_if(env, [&](const std::string& s) { return s.starts_with(name); });
    env.push_back(name + setting.second);
  }
  std::vector<std::string> argv = {e.program};
  if (!size.empty()) argv.insert(argv.end(), {e.sizeOption, size});
  // Must come last, as the emulator takes what follows -e as the command to run.
  argv.insert(argv.end(), {"-e", "bash", (dir / "run.sh").string()});
  if (!emulator.start(argv, env)) return false;
  // With --sync xdotool waits for the window to appear, and timeout ends that wait after 20
  // seconds. Several windows would give several lines, of which the first is kept.
  window = x("timeout 20 xdotool search --sync --onlyvisible --pid " + std::to_string(emulator.pid));
  window = window.substr(0, window.find('\n'));
  // x() merges error messages into its result, so anything but digits means that no window was
  // found.
  if (window.empty() || window.find_first_not_of("0123456789") != std::string::npos) return false;
  // No window manager is started here to hand out the focus. keys() and type() name no window, so
  // their input goes to the one that has it.
  x("xdotool windowfocus --sync " + window);
  return true;
}

void XTerminal::stop() {
  const std::string pid = read("pid");
  // Only digits and newlines reach std::stoi, which throws on other text, and the destructor runs
  // this too. Without a usable pid the program step is skipped.
  if (!pid.empty() && pid.find_first_not_of("0123456789\n") == std::string::npos) {
    const std::string id = pid.substr(0, pid.find('\n'));
    if (!processEnded(id)) ::kill(std::stoi(id), SIGKILL);
    // Gives the killed program up to five seconds to go before the emulator is stopped, and goes
    // on either way.
    waitFor([&] { return processEnded(id); }, std::chrono::seconds(5));
  }
  emulator.stop();
  server.stop();
}

void XTerminal::keys(const std::string& names) const { x("xdotool key --delay 30 " + names); }
void XTerminal::type(const std::string& text) const { x("xdotool type --delay 30 " + shellQuote(text)); }

std::string XTerminal::read(const std::string& name) const { return readFile(dir / name); }
bool XTerminal::has(const std::string& name) const { return std::filesystem::exists(dir / name); }
void XTerminal::put(const std::string& name, const std::string& bytes) const {
  writeFile(dir / (name + ".part"), bytes);
  // The rename stays within one directory, so the name appears with its full content in a single
  // step.
  std::filesystem::rename(dir / (name + ".part"), dir / name);
}

bool XTerminal::waitFor(const std::function<bool()>& check, std::chrono::seconds deadline) const {
  return waitUntil(check, deadline);
}
bool XTerminal::waitForFile(const std::string& name) const {
  return waitFor([&] { return has(name); });
}
bool XTerminal::waitForOutput(const std::string& text, int times) const {
  return waitFor([&] {
    const std::string out = read("out.log");
    int found = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa". The
    // whole log is searched on each try, so earlier output counts towards `times`.
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
    return found >= times;
  });
}
