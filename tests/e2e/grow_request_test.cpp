// The request to grow a small window, as the built program sends it. Read on a terminal of our
// own rather than in tmux, which takes the request for itself and shows nothing of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "scratch_drive.h"

namespace {

constexpr const char* growRequest = "\033[8;25;80t";

// What the program wrote to a terminal of rows x columns, started with nothing but `env`, up to
// `until` (or a deadline of 10 s); then it is ended.
std::string outputOfStart(unsigned short rows, unsigned short columns, const std::vector<std::string>& env,
                          const std::string& until) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return "(no pseudo-terminal)";
  const std::string side = ::ptsname(terminal);
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  ::ioctl(terminal, TIOCSWINSZ, &size);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>("karvento"), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int tty = ::open(side.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) ::_exit(126);
    ::dup2(tty, STDIN_FILENO);
    ::dup2(tty, STDOUT_FILENO);
    ::dup2(tty, STDERR_FILENO);
    ::execve(KARVENTO_BINARY, argv, envp.data());
    ::_exit(127);
  }
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid > 0 && out.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{terminal, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char bytes[4096];
    const ssize_t n = ::read(terminal, bytes, sizeof bytes);
    if (n <= 0) break;
    out.append(bytes, static_cast<std::size_t>(n));
  }
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(terminal);
  return out;
}

}  // namespace

TEST(EndToEndGrowRequest, AnXtermTooSmallIsAskedToGrowOnceAndAMultiplexerNever) {
  ScratchDirectory dir("karvento-grow");
  const std::string home = dir.path.string();
  const std::vector<std::string> common = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "HOME=" + home,
                                           "KARVENTO_DRIVES=C=" + home, "KARVENTO_PRINTER=" + home + "/printer.prn",
                                           "XDG_STATE_HOME=" + home + "/state"};
  struct Case {
    const char* what;
    unsigned short rows;
    unsigned short columns;
    std::vector<std::string> env;
    const char* shown;  // what the program draws after its start
    bool asked;
  } cases[] = {
      {"xterm, too small", 20, 70, {"TERM=xterm-256color"}, "Jetzt: 70 x 20.", true},
      {"xterm inside tmux", 20, 70, {"TERM=xterm-256color", "TMUX=/tmp/tmux-0/default,1,0"}, "Jetzt: 70 x 20.", false},
      {"xterm inside screen", 24, 80, {"TERM=xterm", "STY=1.pts-0.host"}, "Jetzt: 80 x 24.", false},
      {"xterm large enough", 25, 80, {"TERM=xterm-256color"}, "Datenbanken anzeigen", false},
      {"not an xterm", 20, 70, {"TERM=vt100"}, "Jetzt: 70 x 20.", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = common;
    env.insert(env.end(), c.env.begin(), c.env.end());
    const std::string out = outputOfStart(c.rows, c.columns, env, c.shown);
    ASSERT_NE(out.find(c.shown), std::string::npos) << c.what << ": " << out;
    const std::size_t request = out.find(growRequest);
    EXPECT_EQ(request != std::string::npos, c.asked) << c.what;
    if (c.asked) {
      EXPECT_EQ(out.find(growRequest, request + 1), std::string::npos) << c.what << ": asked twice";
    }
  }
}
