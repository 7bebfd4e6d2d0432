#pragma once
// Runs KARVENTO on the screen model with a script of keys, on a temporary directory as drive C:.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <variant>

#include "app/program.h"
#include "platform/codepage.h"
#include "platform/disk.h"
#include "terminal/console.h"
#include "ui/app.h"

struct TestProgram {
  using Step = std::variant<Key, std::function<void()>>;

  std::filesystem::path dir;
  App app;
  std::deque<Step> script;
  bool ended = false;  // Alt-X ended the program

  explicit TestProgram(std::int64_t memory = 10'000'000) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "karvento-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp");
    dir = made;
    DiskSettings s;
    s.drives['C'] = dir.string();
    s.workingDirectory = dir.string();
    s.memory = memory;
    s.printer = (dir / "printer.prn").string();
    initDisk(app.disk, s);
    useScriptedKeys(app.console, [this](Key& k) { return nextScripted(k); });
  }
  ~TestProgram() {
    std::error_code ec;
    // Read-only files are fine to remove: the directory is writable.
    std::filesystem::remove_all(dir, ec);
  }
  TestProgram(const TestProgram&) = delete;
  TestProgram& operator=(const TestProgram&) = delete;

  // Keys: text typed (UTF-8 in the test, code page 437 on the way in), single keys, extended keys.
  TestProgram& type(std::string_view utf8) {
    for (char c : cp437(utf8)) script.emplace_back(Key::character(static_cast<std::uint8_t>(c)));
    return *this;
  }
  TestProgram& key(std::uint8_t code) {
    script.emplace_back(Key::character(code));
    return *this;
  }
  TestProgram& ext(std::uint8_t scan) {
    script.emplace_back(Key::scan(scan));
    return *this;
  }
  TestProgram& enter() { return key(keys::enter); }
  TestProgram& esc() { return key(keys::escape); }
  TestProgram& altX() { return ext(keys::altX); }
  // Runs a check at this point of the script, with the screen as the keys so far left it.
  TestProgram& then(std::function<void()> check) {
    script.emplace_back(std::move(check));
    return *this;
  }

  // Runs from start-up until the keys run out or Alt-X ends the program.
  void run(const std::string& tail = "") {
    try {
      runProgram(app, tail);
    } catch (const KeysExhausted&) {
    } catch (const EndProgram&) {
      ended = true;
    }
  }

  // A screen row as UTF-8 (80 characters), and a piece of it.
  std::string row(int r) const { return utf8FromCp437(screenRow(app.console.screen, r)); }
  std::string text(int r, int column, std::size_t length) const {
    return utf8FromCp437(screenRow(app.console.screen, r).substr(static_cast<std::size_t>(column - 1), length));
  }
  // The row with trailing blanks removed.
  std::string trimmed(int r) const {
    std::string s = screenRow(app.console.screen, r);
    s.erase(s.find_last_not_of(' ') + 1);
    return utf8FromCp437(s);
  }
  const Cell& cell(int r, int column) const { return cellAt(app.console.screen, r, column); }

  std::filesystem::path file(const std::string& name) const { return dir / name; }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  bool nextScripted(Key& k) {
    while (!script.empty()) {
      Step step = std::move(script.front());
      script.pop_front();
      if (auto* check = std::get_if<std::function<void()>>(&step)) {
        (*check)();
        continue;
      }
      k = std::get<Key>(step);
      return true;
    }
    return false;
  }
};
