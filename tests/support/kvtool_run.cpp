/*
 * Runs a shell line in the temporary directory and collects its exit status, output and messages.
 * Both streams go through the files .out and .err there, which the next run overwrites.
 */
#include "kvtool_run.h"

#include <sys/wait.h>

#include <cstdlib>

#include "files.h"
#include "shell_commands.h"
#include "test_database.h"

std::string KvtoolDir::path(const std::string& name) const { return (dir / name).string(); }
void KvtoolDir::write(const std::string& name, const std::string& bytes) const { writeFile(dir / name, bytes); }
std::string KvtoolDir::read(const std::string& name) const { return readFile(dir / name); }
void KvtoolDir::writeDatabase(const std::string& name, const Database& db) const { write(name, databaseFile(db)); }

// The redirections bind to the last command of the line: of "kvtool a; kvtool b" only the second
// one's output is collected, unless braces group them.
KvtoolRun KvtoolDir::shell(const std::string& command) const {
  // The messages are English, whatever language the one who runs the tests speaks.
  const std::string script = "unset LANGUAGE LC_MESSAGES; export LC_ALL=C.UTF-8; cd " + shellQuote(dir.string()) +
                             " && kvtool() { \"" KVTOOL_BINARY "\" \"$@\"; } && " + command + " >.out 2>.err";
  KvtoolRun r;
  int raw = std::system(("setsid -w sh -c " + shellQuote(script) + " </dev/null").c_str());
  // -1 also stands for a shell that a signal ended.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read(".out");
  r.err = read(".err");
  return r;
}
