#pragma once
// KARVENTO on the screen model, started again and again and driven by keys that a fuzzer or a
// random generator makes, on one temporary directory as drive C:. The store is checked before
// every key: every key wait can become permanent by ESC, so a broken store there is a fault.
// No GoogleTest here: the fuzz targets use it too.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/store.h"
#include "scratch_drive.h"
#include "terminal/console.h"
#include "ui/app.h"

struct Program;

struct KeyedProgram {
  ScratchDirectory scratch{"karvento-keys"};
  const std::filesystem::path& dir = scratch.path;
  std::int64_t memory;
  std::unique_ptr<Program> program;
  App* app = nullptr;  // the shell's part of program

  explicit KeyedProgram(std::int64_t memoryBytes = 200'000);
  ~KeyedProgram();
  KeyedProgram(const KeyedProgram&) = delete;
  KeyedProgram& operator=(const KeyedProgram&) = delete;

  // A program as it starts: nothing in memory, C: current at its root.
  void reset();

  // Empties drive C:, read-only files and directories the keys made included.
  void clearDirectory() const;

  void writeFile(const std::string& name, std::string_view bytes, bool readOnly = false) const;

  // Database files on the drive that do not decode, and temporary files that a finished save
  // left behind: the program writes neither.
  std::vector<std::string> unsoundFiles() const;

  // What the last run found wrong ("" when nothing), and after how many keys.
  std::string fault;
  std::int64_t keysGiven = 0;
  bool ended = false;      // Alt-X ended the run
  bool keysUsedUp = false;  // the run ended because `next` had no more keys

  // Runs from start-up until `next` has no more keys or Alt-X ends the program; true when the
  // store was sound before every key and at the end. Exceptions other than the two ends of a
  // run pass through: nothing else may leave the program.
  bool run(const std::function<bool(Key&)>& next, const std::string& tail = "");

  // The store and the screen model as they must be at every key wait.
  bool check();
  // Records of one name the database had when it was last loaded or saved.
  std::int64_t repeatedFromFiles = 0;
};

// Fuzz and soak inputs as keys: a byte is a character key; 0 followed by s is the extended key
// with scan code s (0, 0 is the character 0).
std::vector<Key> keysFromBytes(const std::uint8_t* data, std::size_t size, std::size_t limit);

// The texts of two databases are the same: line names, every record, the password.
bool sameContents(const Database& a, const Database& b);

// Database files for the keys to find on drive C:: a plain one, a protected one (password
// "abc", read-only) and one from elsewhere with control bytes, overlong texts, records out
// of name order and two records of one name.
struct SampleFiles {
  std::string plain;
  std::string protectedFile;
  std::string foreign;

  SampleFiles();
  void writeTo(const KeyedProgram& p) const;
};
