/*
 * Drives a terminal by running one tmux command line after another through the shell. start builds
 * the program's environment and command and hands them to startShell, which opens a new server on
 * a new socket. Keys, resizes and screen captures then go through tmux(), which addresses that
 * socket, so a session must be started before they are of use. The waiting methods capture the
 * screen afresh on every try.
 */
#include "tmux_session.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "files.h"
#include "shell_commands.h"
#include "wait_until.h"

void TmuxSession::start(const std::string& args, const std::map<std::string, std::string>& env, int width,
                        int height) {
  stop();
  // The printer log goes with the session too, never into the home of whoever runs the tests.
  std::string envs = "LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color KARVENTO_DRIVES=" +
                     shellQuote("C=" + dir.string()) + " KARVENTO_PRINTER=" + shellQuote((dir / "printer.prn").string()) +
                     " XDG_STATE_HOME=" + shellQuote((sockets.path / "state").string());
  // Added after the defaults, so a caller's value wins: env applies its assignments from left to
  // right. Only the value is quoted, so the name must be a plain variable name.
  for (const auto& [k, v] : env) envs += " " + k + "=" + shellQuote(v);
  // runAs stands after the env settings, so the command it names gets that environment too.
  const std::string program = (runAs.empty() ? "" : runAs + " ") + KARVENTO_BINARY;
  startShell("env " + envs + " " + program + (args.empty() ? "" : " " + args), width, height);
}

void TmuxSession::startShell(const std::string& command, int width, int height) {
  // Does nothing when start has just stopped the session, but is needed when startShell is called
  // directly.
  stop();
  // Messages in English, as the tests compare them, whatever language the one who runs them speaks.
  std::string inner = "unset LANGUAGE LC_MESSAGES; export LC_ALL=C.UTF-8; cd " + shellQuote(dir.string()) + " && " +
                      command + "; echo KARVENTO-ENDE $?; sleep 600";
  // A socket of its own for every start: tmux returns from kill-server while the old server
  // still exits, and a session started on its socket meanwhile would die with it.
  socket = (sockets.path / std::to_string(++starts)).string();
  // Quoted twice because two shells unpack it: the one behind runCommand takes off the outer
  // quotes, the one tmux starts takes off the inner, and sh -c gets the line whole. The sleep at
  // its end keeps the pane open for reading.
  tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
       shellQuote("sh -c " + shellQuote(inner)));
  tmux("set-option -g status off");
  started = true;
}

void TmuxSession::stop() {
  if (!started) return;
  tmux("kill-server");
  std::error_code ec;
  // The error code form does not throw when the socket is already gone, which matters because the
  // destructor calls stop.
  std::filesystem::remove(socket, ec);
  started = false;
}

std::string TmuxSession::tmux(const std::string& args) const {
  // An empty configuration file keeps the user's own tmux settings out. Error messages are merged
  // into the result, so a failed command returns its message as text.
  return runCommand(std::string(TMUX_BINARY) + " -S " + shellQuote(socket) + " -f /dev/null " + args + " 2>&1");
}

// Left unquoted so that one call can send several keys, as in "Home Enter". type() sends with -l
// instead, where "Enter" is five letters.
void TmuxSession::keys(const std::string& names) const { tmux("send-keys -t 0 " + names); }
void TmuxSession::type(const std::string& text) const { tmux("send-keys -t 0 -l " + shellQuote(text)); }

void TmuxSession::escape() const {
  keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

void TmuxSession::resize(int width, int height) const {
  tmux("resize-window -t 0 -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::string TmuxSession::screen() const { return tmux("capture-pane -p -t 0"); }
std::string TmuxSession::colours() const { return tmux("capture-pane -p -e -t 0"); }

std::vector<std::string> TmuxSession::rows() const {
  std::vector<std::string> out;
  std::istringstream in(screen());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A row outside the capture gives "", so a wait on it simply tries again.
std::string TmuxSession::row(int r) const {
  auto all = rows();
  return r >= 1 && static_cast<std::size_t>(r) <= all.size() ? all[static_cast<std::size_t>(r - 1)] : "";
}

std::string TmuxSession::display(const std::string& format) const {
  // tmux ends its answer with a newline, which must go before the value is put into another
  // command line.
  std::string s = tmux("display-message -p -t 0 " + shellQuote(format));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Asks the pane's terminal device from outside. Whole words are compared, so that "-echonl" does
// not count; if stty fails there are no words and the answer is false.
bool TmuxSession::echoIsOff() const {
  std::istringstream modes(runCommand("stty -a -F " + shellQuote(display("#{pane_tty}")) + " 2>/dev/null"));
  for (std::string word; modes >> word;) {
    if (word == "-echo" || word == "-echo;") return true;
  }
  return false;
}

bool TmuxSession::waitFor(const std::function<bool()>& check, std::chrono::milliseconds deadline) const {
  return waitUntil(check, deadline);
}
bool TmuxSession::waitForText(const std::string& text, std::chrono::milliseconds deadline) const {
  return waitFor([&] { return screen().find(text) != std::string::npos; }, deadline);
}
bool TmuxSession::waitForRow(int r, const std::string& text, std::chrono::milliseconds deadline) const {
  return waitFor([&] { return row(r).find(text) != std::string::npos; }, deadline);
}

// The leading :: reaches the free functions, which the members of the same name hide here.
void TmuxSession::writeFile(const std::string& name, const std::string& bytes) const { ::writeFile(dir / name, bytes); }
std::string TmuxSession::readFile(const std::string& name) const { return ::readFile(dir / name); }

std::string programPid(const TmuxSession& s) {
  // Looks only at direct children of the pane's process, and -x wants the exact name; no match
  // leaves "".
  std::string pid = runCommand("pgrep -P " + s.display("#{pane_pid}") + " -x karvento");
  pid.erase(std::remove(pid.begin(), pid.end(), '\n'), pid.end());
  return pid;
}
