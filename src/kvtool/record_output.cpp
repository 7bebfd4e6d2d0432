#include "kvtool/record_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "core/store.h"
#include "kvtool/separated.h"
#include "kvtool/text_forms.h"
#include "platform/drive_names.h"

namespace {

constexpr std::size_t outputPiece = 1 << 20;

std::string utf8(std::string_view cp437Text) {
  std::string s;
  appendGlyphs(s, cp437Text);
  return s;
}

// JSON keys and rec field names must differ, or a later line would hide an earlier one: a
// repeated name gets a number ("Ort", "Ort 2"; "Ort", "Ort_2").
std::vector<std::string> uniqueNames(std::vector<std::string> keys, char joint) {
  std::set<std::string> seen;
  for (std::string& k : keys) {
    if (seen.insert(k).second) continue;
    for (int n = 2;; ++n) {
      std::string candidate = k + joint + std::to_string(n);
      if (seen.insert(candidate).second) {
        k = std::move(candidate);
        break;
      }
    }
  }
  return keys;
}

void appendRecText(std::string& out, std::string_view field, std::string_view cp437Text) {
  out += field;
  out += ':';
  if (!cp437Text.empty()) {
    out += ' ';
    appendGlyphs(out, cp437Text);
  }
  out += '\n';
}

}  // namespace

std::string recFieldName(std::string_view cp437Name, std::size_t line) {
  std::string out;
  for (char ch : cp437Name) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case 132: out += "ae"; break;
      case 148: out += "oe"; break;
      case 129: out += "ue"; break;
      case 142: out += "Ae"; break;
      case 153: out += "Oe"; break;
      case 154: out += "Ue"; break;
      case 225: out += "ss"; break;
      default:
        if (!out.empty() && out.back() != '_') out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.empty()) return "Line" + std::to_string(line + 1);
  char first = out.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) out = "L" + out;
  return out;
}

RecordFormatter recordFormatter(Layout layout, const Database& db, std::string_view title) {
  RecordFormatter f;
  f.layout = layout;
  for (std::size_t l = 0; l < db.lineNames.size(); ++l) {
    f.keys.push_back(layout == Layout::rec ? recFieldName(db.lineNames[l], l) : utf8(db.lineNames[l]));
  }
  if (layout == Layout::json) f.keys = uniqueNames(std::move(f.keys), ' ');
  if (layout == Layout::rec) {
    f.keys = uniqueNames(std::move(f.keys), '_');
    f.recordType = recFieldName(title, 0);
  }
  return f;
}

void writeHead(RecordFormatter& f, std::string& out) {
  switch (f.layout) {
    case Layout::csv:
    case Layout::tsv: {
      Separated s = f.layout == Layout::csv ? Separated::csv : Separated::tsv;
      for (std::size_t l = 0; l < f.keys.size(); ++l) {
        if (l > 0) appendSeparator(out, s);
        appendField(out, f.keys[l], s);
      }
      appendRowEnd(out, s);
      break;
    }
    case Layout::json: out += '['; break;
    case Layout::rec: out += "%rec: " + f.recordType + "\n"; break;
    case Layout::text: break;
  }
}

void writeRecord(RecordFormatter& f, const Database& db, std::int64_t record, std::string& out) {
  std::string_view texts[8];
  recordLines(db, record, texts);
  const std::size_t lines = f.keys.size();
  switch (f.layout) {
    case Layout::csv:
    case Layout::tsv: {
      Separated s = f.layout == Layout::csv ? Separated::csv : Separated::tsv;
      for (std::size_t l = 0; l < lines; ++l) {
        if (l > 0) appendSeparator(out, s);
        // The glyphs of code page 437 hold no line ends or tabs, and "," and '"' are the same
        // bytes in both: the quoting is decided on the stored text.
        if (s == Separated::csv && needsQuotes(texts[l])) {
          out += '"';
          std::size_t from = 0;
          for (std::size_t q = texts[l].find('"'); q != std::string_view::npos; q = texts[l].find('"', from)) {
            appendGlyphs(out, texts[l].substr(from, q + 1 - from));
            out += '"';
            from = q + 1;
          }
          appendGlyphs(out, texts[l].substr(from));
          out += '"';
        } else {
          appendGlyphs(out, texts[l]);
        }
      }
      appendRowEnd(out, s);
      break;
    }
    case Layout::json: {
      // Strings alone, no object of them: a JSON object's destructor allocates, and memory that
      // runs out while one is built would end the program instead of failing the export.
      out += f.written == 0 ? "\n  {" : ",\n  {";
      for (std::size_t l = 0; l < lines; ++l) {
        if (l > 0) out += ',';
        out += nlohmann::json(f.keys[l]).dump();
        out += ':';
        out += nlohmann::json(utf8(texts[l])).dump();
      }
      out += '}';
      break;
    }
    case Layout::rec:
      out += '\n';
      for (std::size_t l = 0; l < lines; ++l) appendRecText(out, f.keys[l], texts[l]);
      break;
    case Layout::text:
      if (f.written > 0) out += '\n';
      for (std::size_t l = 0; l < lines; ++l) {
        out += f.keys[l];
        out += ": ";
        appendGlyphs(out, texts[l]);
        out += '\n';
      }
      break;
  }
  ++f.written;
}

void writeTail(RecordFormatter& f, std::string& out) {
  if (f.layout == Layout::json) out += f.written == 0 ? "]\n" : "\n]\n";
}

bool openOutput(const std::string& path, Output& out, std::string& error) {
  // The disk layer ignores SIGPIPE for its printer pipes; a reader that stops reading ends
  // kvtool quietly, as it ends grep or sqlite3 (`kvtool export X | head`).
  std::signal(SIGPIPE, SIG_DFL);
  out = Output{};
  out.buffer.reserve(outputPiece + 4096);
  if (path.empty() || path == "-") return true;
  out.path = path;
  // A file is written beside and renamed into place only when it is whole, so that a full disk
  // or an interrupted export never leaves an earlier export cut short. A pipe or device (and
  // /dev/stdout) is written directly; a link is followed to the file it names.
  struct stat st {};
  std::string target = path;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists || S_ISREG(st.st_mode)) {
    if (exists) {
      if (std::optional<std::string> real = diskNames::resolvedPath(path)) target = std::move(*real);
    }
    const std::size_t slash = target.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".kvtool-XXXXXX";
    out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out.fd < 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(out.fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
    out.temp = std::move(temp);
    out.target = std::move(target);
  } else {
    out.fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  if (out.fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  out.owned = true;
  return true;
}

namespace {

void writeOut(Output& out) {
  std::size_t done = 0;
  while (done < out.buffer.size() && out.error == 0) {
    ssize_t n = ::write(out.fd, out.buffer.data() + done, out.buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  out.buffer.clear();
}

}  // namespace

Output::~Output() {
  if (owned) ::close(fd);
  if (!temp.empty()) ::unlink(temp.c_str());
}

void flushWhenFull(Output& out) {
  if (out.buffer.size() >= outputPiece) writeOut(out);
}

bool closeOutput(Output& out, std::string& error) {
  writeOut(out);
  if (out.owned && ::close(out.fd) != 0 && out.error == 0) out.error = errno;
  out.owned = false;
  if (!out.temp.empty()) {
    if (out.error == 0 && ::rename(out.temp.c_str(), out.target.c_str()) != 0) out.error = errno;
    if (out.error != 0) ::unlink(out.temp.c_str());
    out.temp.clear();
  }
  if (out.error != 0) {
    error = (out.path.empty() ? std::string("standard output") : out.path) + ": " + std::strerror(out.error);
    return false;
  }
  return true;
}
