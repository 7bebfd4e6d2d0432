#pragma once
// Runs a body in a child process that can have no thread beyond its own, as under a tight
// process limit or a container's pids.max.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// The body's exit status; 77 when no such limit can be set here (the caller skips), 3 when an
// exception escaped (it would end the program), 128 + the signal that ended the child.
template <typename F>
int withoutMoreThreads(F body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The limit does not bind root: the child runs as nobody.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(77);
    try {
      ::_exit(body());
    } catch (...) {
      ::_exit(3);
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
