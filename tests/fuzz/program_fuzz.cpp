// The whole program on the screen model, driven by arbitrary keys. The first byte picks the
// start (no database, or one of the files named on the command line) and the printer (a file,
// a command that reads, one that stops reading, a FIFO nobody reads); then a byte is a
// character key, 0 followed by s the extended key with scan code s. Each input starts a fresh
// program on an emptied drive C: holding a plain, a protected and a hostile database file, and
// starts it again after every Alt-X until the keys are used up.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "keyed_program.h"

namespace {

// Enough for a database created, filled, saved, searched and printed; bounded so that no input
// runs long.
constexpr std::size_t keysPerInput = 3000;

// The printers a run may meet, with a short time-out so that a silent one costs little.
void choosePrinter(KeyedProgram& program, int which) {
  DiskSettings& s = program.app->disk.settings;
  s.printerTimeoutMs = 20;
  const std::string dir = program.dir.string();
  switch (which) {
    case 1: s.printer = "|cat >> '" + dir + "/pipe.prn'"; break;
    case 2: s.printer = "|head -c 100 > /dev/null"; break;
    case 3:
      s.printer = dir + "/lpt";
      ::mkfifo(s.printer.c_str(), 0600);
      break;
    default: break;  // the printer file of the scratch drive
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static KeyedProgram program(200'000);
  static const SampleFiles samples;
  static const char* const starts[4] = {"", "KUNDEN", "FREMD", "GEHEIM"};
  if (size == 0) return 0;
  const char* start = starts[data[0] & 3];
  const std::vector<Key> keys = keysFromBytes(data + 1, size - 1, keysPerInput);
  program.clearDirectory();
  program.reset();
  samples.writeTo(program);
  // Alt-X ends a run, not the input: the keys after it go to the program started again on
  // the same drive, which finds what the earlier run saved.
  std::size_t next = 0;
  for (bool first = true;; first = false) {
    if (!first) program.reset();
    choosePrinter(program, (data[0] >> 2) & 3);
    const bool sound = program.run([&](Key& k) {
      if (next == keys.size()) return false;
      k = keys[next++];
      return true;
    }, first ? start : "");
    if (!sound) {
      std::fprintf(stderr, "KARVENTO: %s after %zu keys\n", program.fault.c_str(), next);
      std::abort();
    }
    if (!program.ended || next == keys.size()) break;
  }
  // Whatever the keys saved can be loaded again.
  for (const std::string& name : program.unsoundFiles()) {
    std::fprintf(stderr, "KARVENTO: %s does not load\n", name.c_str());
    std::abort();
  }
  return 0;
}
