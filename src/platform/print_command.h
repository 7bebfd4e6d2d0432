#pragma once
// The process of a "|command" printer: the command runs under /bin/sh with the job on its
// standard input, in a process group of its own, so that ending it ends whatever it started.
// The terminal belongs to the screen: its standard output goes to /dev/null (lp, for one,
// reports its request id there), its standard error where the caller says (the printer log).
// SIGPIPE and SIGXFSZ, ignored by this program, are set back to their defaults for it.
#include <cstdint>
#include <string>

// The pipe of a command's job: `input` is the program's end, which waits no longer than the
// printer's time-out says; `output` becomes the command's standard input.
struct CommandPipe {
  int input = -1;
  int output = -1;
};

// false when no pipe can be made.
bool openCommandPipe(CommandPipe& pipe);
// Starts the command on the pipe; its end, `output`, is closed here either way, and `input`
// too when the command cannot start (false). pid gets the command's process.
bool spawnCommand(const std::string& command, CommandPipe& pipe, int standardError, int& pid);

// Whether the command has ended; its exit status in status. Never waits.
bool commandEnded(int pid, int& status);
// Waits for the command to end, at most timeoutMs and not past a stop request: false when it
// has not ended by then.
bool awaitCommandEnd(int pid, std::int64_t timeoutMs, int& status);
// Ends a command and everything it started (its process group), and reaps it: asked first,
// then killed.
void endCommand(int pid);
// Not an exit with status 0: the command's own failure, or a signal that ended it.
bool commandFailed(int status);
