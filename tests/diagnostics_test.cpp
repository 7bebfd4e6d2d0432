// The man pages explain every cause a failure can show: a cause added to the recovery or to
// kvtool without its entry in DIAGNOSTICS fails here.
#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <utility>

#include "files.h"
#include "kvtool/database_file.h"
#include "platform/codepage.h"
#include "ui/recovery.h"

namespace {

// The DIAGNOSTICS section of a page (by the name of its language), its escapes for umlauts and
// hyphens undone.
std::string diagnostics(const std::string& page, const std::string& name = "DIAGNOSTICS") {
  std::string text = readFile(std::string(KARVENTO_MAN_DIR) + "/" + page);
  const std::size_t start = text.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return "";
  text = text.substr(start, text.find("\n.SH ", start + 1) - start);
  for (const auto& [escape, plain] : {std::pair{"\\[:a]", "ä"}, {"\\[:o]", "ö"}, {"\\[:u]", "ü"}, {"\\[:A]", "Ä"},
                                      {"\\[:O]", "Ö"}, {"\\[:U]", "Ü"}, {"\\[ss]", "ß"}, {"\\-", "-"}}) {
    for (std::size_t at = text.find(escape); at != std::string::npos; at = text.find(escape, at)) {
      text.replace(at, std::string(escape).size(), plain);
    }
  }
  return text;
}

// Each cause is the tag of an entry: ".B cause" on a line of its own after ".TP".
TEST(Diagnostics, KarventoPageExplainsEveryCauseOfTheRecovery) {
  const std::string section = diagnostics("karvento.1");
  ASSERT_NE(section, "");
  for (int number = 0; number < 256; ++number) {
    const std::string cause = utf8FromCp437(causeText(static_cast<ErrorCode>(number)));
    if (cause.empty()) continue;
    EXPECT_NE(section.find("\n.TP\n.B " + cause + "\n"), std::string::npos) << "\"" << cause << "\" (" << number << ")";
  }
}

TEST(Diagnostics, KvtoolPageExplainsEveryReason) {
  const std::string section = diagnostics("kvtool.1");
  ASSERT_NE(section, "");
  for (int number = 1; number < 256; ++number) {
    const std::string reason = errorText(static_cast<ErrorCode>(number));
    if (reason.rfind("error ", 0) == 0) continue;  // the number alone, for codes without a reason
    EXPECT_NE(section.find("\n.TP\n.B " + reason + "\n"), std::string::npos) << "\"" << reason << "\" (" << number << ")";
  }
}

// The messages of the German catalog of the build while it lives, as a German locale gives them.
struct GermanMessages {
  GermanMessages() {
    setenv("LANGUAGE", "de", 1);
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    bindtextdomain("karvento", KARVENTO_CATALOGS_DIR);
    bind_textdomain_codeset("karvento", "UTF-8");
    textdomain("karvento");
  }
  ~GermanMessages() {
    unsetenv("LANGUAGE");
    std::setlocale(LC_MESSAGES, "C");
  }
};

// The German page quotes each reason as kvtool says it under a German locale: the tag of an
// entry, "\fBcause\fP" on a line of its own after ".TP".
TEST(Diagnostics, GermanKvtoolPageExplainsEveryReasonAsKvtoolSaysIt) {
  const std::string section = diagnostics("de/kvtool.1", "DIAGNOSE");
  ASSERT_NE(section, "");
  const GermanMessages german;
  ASSERT_EQ(errorText(ErrorCode::fileNotFound), "Datenbankdatei nicht gefunden");
  for (int number = 1; number < 256; ++number) {
    const std::string reason = errorText(static_cast<ErrorCode>(number));
    if (reason == "Fehler " + std::to_string(number)) continue;
    EXPECT_NE(section.find("\n.TP \n\\fB" + reason + "\\fP\n"), std::string::npos) << "\"" << reason << "\" (" << number << ")";
  }
}

}  // namespace
