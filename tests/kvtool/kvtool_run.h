#pragma once
// Runs the built kvtool in a temporary directory, as a script would, and reads what it left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/format.h"
#include "core/store.h"
#include "files.h"
#include "scratch_drive.h"

struct KvtoolRun {
  int status = -1;
  std::string out;
  std::string err;
};

struct KvtoolDir {
  ScratchDirectory scratch{"kvtool-test"};
  const std::filesystem::path& dir = scratch.path;

  std::string path(const std::string& name) const { return (dir / name).string(); }
  void write(const std::string& name, const std::string& bytes) const { writeFile(dir / name, bytes); }
  std::string read(const std::string& name) const { return readFile(dir / name); }
  void writeDatabase(const std::string& name, const Database& db) const {
    std::string bytes;
    ASSERT_EQ(encodeDatabase(db, bytes), ErrorCode::none);
    write(name, bytes);
  }

  // A shell command line run in the directory; "kvtool" in it is the built command. Without a
  // controlling terminal (setsid), so that no password can be asked for.
  KvtoolRun shell(const std::string& command) const {
    const std::string script = "cd '" + dir.string() + "' && kvtool() { \"" KVTOOL_BINARY "\" \"$@\"; } && " +
                               command + " >.out 2>.err";
    KvtoolRun r;
    int raw = std::system(("setsid -w sh -c '" + quoted(script) + "' </dev/null").c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read(".out");
    r.err = read(".err");
    return r;
  }

  static std::string quoted(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
};

inline bool haveCommand(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}
