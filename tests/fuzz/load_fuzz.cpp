// Loading a database file made of arbitrary bytes. The first byte picks the way in:
//   0  decoding alone, as the load does it without asking for the password;
//   1  the program started with the file's name, the password prompt answered rightly;
//   2  the same with a wrong password, then "Wiederholen" and ESC;
//   3  the load through the menu and the file dialog, answered rightly.
// What loads must also save: its bytes decode to the same database again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "core/file_load.h"
#include "core/file_reader.h"
#include "core/file_writer.h"
#include "keyed_program.h"

namespace {

constexpr std::int64_t memory = 4'000'000;

void require(bool ok) {
  if (!ok) std::abort();
}

// Saving what was loaded gives a file that loads as the same database.
void requireRoundTrip(const Database& db) {
  std::string bytes;
  if (encodeDatabase(db, bytes) != ErrorCode::none) return;  // a text the file cannot hold
  Database again;
  require(decodeDatabase(bytes, memory * 4, again) == ErrorCode::none);
  require(sameContents(db, again));
}

// Only what a field takes (32..254): a stored ESC or Enter typed blindly would leave the prompt.
void typeText(std::deque<Key>& keys, std::string_view text) {
  for (char c : text) {
    auto code = static_cast<std::uint8_t>(c);
    if (code >= 32 && code <= 254) keys.push_back(Key::character(code));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static KeyedProgram program(memory);
  if (size == 0) return 0;
  const int mode = data[0] & 3;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

  Database decoded;
  const ErrorCode result = decodeDatabase(file, memory, decoded);
  if (result == ErrorCode::none) {
    require(storeInvariantsHold(decoded));
    requireRoundTrip(decoded);
  }
  if (mode == 0) return 0;

  FileReader reader;
  reader.bytes = file;
  const bool hasPassword = readPassword(reader) == ErrorCode::none && !reader.password.empty();
  std::deque<Key> keys;
  if (mode == 3) {
    keys.push_back(Key::character('6'));
    typeText(keys, "F");
    keys.push_back(Key::character(keys::enter));
  }
  if (hasPassword) {
    typeText(keys, mode == 2 ? "falsch" : reader.password);
    keys.push_back(Key::character(keys::enter));
    if (mode == 2) keys.push_back(Key::character('2'));
  }
  // The keys that follow the load: leave whatever screen it ended on, then show the first
  // record of the first line (or, with no records, start an entry and leave it).
  const std::size_t loadKeys = keys.size();
  keys.push_back(Key::character(keys::escape));
  typeText(keys, "21\r");
  keys.push_back(Key::character(keys::escape));

  program.clearDirectory();
  program.reset();
  program.writeFile("F.kvt", file);
  std::size_t given = 0;
  bool compared = false;
  const bool sound = program.run([&](Key& k) {
    if (given == loadKeys) {
      // The load is over: the program holds exactly what decoding gives, or nothing.
      const Database& db = program.app->db;
      if (db.lastLine > 0) {
        require(result == ErrorCode::none && sameContents(db, decoded));
        require(mode != 2 || !hasPassword || reader.password == "falsch");
        requireRoundTrip(db);
      }
      compared = true;
    }
    if (keys.empty()) return false;
    k = keys.front();
    keys.pop_front();
    ++given;
    return true;
  }, mode == 3 ? "" : "F");
  if (!sound) {
    std::fprintf(stderr, "KARVENTO: %s after %lld keys\n", program.fault.c_str(),
                 static_cast<long long>(program.keysGiven));
    std::abort();
  }
  // Every key was asked for: nothing ended the program early.
  require(compared && program.keysUsedUp);
  return 0;
}
