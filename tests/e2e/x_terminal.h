#pragma once
// Real terminal emulators (xterm, urxvt, st) on an X server of their own (Xvfb), typed into
// with xdotool, for what tmux hides: xterm's Meta key, the modes a terminal keeps after a
// program, its character set. The emulator runs a bash script of the test's that writes what
// it finds into files of the test's directory; the test waits for those files. Everything
// started here is ended by its pid when the session goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "scratch_drive.h"
#include "tmux_session.h"

inline bool onPath(const std::string& program) {
  return std::system(("command -v " + shellQuote(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// A process of the test's, ended (SIGTERM, then SIGKILL) and reaped by stop().
struct ChildProcess {
  pid_t pid = -1;

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // `keep`: a descriptor the program is to inherit (all others are closed on exec).
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      for (int fd = 3; fd < 256; ++fd) {
        if (fd != keep) ::close(fd);
      }
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    return pid > 0;
  }

  bool ended() {
    if (pid <= 0) return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return true;
    }
    return false;
  }

  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

// The emulators the tests use, as Debian installs them, and how each is given its size and
// the command it runs.
struct Emulator {
  const char* name;
  const char* program;
  const char* sizeOption;
};
inline const Emulator xterm{"xterm", "xterm", "-geometry"};
inline const Emulator urxvt{"urxvt", "urxvt", "-geometry"};
inline const Emulator st{"st", "st", "-g"};

// The bash functions a terminal script can use; each writes its file whole (through a rename),
// so that the test never reads half of one.
//   mark NAME        an empty file
//   ask QUESTIONS FILE   the terminal's answers to the questions (printf escapes), up to its
//                    device attributes, which are asked last
//   key FILE         the bytes of the next key typed, in hex; FILE.wait is there while it waits
//   run ARGS...      the program (its pid into pid), its output into out.log, its exit status
//                    into status
//   waitfor FILE     until the test puts the file there
inline constexpr const char* terminalScriptFunctions = R"SH(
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

struct XTerminal {
  ScratchDirectory scratch{"karvento-x"};
  const std::filesystem::path& dir = scratch.path;
  ChildProcess server;
  ChildProcess emulator;
  std::string display;
  std::string window;

  XTerminal() = default;
  XTerminal(const XTerminal&) = delete;
  XTerminal& operator=(const XTerminal&) = delete;
  ~XTerminal() { stop(); }

  // "" when the tools are there, else what is missing, for the skip message.
  static std::string missingTools(const Emulator& e) {
    std::string missing;
    for (const char* tool : {"Xvfb", "xdotool", "script", "bash", e.program}) {
      if (!onPath(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    }
    return missing.empty() ? "" : "not installed: " + missing + " (Debian: xvfb xdotool xterm rxvt-unicode stterm)";
  }

  // An X server of its own: Xvfb picks a free display and names it on the pipe when it takes
  // clients.
  bool startServer() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const bool started = server.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                                       "1024x768x24"},
                                      {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")},
                                      fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(fds[0], &c, 1) != 1) break;
      number += c;
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return false;
    display = ":" + number.substr(0, number.find('\n'));
    return true;
  }

  std::string x(const std::string& command) const { return runCommand("DISPLAY=" + display + " " + command + " 2>&1"); }

  // The emulator at `size` ("80x25", or "" for its own) with `environment` added, running the
  // script `body` after the functions above; the program is $KARVENTO, with drive C: and the
  // printer in the directory. True once its window is there and has the keyboard.
  bool start(const Emulator& e, const std::string& size, const std::map<std::string, std::string>& environment,
             const std::string& body) {
    if (display.empty() && !startServer()) return false;
    const std::string d = dir.string();
    writeFile(dir / "run.sh", std::string("cd ") + shellQuote(d) + "\n" + terminalScriptFunctions +
                                  "KARVENTO=" + shellQuote(std::string("env KARVENTO_DRIVES=C=") + d +
                                                           " KARVENTO_PRINTER=" + d + "/printer.prn XDG_STATE_HOME=" +
                                                           d + "/state " + KARVENTO_BINARY) +
                                  "\n" + body + "\nmark finished\n");
    // A home without resource files: the emulator's own defaults, as Debian installs them.
    std::vector<std::string> env = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                                    "HOME=" + d, "DISPLAY=" + display, "SHELL=/bin/sh", "LANG=C.UTF-8"};
    for (const auto& setting : environment) {
      const std::string name = setting.first + "=";
      std::erase_if(env, [&](const std::string& s) { return s.starts_with(name); });
      env.push_back(name + setting.second);
    }
    std::vector<std::string> argv = {e.program};
    if (!size.empty()) argv.insert(argv.end(), {e.sizeOption, size});
    argv.insert(argv.end(), {"-e", "bash", (dir / "run.sh").string()});
    if (!emulator.start(argv, env)) return false;
    window = x("timeout 20 xdotool search --sync --onlyvisible --pid " + std::to_string(emulator.pid));
    window = window.substr(0, window.find('\n'));
    if (window.empty() || window.find_first_not_of("0123456789") != std::string::npos) return false;
    x("xdotool windowfocus --sync " + window);
    return true;
  }

  // The program first: `script` outlives the emulator's window while its child runs.
  void stop() {
    const std::string pid = read("pid");
    if (!pid.empty() && pid.find_first_not_of("0123456789\n") == std::string::npos) {
      const std::string id = pid.substr(0, pid.find('\n'));
      if (!processEnded(id)) ::kill(std::stoi(id), SIGKILL);
      waitFor([&] { return processEnded(id); }, std::chrono::seconds(5));
    }
    emulator.stop();
    server.stop();
  }

  // Keys as xdotool names them ("alt+x", "ctrl+c", "Escape", "Up"), and text typed as it is.
  void keys(const std::string& names) const { x("xdotool key --delay 30 " + names); }
  void type(const std::string& text) const { x("xdotool type --delay 30 " + shellQuote(text)); }

  std::string read(const std::string& name) const { return readFile(dir / name); }
  bool has(const std::string& name) const { return std::filesystem::exists(dir / name); }
  void put(const std::string& name, const std::string& bytes) const {
    writeFile(dir / (name + ".part"), bytes);
    std::filesystem::rename(dir / (name + ".part"), dir / name);
  }

  bool waitFor(const std::function<bool()>& check, std::chrono::seconds deadline = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return check();
  }
  bool waitForFile(const std::string& name) const {
    return waitFor([&] { return has(name); });
  }
  // Until the program's output holds `text` `times` times.
  bool waitForOutput(const std::string& text, int times = 1) const {
    return waitFor([&] {
      const std::string out = read("out.log");
      int found = 0;
      for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
      return found >= times;
    });
  }
};
