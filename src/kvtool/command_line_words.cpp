#include "kvtool/command_line_words.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <utility>

#include "platform/message.h"
#include "platform/translate.h"

void translateHelp(CLI::App& app) {
  auto formatter = std::make_shared<CLI::Formatter>();
  // TRANSLATORS: CLI11 pads the help's columns by bytes: a label, an option's value name or an
  // argument's name with an umlaut would shift its description by a column.
  for (const char* label : {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("SUBCOMMANDS"), N_("REQUIRED"),
                            N_("Positionals")}) {
    formatter->label(label, _(label));
  }
  app.formatter(formatter);
  app.option_defaults()->group(_("Options"));
  app.group(_("Subcommands"));
  app.set_help_flag("-h,--help", _("print this help and exit"));
}

void translateSubcommandHelp(CLI::App& subcommand) {
  subcommand.set_help_flag("-h,--help", _("print this help and exit"));
}

namespace {

// CLI11's texts of the errors kvtool's options can meet, in the words of the version Debian
// ships (its Error.hpp); a text of another version falls through to CLI11's own.
template <typename Error>
bool matches(const CLI::ParseError& error, const char* english, std::smatch& m, const std::string& what) {
  return dynamic_cast<const Error*>(&error) != nullptr && std::regex_match(what, m, std::regex(english));
}

long long number(const std::ssub_match& digits) { return std::strtoll(digits.str().c_str(), nullptr, 10); }

}  // namespace

std::string parseErrorText(const CLI::ParseError& error) {
  const std::string what = error.what();
  std::smatch m;
  if (matches<CLI::RequiredError>(error, "A subcommand is required|Requires at least 1 subcommands", m, what)) {
    return _("a subcommand is needed: export, import, find, check or restore");
  }
  if (matches<CLI::RequiredError>(error, "(\\S+) is required", m, what)) {
    return messageText(_("%s is missing"), m[1].str().c_str());
  }
  if (matches<CLI::ExtrasError>(error, "The following arguments? (?:was|were) not expected: (.*)", m, what)) {
    const std::string extras = m[1].str();
    if (extras.find(' ') == std::string::npos) {
      if (extras.starts_with('-')) return messageText(_("unknown option \"%s\""), extras.c_str());
      return messageText(_("one argument too many: %s"), extras.c_str());
    }
    // CLI11 lists them last first.
    return messageText(_("arguments too many: %s"), extras.c_str());
  }
  if (matches<CLI::ArgumentMismatch>(error, "(\\S+): \\d+ required (.*) missing", m, what)) {
    return messageText(_("%s needs a value (%s)"), m[1].str().c_str(), m[2].str().c_str());
  }
  if (matches<CLI::ArgumentMismatch>(error, "(\\S+): At Most (\\d+) required but received (\\d+)", m, what)) {
    const long long most = number(m[2]);
    return messageText(P_("%s takes %lld value, not %lld", "%s takes %lld values, not %lld", most),
                       m[1].str().c_str(), most, number(m[3]));
  }
  if (matches<CLI::ConversionError>(error, "Could not convert: (\\S+) = (.*)", m, what)) {
    return messageText(_("%s: \"%s\" is no value it takes"), m[1].str().c_str(), m[2].str().c_str());
  }
  if (matches<CLI::ConversionError>(error, "(\\S+): too many inputs for a flag", m, what)) {
    return messageText(_("%s is a switch and takes no value"), m[1].str().c_str());
  }
  // A validator's refusal is "NAME: " and kvtool's own text, said already in the user's language.
  return error.what();
}

CLI::Validator oneOf(std::vector<std::string> names, const std::string& list) {
  return CLI::Validator(
      [names = std::move(names), list](std::string& given) -> std::string {
        const std::string folded = CLI::detail::to_lower(given);
        if (std::find(names.begin(), names.end(), folded) != names.end()) return {};
        return messageText(_("\"%s\" is none; kvtool takes %s"), given.c_str(), list.c_str());
      },
      "", "");
}

CLI::Validator positiveNumber() {
  return CLI::Validator(
      [](std::string& given) -> std::string {
        const bool digits = !given.empty() && given.size() <= 18 &&
                            std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && given.find_first_not_of('0') != std::string::npos) return {};
        return messageText(_("\"%s\" is no number from 1 up"), given.c_str());
      },
      "", "");
}
