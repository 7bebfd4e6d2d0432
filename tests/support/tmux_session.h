#pragma once
// The built program, or any command line, in a real terminal (tmux, 80 x 25 unless asked
// otherwise), read back as a person would see it. The tmux server is the session's own and
// goes with it, also when a test fails half way. No GoogleTest here.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scratch_drive.h"

struct TmuxSession {
  ScratchDirectory scratch{"karvento-e2e"};
  const std::filesystem::path& dir = scratch.path;  // the working directory, and the program's drive C:
  // Put before the program on its command line: "setpriv ..." runs it as another user.
  std::string runAs;

  TmuxSession() = default;
  ~TmuxSession() { stop(); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts `karvento ARGS` in the directory, drive C: being the directory itself and the
  // printer its file printer.prn. After the program ends the pane stays and shows
  // "KARVENTO-ENDE <status>". A session still running is stopped first.
  void start(const std::string& args = "", const std::map<std::string, std::string>& env = {}, int width = 80,
             int height = 25);
  // Starts a shell command line in the directory, in a terminal of the size given; the pane
  // shows "KARVENTO-ENDE <status>" after it and stays.
  void startShell(const std::string& command, int width = 80, int height = 25);
  // Ends the server and removes its socket, which tmux leaves behind.
  void stop();

  // A tmux command on the session's server; what it printed.
  std::string tmux(const std::string& args) const;
  // Keys as tmux names them ("Enter", "Escape", "M-x", "Home", "C-c") or literal text.
  void keys(const std::string& names) const;
  void type(const std::string& text) const;
  // ESC alone, then a pause: the terminal sends ESC as one byte, and only time tells it from
  // the start of an Alt key, so the next key must not follow at once.
  void escape() const;
  // The terminal made another size, as a person drags its window.
  void resize(int width, int height) const;

  std::string screen() const;
  // The screen with its colours, as the SGR codes the terminal got.
  std::string colours() const;
  std::vector<std::string> rows() const;
  // A screen row, 1-based, as UTF-8 without trailing blanks.
  std::string row(int r) const;
  // A tmux format ("#{cursor_x}") of the pane, filled in.
  std::string display(const std::string& format) const;
  // True when the pane's terminal is set not to echo what is typed, as for a password.
  bool echoIsOff() const;

  // Waits until the check passes (or the screen holds the text), at most the deadline.
  bool waitFor(const std::function<bool()>& check, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  bool waitForText(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  bool waitForRow(int r, const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  void writeFile(const std::string& name, const std::string& bytes) const;
  std::string readFile(const std::string& name) const;

 private:
  // The servers' sockets, apart from drive C: so that no listing shows them.
  ScratchDirectory sockets{"karvento-tmux"};
  std::string socket;
  int starts = 0;
  bool started = false;
};

// The process id of the program running in the session's pane ("" when it has ended).
std::string programPid(const TmuxSession& s);
