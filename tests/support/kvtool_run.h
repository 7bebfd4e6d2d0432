#pragma once
// Runs the built kvtool in a temporary directory, as a script would, and reads what it left.
// No GoogleTest here.
#include <filesystem>
#include <string>

#include "core/store.h"
#include "scratch_drive.h"

struct KvtoolRun {
  int status = -1;
  std::string out;
  std::string err;
};

struct KvtoolDir {
  ScratchDirectory scratch{"kvtool-test"};
  const std::filesystem::path& dir = scratch.path;

  std::string path(const std::string& name) const;
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  // The database's file under the name; throws when the file cannot hold it.
  void writeDatabase(const std::string& name, const Database& db) const;

  // A shell command line run in the directory; "kvtool" in it is the built command. Without a
  // controlling terminal (setsid), so that no password can be asked for.
  KvtoolRun shell(const std::string& command) const;
};
