#pragma once
// Real terminal emulators (xterm, urxvt, st) on an X server of their own (Xvfb), typed into
// with xdotool, for what tmux hides: xterm's Meta key, the modes a terminal keeps after a
// program, its character set. The emulator runs a bash script of the test's that writes what
// it finds into files of the test's directory; the test waits for those files. Everything
// started here is ended by its pid when the terminal goes. No GoogleTest here.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "child_process.h"
#include "scratch_drive.h"

// The emulators the tests use, as Debian installs them, and how each is given its size and
// the command it runs.
struct Emulator {
  const char* name;
  const char* program;
  const char* sizeOption;
};
inline const Emulator xterm{"xterm", "xterm", "-geometry"};
inline const Emulator urxvt{"urxvt", "urxvt", "-geometry"};
inline const Emulator st{"st", "st", "-g"};

struct XTerminal {
  ScratchDirectory scratch{"karvento-x"};
  const std::filesystem::path& dir = scratch.path;
  ChildProcess server;
  ChildProcess emulator;
  std::string display;
  std::string window;

  XTerminal() = default;
  XTerminal(const XTerminal&) = delete;
  XTerminal& operator=(const XTerminal&) = delete;
  ~XTerminal() { stop(); }

  // "" when the tools are there, else what is missing, for the skip message.
  static std::string missingTools(const Emulator& e);

  // An X server of its own: Xvfb picks a free display and names it on the pipe when it takes
  // clients.
  bool startServer();

  // A command line run with the X server's display.
  std::string x(const std::string& command) const;

  // The emulator at `size` ("80x25", or "" for its own) with `environment` added, running the
  // bash script `body`; the program is $KARVENTO, with drive C: and the printer in the
  // directory. True once its window is there and has the keyboard. The script can use these
  // functions; each writes its file whole (through a rename), so that the test never reads
  // half of one:
  //   mark NAME        an empty file
  //   ask QUESTIONS FILE   the terminal's answers to the questions (printf escapes), up to its
  //                    device attributes, which are asked last
  //   key FILE         the bytes of the next key typed, in hex; FILE.wait is there while it waits
  //   run ARGS...      the program (its pid into pid), its output into out.log, its exit status
  //                    into status
  //   waitfor FILE     until the test puts the file there
  bool start(const Emulator& e, const std::string& size, const std::map<std::string, std::string>& environment,
             const std::string& body);

  // The program first: `script` outlives the emulator's window while its child runs.
  void stop();

  // Keys as xdotool names them ("alt+x", "ctrl+c", "Escape", "Up"), and text typed as it is.
  void keys(const std::string& names) const;
  void type(const std::string& text) const;

  std::string read(const std::string& name) const;
  bool has(const std::string& name) const;
  // A file for the script's waitfor, put there whole.
  void put(const std::string& name, const std::string& bytes) const;

  bool waitFor(const std::function<bool()>& check, std::chrono::seconds deadline = std::chrono::seconds(20)) const;
  bool waitForFile(const std::string& name) const;
  // Until the program's output holds `text` `times` times.
  bool waitForOutput(const std::string& text, int times = 1) const;
};
