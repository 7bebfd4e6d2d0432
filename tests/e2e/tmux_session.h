#pragma once
// Runs the built program in a real terminal (tmux, 80 x 25) and reads what a person would see.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "scratch_drive.h"

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a command line and returns what it printed.
inline std::string runCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct TmuxSession {
  ScratchDirectory scratch{"karvento-e2e"};
  const std::filesystem::path& dir = scratch.path;  // the program's working directory and drive C:
  // The servers' sockets, apart from drive C: so that no listing shows them; they go with the
  // session, also when a test fails half way.
  ScratchDirectory sockets{"karvento-tmux"};
  std::string socket;
  int starts = 0;
  bool started = false;
  // Put before the program on its command line: "setpriv ..." runs it as another user.
  std::string runAs;

  TmuxSession() = default;
  ~TmuxSession() { stop(); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  std::string tmux(const std::string& args) const {
    return runCommand(std::string(TMUX_BINARY) + " -S " + shellQuote(socket) + " -f /dev/null " + args + " 2>&1");
  }

  // Starts `karvento ARGS` in the directory, drive C: being the directory itself. After the
  // program ends the pane stays and shows "KARVENTO-ENDE <status>". A session still running
  // is stopped first.
  void start(const std::string& args = "", const std::map<std::string, std::string>& env = {}, int width = 80,
             int height = 25) {
    stop();
    // The printer log goes with the session too, never into the home of whoever runs the tests.
    std::string envs = "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color KARVENTO_DRIVES=" +
                       shellQuote("C=" + dir.string()) + " KARVENTO_PRINTER=" + shellQuote((dir / "printer.prn").string()) +
                       " XDG_STATE_HOME=" + shellQuote((sockets.path / "state").string());
    for (const auto& [k, v] : env) envs += " " + k + "=" + shellQuote(v);
    const std::string program = (runAs.empty() ? "" : runAs + " ") + KARVENTO_BINARY;
    startShell("env " + envs + " " + program + (args.empty() ? "" : " " + args), width, height);
  }
  // Starts a shell command line in the directory, in a terminal of the size given; the pane
  // shows "KARVENTO-ENDE <status>" after it and stays.
  void startShell(const std::string& command, int width = 80, int height = 25) {
    stop();
    std::string inner = "cd " + shellQuote(dir.string()) + " && " + command + "; echo KARVENTO-ENDE $?; sleep 600";
    // A socket of its own for every start: tmux returns from kill-server while the old server
    // still exits, and a session started on its socket meanwhile would die with it.
    socket = (sockets.path / std::to_string(++starts)).string();
    tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
         shellQuote("sh -c " + shellQuote(inner)));
    tmux("set-option -g status off");
    started = true;
  }
  // Ends the server and removes its socket, which tmux leaves behind.
  void stop() {
    if (!started) return;
    tmux("kill-server");
    std::error_code ec;
    std::filesystem::remove(socket, ec);
    started = false;
  }

  // Keys as tmux names them ("Enter", "Escape", "M-x", "Home") or literal text (-l).
  void keys(const std::string& names) const { tmux("send-keys -t 0 " + names); }
  void type(const std::string& text) const { tmux("send-keys -t 0 -l " + shellQuote(text)); }

  // ESC alone: the terminal sends it as one byte, and only a pause tells it from the start of
  // an Alt key, so the next key must not follow at once.
  void escape() const {
    keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }

  std::string screen() const { return tmux("capture-pane -p -t 0"); }
  std::string colours() const { return tmux("capture-pane -p -e -t 0"); }
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    std::istringstream in(screen());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // A screen row, 1-based, as UTF-8 without trailing blanks.
  std::string row(int r) const {
    auto all = rows();
    return r >= 1 && static_cast<std::size_t>(r) <= all.size() ? all[static_cast<std::size_t>(r - 1)] : "";
  }
  std::string display(const std::string& format) const {
    std::string s = tmux("display-message -p -t 0 " + shellQuote(format));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  // Waits until the screen holds the text (or the check passes), at most the deadline.
  bool waitFor(const std::function<bool()>& check, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return check();
  }
  bool waitForText(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
    return waitFor([&] { return screen().find(text) != std::string::npos; }, deadline);
  }
  bool waitForRow(int r, const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
    return waitFor([&] { return row(r).find(text) != std::string::npos; }, deadline);
  }

  void writeFile(const std::string& name, const std::string& bytes) const { ::writeFile(dir / name, bytes); }
  std::string readFile(const std::string& name) const { return ::readFile(dir / name); }
};

// The process id of the program running in the session's pane ("" when it has ended).
inline std::string programPid(const TmuxSession& s) {
  std::string pid = runCommand("pgrep -P " + s.display("#{pane_pid}") + " -x karvento");
  pid.erase(std::remove(pid.begin(), pid.end(), '\n'), pid.end());
  return pid;
}

// Gone, or a zombie nobody reaps (a container without an init that waits). A killed process's
// first thread turns zombie before the others have left, and they still hold its files and
// locks (the journal's thread may be inside a sync): ended is when no thread but that one stays.
inline bool processEnded(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z') return false;
  std::error_code error;
  std::size_t threads = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + pid + "/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++threads;
  }
  return threads <= 1;
}
