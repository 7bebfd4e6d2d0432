/*
 * Drives a whole program with generated keys and looks for broken state between them. run()
 * installs a key source that calls check() before it asks for the next key, so the first fault
 * stops the run and stays in `fault` until the next run clears it. reset() gives a new program on
 * the same directory, whose files stay, and unsoundFiles() judges what lies there afterwards. The
 * sample files give the keys something to load.
 */
#include "keyed_program.h"

#include "app/program.h"
#include "files.h"
#include "core/file_load.h"
#include "core/file_writer.h"
#include "platform/disk.h"
#include "test_database.h"

KeyedProgram::KeyedProgram(std::int64_t memoryBytes) : memory(memoryBytes) { reset(); }

// This is the unique_ptr's reset, not the one below. It stands here because Program is only
// declared in the header and has to be complete to be deleted.
KeyedProgram::~KeyedProgram() { program.reset(); }

void KeyedProgram::reset() {
  // The old print job is ended with the old program's settings, so before `app` and `program` are
  // replaced.
  if (program) endPrintJob(program->print.job, app->disk.settings);
  program = std::make_unique<Program>();
  app = &program->app;
  repeatedFromFiles = 0;
  initDisk(app->disk, scratchDriveSettings(dir, memory));
}

void KeyedProgram::clearDirectory() const { ::clearDirectory(dir); }

void KeyedProgram::writeFile(const std::string& name, std::string_view bytes, bool readOnly) const {
  ::writeFile(dir / name, bytes);
  if (readOnly) makeReadOnly(dir / name);
}

std::vector<std::string> KeyedProgram::unsoundFiles() const {
  std::vector<std::string> bad;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    // The save's temporary name: ".karvento-" and six characters (a user may name a
    // database ".karvento-KUNDEN" too).
    if (name.size() == 16 && name.rfind(".karvento-", 0) == 0 && name.find('.', 1) == std::string::npos) {
      // A name with a second dot does not get here: ".karvento-AB.kvt" has 16 characters too, but
      // is a database.
      bad.push_back(name);
    }
    if (entry.path().extension() != ".kvt") continue;
    Database db;
    if (decodeDatabase(readFile(entry.path()), 1'000'000'000, db) != ErrorCode::none) bad.push_back(name);
  }
  return bad;
}

bool KeyedProgram::run(const std::function<bool(Key&)>& next, const std::string& tail) {
  fault.clear();
  keysGiven = 0;
  ended = false;
  keysUsedUp = false;
  useScriptedKeys(app->console, [this, &next](Key& k) {
    // A fault ends the key source as well, but leaves keysUsedUp false, which tells the two ends
    // apart.
    if (!check()) return false;
    if (!next(k)) {
      keysUsedUp = true;
      return false;
    }
    ++keysGiven;
    return true;
  });
  try {
    runProgram(*program, tail);
  } catch (const KeysExhausted&) {
  } catch (const EndProgram&) {
    ended = true;
  }
  return check() && fault.empty();
}

bool KeyedProgram::check() {
  if (!fault.empty()) return false;
  const Database& db = app->db;
  const Screen& s = app->console.screen;
  // A name the keys enter or change is unique: records of one name come only from a file.
  const std::int64_t repeated = repeatedNames(db);
  // With nothing unsaved, the count is that of the file and becomes the allowance. After a change
  // it may fall but not rise above it, so two records "Anton" from a file are no fault, and a
  // third one typed in is.
  if (!db.dirty) repeatedFromFiles = repeated;
  if (!storeInvariantsHold(db)) {
    fault = "store invariants broken";
  } else if (repeated > repeatedFromFiles) {
    fault = "a name entered twice";
  } else if (db.lastLine > 0 && db.lineNames.size() != static_cast<std::size_t>(db.lastLine + 1)) {
    fault = "line names do not match the line count";
  } else if (s.row < 1 || s.row > screenRows || s.column < 1 || s.column > screenColumns + 1) {
    fault = "cursor off the screen";
  }
  return fault.empty();
}

// The limit counts keys, not bytes. The bytes 65, 0, 45, 0 give three keys: character 65, scan
// code 45 and, as nothing follows the last 0, character 0.
std::vector<Key> keysFromBytes(const std::uint8_t* data, std::size_t size, std::size_t limit) {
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

bool sameContents(const Database& a, const Database& b) {
  if (a.lastLine != b.lastLine || a.lastRecord != b.lastRecord || a.password != b.password) return false;
  if (a.lineNames != b.lineNames) return false;
  // lastRecord is an index, -1 without records, and then nothing is compared here. Records are
  // compared by position, so the same ones in another order differ.
  for (std::int64_t r = 0; r <= a.lastRecord; ++r) {
    for (std::int64_t l = 0; l <= a.lastLine; ++l) {
      if (recordText(a, l, r) != recordText(b, l, r)) return false;
    }
  }
  return true;
}

SampleFiles::SampleFiles() {
  // The header holds the last indexes, records first: "2,2" is three records of three lines.
  plain = "\r\n2,2\r\nName\r\nOrt\r\nTelefon\r\nAnna\r\nBonn\r\n0228\r\nBerta\r\nKiel\r\n0431\r\n"
          "Carl\r\nUlm\r\n0731\r\n";
  encodeDatabase(makeDatabase({"Name", "Notiz"}, {{"Adam", "geheim"}, {"Eva", "auch"}}, "abc", 1'000'000),
                 protectedFile);
  foreign = "\r\n3,3\r\n\x1b]0;Titel\x07\r\n\x1b[31mrot\r\n" + std::string(60, 'L') + "\r\n\t\x0e\x9b\r\n" +
            "Zorro\r\n\x1b[2J\r\n" + std::string(80, 'x') + "\r\n\x01\x02\x03\r\n" +
            "Anton\r\n\x1b[?1049l\r\n\r\n\x7f\r\n" + std::string(50, 'M') + "\r\n\xff\xfe\r\n\r\n\r\n" +
            "Anton\r\nnoch einmal\r\n\r\n\r\n\x1a";
}

void SampleFiles::writeTo(const KeyedProgram& p) const {
  p.writeFile("KUNDEN.kvt", plain);
  // Read-only from here on: writing the samples again over this file fails for an ordinary user,
  // so clearDirectory() comes first.
  p.writeFile("GEHEIM.kvt", protectedFile, true);
  p.writeFile("FREMD.kvt", foreign);
}
