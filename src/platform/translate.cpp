#include "platform/translate.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// One catalog for both commands: they share the messages of the layers below them.
constexpr const char* domain = "karvento";

// share/locale of the tree the program was installed into, found from the program's own
// place: `make install PREFIX=...` and the package may put it elsewhere than the build assumed.
std::string installedCatalogs() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return KARVENTO_LOCALE_DIR;
  const std::filesystem::path program(std::string(buffer, static_cast<std::size_t>(length)));
  return (program.parent_path() / KARVENTO_LOCALE_FROM_BIN).lexically_normal().string();
}

}  // namespace

void startTranslations() {
  std::setlocale(LC_MESSAGES, "");
  const char* given = std::getenv("KARVENTO_LOCALEDIR");
  const std::string catalogs = given != nullptr && *given != '\0' ? std::string(given) : installedCatalogs();
  ::bindtextdomain(domain, catalogs.c_str());
  // Every message goes out in UTF-8, whatever LC_CTYPE says (writeMessage makes it visible as
  // UTF-8). The C library's own texts (strerror) join them in it, or a C character set would
  // turn their umlauts into question marks.
  ::bind_textdomain_codeset(domain, "UTF-8");
  ::bind_textdomain_codeset("libc", "UTF-8");
  ::textdomain(domain);
}
