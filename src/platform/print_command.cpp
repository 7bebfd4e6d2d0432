/*
 * Runs a shell command as a child process fed through a pipe, and watches for its end without
 * blocking the program. The pipe is opened first and handed to the spawn, which keeps only the
 * write end here; the pid it yields is then polled, awaited with a deadline, or ended by
 * signalling its group. Whichever call sees the end also reaps the child, so the caller must drop
 * the pid afterwards.
 */
#include "platform/print_command.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/deadline.h"

extern char** environ;

bool openCommandPipe(CommandPipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.output = fds[0];
  pipe.input = fds[1];
  // Only our end waits no longer than we say; the command reads as commands do.
  if (::fcntl(pipe.input, F_SETFL, O_NONBLOCK) != 0) {
    ::close(pipe.input);
    ::close(pipe.output);
    pipe = CommandPipe{};
    return false;
  }
  return true;
}

bool spawnCommand(const std::string& command, CommandPipe& pipe, int standardError, int& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // dup2 clears close-on-exec on the copy, so standard input survives the exec while both original
  // pipe ends close in the command.
  posix_spawn_file_actions_adddup2(&actions, pipe.output, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Group 0 makes the child's pid its group id, which the kill(-pid) in endCommand relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  std::string sh = "sh", dashC = "-c", cmd = command;
  char* argv[] = {sh.data(), dashC.data(), cmd.data(), nullptr};
  pid_t spawned = -1;
  const int rc = ::posix_spawn(&spawned, "/bin/sh", &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe.output);
  // With no read end left here, writing to a command that has gone gives EPIPE.
  pipe.output = -1;
  if (rc != 0) {
    ::close(pipe.input);
    pipe.input = -1;
    return false;
  }
  pid = spawned;
  return true;
}

bool commandEnded(int pid, int& status) {
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // ECHILD means no such child is left to wait for: it counts as ended, with no exit status
  // delivered.
  return r == pid || (r < 0 && errno == ECHILD);
}

bool awaitCommandEnd(int pid, std::int64_t timeoutMs, int& status) {
  Deadline deadline(timeoutMs);
  while (!commandEnded(pid, status)) {
    int wait = deadline.slice();
    if (wait == 0) return false;
    ::poll(nullptr, 0, std::min(wait, 5));  // most commands end at once
  }
  return true;
}

void endCommand(int pid) {
  int status = 0;
  if (commandEnded(pid, status)) return;
  ::kill(-pid, SIGTERM);
  // Up to 30 waits of 10 ms, about 300 ms to finish after SIGTERM.
  for (int i = 0; i < 30; ++i) {
    ::poll(nullptr, 0, 10);
    if (commandEnded(pid, status)) return;
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool commandFailed(int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }
