#pragma once
// KARVENTO on the screen model, started again and again and driven by keys that a fuzzer or a
// random generator makes, on one temporary directory as drive C:. The store is checked before
// every key: every key wait can become permanent by ESC, so a broken store there is a fault.
// No GoogleTest here: the fuzz targets use it too.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "core/format.h"
#include "core/store.h"
#include "platform/disk.h"
#include "terminal/console.h"
#include "ui/app.h"

struct KeyedProgram {
  std::filesystem::path dir;
  std::int64_t memory;
  std::unique_ptr<App> app;

  explicit KeyedProgram(std::int64_t memoryBytes = 200'000) : memory(memoryBytes) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "karvento-keys-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp");
    dir = made;
    reset();
  }
  ~KeyedProgram() {
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  KeyedProgram(const KeyedProgram&) = delete;
  KeyedProgram& operator=(const KeyedProgram&) = delete;

  // A program as it starts: nothing in memory, C: current at its root.
  void reset() {
    if (app) closeAllFiles(app->disk);
    if (app) endPrintJob(app->disk);
    app = std::make_unique<App>();
    DiskSettings s;
    s.drives['C'] = dir.string();
    s.workingDirectory = dir.string();
    s.memory = memory;
    s.printer = (dir / "printer.prn").string();
    initDisk(app->disk, s);
  }

  // Empties drive C:, read-only files and directories the keys made included.
  void clearDirectory() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(entry.path(), ec);
  }

  void writeFile(const std::string& name, std::string_view bytes, bool readOnly = false) const {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (readOnly) ::chmod(path.c_str(), 0444);
  }

  // Database files on the drive that do not decode, and temporary files that a finished save
  // left behind: the program writes neither.
  std::vector<std::string> unsoundFiles() const {
    std::vector<std::string> bad;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      // The save's temporary name: ".karvento-" and six characters (a user may name a
      // database ".karvento-KUNDEN" too).
      if (name.size() == 16 && name.rfind(".karvento-", 0) == 0 && name.find('.', 1) == std::string::npos) {
        bad.push_back(name);
      }
      if (entry.path().extension() != ".kvt") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      Database db;
      if (decodeDatabase(bytes, 1'000'000'000, db) != ErrorCode::none) bad.push_back(name);
    }
    return bad;
  }

  // What the last run found wrong ("" when nothing), and after how many keys.
  std::string fault;
  std::int64_t keysGiven = 0;
  bool ended = false;  // Alt-X ended the run

  // Runs from start-up until `next` has no more keys or Alt-X ends the program; true when the
  // store was sound before every key and at the end. Exceptions other than the two ends of a
  // run pass through: nothing else may leave the program.
  bool run(const std::function<bool(Key&)>& next, const std::string& tail = "") {
    fault.clear();
    keysGiven = 0;
    ended = false;
    useScriptedKeys(app->console, [this, &next](Key& k) {
      if (!check()) return false;
      if (!next(k)) return false;
      ++keysGiven;
      return true;
    });
    try {
      runProgram(*app, tail);
    } catch (const KeysExhausted&) {
    } catch (const EndProgram&) {
      ended = true;
    }
    return check() && fault.empty();
  }

  // The store and the screen model as they must be at every key wait.
  bool check() {
    if (!fault.empty()) return false;
    const Database& db = app->db;
    const Screen& s = app->console.screen;
    if (!storeInvariantsHold(db)) {
      fault = "store invariants broken";
    } else if (db.lastLine > 0 && db.lineNames.size() != static_cast<std::size_t>(db.lastLine + 1)) {
      fault = "line names do not match the line count";
    } else if (s.row < 1 || s.row > screenRows || s.column < 1 || s.column > screenColumns + 1) {
      fault = "cursor off the screen";
    }
    return fault.empty();
  }
};

// Fuzz and soak inputs as keys: a byte is a character key; 0 followed by s is the extended key
// with scan code s (0, 0 is the character 0).
inline std::vector<Key> keysFromBytes(const std::uint8_t* data, std::size_t size, std::size_t limit) {
  std::vector<Key> out;
  for (std::size_t i = 0; i < size && out.size() < limit; ++i) {
    if (data[i] != 0 || i + 1 == size) {
      out.push_back(Key::character(data[i]));
    } else {
      ++i;
      out.push_back(data[i] == 0 ? Key::character(0) : Key::scan(data[i]));
    }
  }
  return out;
}

// The texts of two databases are the same: line names, every record, the password.
inline bool sameContents(const Database& a, const Database& b) {
  if (a.lastLine != b.lastLine || a.lastRecord != b.lastRecord || a.password != b.password) return false;
  if (a.lineNames != b.lineNames) return false;
  for (std::int64_t r = 0; r <= a.lastRecord; ++r) {
    for (std::int64_t l = 0; l <= a.lastLine; ++l) {
      if (recordText(a, l, r) != recordText(b, l, r)) return false;
    }
  }
  return true;
}

// Database files for the keys to find on drive C:: a plain one, a protected one (password
// "abc", read-only) and one from elsewhere with control bytes, overlong texts and records out
// of name order.
struct SampleFiles {
  std::string plain;
  std::string protectedFile;
  std::string foreign;

  SampleFiles() {
    plain = "\r\n2,2\r\nName\r\nOrt\r\nTelefon\r\nAnna\r\nBonn\r\n0228\r\nBerta\r\nKiel\r\n0431\r\n"
            "Carl\r\nUlm\r\n0731\r\n";
    Database db;
    allocateStore(db, 1'000'000, 1, 1);
    db.lineNames = {"Name", "Notiz"};
    setRecord(db, 0, {"Adam", "geheim"});
    setRecord(db, 1, {"Eva", "auch"});
    db.password = "abc";
    encodeDatabase(db, protectedFile);
    foreign = "\r\n2,3\r\n\x1b]0;Titel\x07\r\n\x1b[31mrot\r\n" + std::string(60, 'L') + "\r\n\t\x0e\x9b\r\n" +
              "Zorro\r\n\x1b[2J\r\n" + std::string(80, 'x') + "\r\n\x01\x02\x03\r\n" +
              "Anton\r\n\x1b[?1049l\r\n\r\n\x7f\r\n" + std::string(50, 'M') + "\r\n\xff\xfe\r\n\r\n\r\n\x1a";
  }

  void writeTo(const KeyedProgram& p) const {
    p.writeFile("KUNDEN.kvt", plain);
    p.writeFile("GEHEIM.kvt", protectedFile, true);
    p.writeFile("FREMD.kvt", foreign);
  }
};
