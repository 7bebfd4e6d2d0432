// kvtool's subcommands on a database file of arbitrary bytes, as a script runs them. The first
// byte picks the layouts and find's options, the second the length of find's text; the rest is
// the file. check must judge as the load does; a file that loads must export, and its CSV, TSV
// or JSON export must import again (--from-export) as the very database that was loaded, or as
// one that cannot be written in the clear, as that database cannot; its vCards read back, one a
// record.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/file_load.h"
#include "core/file_writer.h"
#include "core/store.h"
#include "kvtool/check.h"
#include "kvtool/export.h"
#include "kvtool/find.h"
#include "kvtool/import.h"
#include "kvtool/import_formats.h"
#include "kvtool/text_forms.h"
#include "kvtool/vcard_reader.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

char scratch[] = "/tmp/kvtool-fuzz-XXXXXX";

std::string at(const char* name) { return std::string(scratch) + "/" + name; }

void writeFile(const char* name, std::string_view bytes) {
  std::ofstream(at(name), std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const char* name) {
  std::ifstream in(at(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A password kvtool can be given in a file: one that typed text gives back.
bool givablePassword(const std::string& password) {
  std::string glyphs;
  appendGlyphs(glyphs, password);
  writeFile("pw", glyphs + "\n");
  for (char c : password) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 255) return false;
  }
  return true;
}

void removeScratch() {
  for (const char* name : {"F.kvt", "out", "pw"}) ::unlink(at(name).c_str());
  ::rmdir(scratch);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Paths in it, not a change of directory: the fuzzer's corpus is named from where it starts.
  if (::mkdtemp(scratch) == nullptr) std::abort();
  std::atexit(removeScratch);
  // The records go to standard output, as for a script; standard error stays for the fuzzer's
  // report (kvtool's messages go there too).
  const int quiet = ::open("/dev/null", O_WRONLY);
  ::dup2(quiet, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t textLength = std::min<std::size_t>(data[1] % 8, size - 2);
  const std::string text(reinterpret_cast<const char*>(data + 2), textLength);
  const std::string file(reinterpret_cast<const char*>(data + 2 + textLength), size - 2 - textLength);
  writeFile("F.kvt", file);
  ::unlink(at("out").c_str());
  const std::string name = at("F.kvt");

  Database loaded;
  const ErrorCode verdict = decodeDatabase(file, std::int64_t{1} << 40, loaded);
  require(runCheck(name) == (verdict == ErrorCode::none ? 0 : 1));

  const bool givable = verdict == ErrorCode::none && givablePassword(loaded.password);
  const std::string password = loaded.password.empty() ? "" : at("pw");
  // 128 picks the other layouts: the escaped TSV, the address cards, JSON again.
  const Layout layouts[] = {Layout::csv, Layout::tsv, Layout::json, Layout::rec,
                            Layout::tab, Layout::vcard, Layout::ldif, Layout::json};
  ExportOptions ex;
  ex.name = name;
  ex.layout = layouts[(flags & 3) + ((flags & 128) != 0 ? 4 : 0)];
  ex.output = at("out");
  ex.passwordFile = password;
  ex.separator = (flags & 4) != 0 ? Separated::semicolon : Separated::csv;
  const int exported = runExport(ex);
  if (verdict != ErrorCode::none || !givable) {
    require(exported == 1);
  } else if (ex.layout == Layout::rec) {
    RecordFormatter f = recordFormatter(ex.layout, loaded, "F");
    bool exact = true;
    for (std::int64_t r = 0; r <= loaded.lastRecord; ++r) exact = exact && writesExactly(f, loaded, r);
    require(exported == (exact ? 0 : 1));
  } else if (ex.layout == Layout::vcard || ex.layout == Layout::ldif) {
    require(exported == 0);
    if (ex.layout == Layout::vcard) {
      // One card a record, each read back whole.
      std::vector<ReadCard> cards;
      std::vector<VcardProblem> problems;
      require(readVcards(readFile("out"), true, cards, problems));
      require(static_cast<std::int64_t>(cards.size()) == loaded.lastRecord + 1);
    }
  } else {
    require(exported == 0);
    ImportRules rules;
    rules.format = ex.layout == Layout::tsv || ex.layout == Layout::tab ? Separated::tsv : ex.separator;
    rules.escaped = ex.layout == Layout::tab;
    rules.text = TextRule::exported;
    rules.freeBytes = std::int64_t{1} << 40;
    InputChoice input;
    input.format = ex.layout == Layout::json ? InputFormat::json : InputFormat::separated;
    Database again;
    ImportReport report;
    RowSource source;
    source.bytes = readFile("out");
    require(databaseFromInput(std::move(source), input, rules, again, report));
    // A protected file's text may hold CR LF once shifted back: no file in the clear keeps
    // it, and the import, when it writes, says so.
    loaded.password.clear();
    std::string expected;
    std::string got;
    const ErrorCode clear = encodeDatabase(loaded, expected);
    require(encodeDatabase(again, got) == clear);
    require(clear != ErrorCode::none || got == expected);
  }

  FindOptions fi;
  fi.name = name;
  fi.text = text;
  fi.line = (flags & 8) != 0 ? std::string(1, static_cast<char>('1' + (flags >> 4) % 8)) : "";
  fi.contains = (flags & 16) != 0;
  fi.ignoreCase = (flags & 32) != 0;
  fi.layout = (flags & 64) != 0 ? ((flags & 128) != 0 ? Layout::mutt : Layout::jsonArray) : Layout::text;
  fi.passwordFile = password;
  const int found = runFind(fi);
  require(found >= 0 && found <= 2);
  if (verdict != ErrorCode::none || !givable) require(found == 2);
  return 0;
}
