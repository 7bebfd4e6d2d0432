#pragma once
// Runs KARVENTO on the screen model with a script of keys, on a temporary directory as drive C:.
// A script must be used up: keys or checks still waiting when the TestProgram goes fail the
// test, so that a run that ends early cannot skip its checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "app/program.h"
#include "dots.h"
#include "files.h"
#include "platform/codepage.h"
#include "platform/disk.h"
#include "scratch_drive.h"
#include "terminal/console.h"
#include "test_database.h"
#include "ui/app.h"

struct TestProgram {
  using Step = std::variant<Key, std::function<void()>>;

  ScratchDirectory scratch{"karvento-test"};
  const std::filesystem::path& dir = scratch.path;
  Program program;
  App& app = program.app;
  std::deque<Step> script;
  bool ended = false;  // Alt-X ended the program

  explicit TestProgram(std::int64_t memory = 10'000'000) {
    initDisk(app.disk, scratchDriveSettings(dir, memory));
    useScriptedKeys(app.console, [this](Key& k) { return nextScripted(k); });
  }
  // Whatever ended the run (Alt-X, an exception, an operation called on its own returning),
  // what it left of the script shows here.
  ~TestProgram() {
    if (!::testing::Test::HasFatalFailure()) expectScriptUsedUp();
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
      runProgram(program, tail);
    } catch (const KeysExhausted&) {
    } catch (const EndProgram&) {
      ended = true;
    }
  }

  // Fails the test when keys or checks of the script were never reached, and drops them.
  void expectScriptUsedUp() {
    if (script.empty()) return;
    std::size_t checks = 0;
    for (const Step& step : script) checks += std::holds_alternative<std::function<void()>>(step) ? 1 : 0;
    ADD_FAILURE() << (ended ? "Alt-X ended the program" : "the program stopped reading keys") << " with "
                  << script.size() - checks << " keys and " << checks << " checks of the script unused";
    script.clear();
  }
  // What is left of the script, taken away: for a test that shows that keys stay unread.
  std::size_t takeUnread() {
    const std::size_t left = script.size();
    script.clear();
    return left;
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
  // The row without the blanks around its text: a message as it reads, wherever it is centred.
  std::string stripped(int r) const {
    const std::string s = trimmed(r);
    return s.substr(std::min(s.find_first_not_of(' '), s.size()));
  }
  const Cell& cell(int r, int column) const { return cellAt(app.console.screen, r, column); }

  std::filesystem::path file(const std::string& name) const { return dir / name; }
  void writeFile(const std::string& name, const std::string& bytes) const { ::writeFile(dir / name, bytes); }
  std::string readFile(const std::string& name) const { return ::readFile(dir / name); }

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
