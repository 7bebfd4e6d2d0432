// Where the program's drives, memory and printer are, read from the environment.
#include "platform/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/drive_names.h"
#include "platform/message.h"
#include "platform/text.h"
#include "platform/translate.h"

using namespace diskNames;

namespace {

// "5", "0.5", "2.25": seconds, up to an hour, as milliseconds; more than zero.
std::optional<std::int64_t> parseSeconds(std::string_view s) {
  s = trimBlanks(s, " \t");
  std::size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  std::int64_t seconds = 0;
  if (!whole.empty() && !parseDigits(whole, seconds)) return std::nullopt;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  std::int64_t ms = 0, scale = 100;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    ms += (c - '0') * scale;
    scale /= 10;
  }
  if (seconds > 3600) return std::nullopt;
  ms += seconds * 1000;
  if (ms <= 0) return std::nullopt;
  return ms;
}

// A setting that is 1 or 0 (or unset); anything else is refused with what each means, in
// refusal (a format of the value given).
bool switchSetting(const char* name, const char* refusal, std::vector<std::string>& refused) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return false;
  const std::string_view given = v;
  if (given != "1" && given != "0") refused.push_back(messageText(refusal, v));
  return given == "1";
}

}  // namespace

std::vector<std::string> applyDriveList(DiskSettings& s, std::string_view list) {
  std::vector<std::string> refused;
  for (const std::string& raw : splitOn(list, ';')) {
    std::string_view entry = trimBlanks(raw);
    if (entry.empty()) continue;
    std::size_t eq = entry.find('=');
    std::string_view letter = trimBlanks(entry.substr(0, eq));
    if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
    std::string_view dir = eq == std::string_view::npos ? std::string_view{} : trimBlanks(entry.substr(eq + 1));
    // A drive that silently went missing would put the user's files somewhere else.
    if (letter.size() != 1 || !isAsciiLetter(letter[0]) || dir.empty()) {
      refused.emplace_back(entry);
      continue;
    }
    std::string path(dir);
    if (path.front() != '/') path = joinHost(s.workingDirectory.empty() ? "/" : s.workingDirectory, path);
    s.drives[upperAscii(letter[0])] = normalizedRoot(path);
  }
  return refused;
}

namespace {

// The XDG base directory rule: $XDG_STATE_HOME when it is an absolute path, else
// ~/.local/state; none without a home.
std::string stateDirectoryFromEnvironment() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/karvento";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/karvento";
  return {};
}

}  // namespace

DiskSettings settingsFromEnvironment() {
  DiskSettings s;
  s.stateDirectory = stateDirectoryFromEnvironment();
  if (!s.stateDirectory.empty()) s.printerLog = s.stateDirectory + "/printer.log";
  // Freed also when the copy finds no memory.
  if (const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free); cwd != nullptr) {
    s.workingDirectory = cwd.get();
  } else if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    s.workingDirectory = pwd;
  } else {
    s.workingDirectory = "/";
  }
  if (const char* v = std::getenv("KARVENTO_DRIVES")) {
    for (const std::string& entry : applyDriveList(s, v)) {
      s.refused.push_back(messageText(_("KARVENTO_DRIVES=\"%s\": \"%s\" is no drive; it takes entries "
                                        "LETTER=DIRECTORY separated by \";\", e.g. A=/media/usb;D=/home/anna"),
                                      v, entry.c_str()));
    }
  }
  // A setting that cannot be taken stops the start: ignored, it would leave the user with a
  // store of another size or a printout in another character set, and no word why. Empty is
  // as unset.
  if (const char* v = std::getenv("KARVENTO_MEMORY"); v != nullptr && *v != '\0') {
    std::int64_t m = 0;
    if (parseByteSize(v, m)) {
      s.memory = m;
    } else {
      s.refused.push_back(messageText(_("KARVENTO_MEMORY=\"%s\" is no size of memory; it takes whole bytes, also "
                                        "with k, M or G, e.g. 640000, 512k, 64M, 2G"),
                                      v));
    }
  }
  if (const char* v = std::getenv("KARVENTO_PRINTER")) s.printer = v;
  if (const char* v = std::getenv("KARVENTO_PRINTER_TIMEOUT"); v != nullptr && *v != '\0') {
    if (auto ms = parseSeconds(v)) {
      s.printerTimeoutMs = *ms;
    } else {
      s.refused.push_back(messageText(_("KARVENTO_PRINTER_TIMEOUT=\"%s\" is no time to wait; it takes seconds "
                                        "above 0 up to 3600, also with a decimal point, e.g. 5, 0.5, 30"),
                                      v));
    }
  }
  if (const char* v = std::getenv("KARVENTO_PRINTER_CHARSET"); v != nullptr && *v != '\0') {
    std::string c = folded(v);
    s.printerUtf8 = c == "UTF-8" || c == "UTF8";
    if (!s.printerUtf8 && c != "CP437" && c != "IBM437" && c != "437") {
      s.refused.push_back(messageText(_("KARVENTO_PRINTER_CHARSET=\"%s\" is unknown; it takes utf-8 (the "
                                        "printout in UTF-8) and cp437 (the bytes as they are stored; so too "
                                        "without the variable)"),
                                      v));
    }
  }
  s.printerFormFeed = switchSetting("KARVENTO_PRINTER_FORMFEED",
                                    _("KARVENTO_PRINTER_FORMFEED=\"%s\" is unknown; it takes 1 (a form feed at "
                                      "every change of sheet) and 0 (none; so too without the variable)"),
                                    s.refused);
  if (const char* v = std::getenv("KARVENTO_BACKUP"); v != nullptr && *v != '\0') {
    if (auto form = backupFormNamed(v)) {
      s.backup = *form;
    } else {
      s.refused.push_back(messageText(_("KARVENTO_BACKUP=\"%s\" is unknown; it takes simple (NAME.kvt~, so too "
                                        "without the variable), numbered (NAME.kvt.~1~, ~2~, ...), existing "
                                        "(numbered where numbered ones exist already) and off (no backup)"),
                                      v));
    }
  }
  s.readOnly = switchSetting("KARVENTO_READ_ONLY",
                             _("KARVENTO_READ_ONLY=\"%s\" is unknown; it takes 1 (databases read only, as "
                               "karvento -r) and 0 (read and write; so too without the variable)"),
                             s.refused);
  return s;
}
