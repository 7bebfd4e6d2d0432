/*
 * Starts a child in its own session, polls for its end and stops it, with pid as the shared state:
 * above zero means a child not yet reaped.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "wait_until.h"

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep) {
  // Both pointer arrays are built before the fork and borrow the callers' strings, so the child
  // allocates nothing before exec.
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
  // True means only that the fork worked; a failed exec shows up later as an ended child.
  return pid > 0;
}

bool ChildProcess::ended() {
  if (pid <= 0) return true;
  if (::waitpid(pid, nullptr, WNOHANG) == pid) {
    // Once reaped, the number may go to another process, so stop() must not signal it.
    pid = -1;
    return true;
  }
  return false;
}

void ChildProcess::stop() {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  waitUntil([&] { return ended(); }, std::chrono::seconds(5), std::chrono::milliseconds(10));
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
}

bool processEnded(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name may itself contain parentheses: in "7 (a) b) Z" the last one is at 7, the state at 9.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z') return false;
  std::error_code error;
  // A main thread that has exited shows Z while other threads still run.
  std::size_t threads = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + pid + "/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++threads;
  }
  return threads <= 1;
}
