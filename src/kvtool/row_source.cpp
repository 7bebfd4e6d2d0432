#include "kvtool/row_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// A piece more of a source in another charset, turned into UTF-8.
bool readDecoded(RowSource& source) {
  char raw[1 << 16];
  ssize_t n = 0;
  do {
    n = ::read(source.fd, raw, sizeof raw);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    source.error = std::strerror(errno);
    return false;
  }
  if (!decodeMore(source.decoder, std::string_view(raw, static_cast<std::size_t>(n)), n == 0, source.bytes,
                  source.error)) {
    source.errorLine = source.decoder.line;
    return false;
  }
  // A piece that ends inside a character may give nothing yet: more is to come all the same.
  return n > 0;
}

}  // namespace

bool startDecoding(RowSource& source, Charset charset, std::size_t skip) {
  if (!openDecoder(charset, source.decoder)) return false;
  const std::string raw = source.bytes.substr(std::min(skip, source.bytes.size()));
  source.bytes.clear();
  if (!decodeMore(source.decoder, raw, source.fd < 0, source.bytes, source.error)) {
    source.errorLine = source.decoder.line;
    source.fd = -1;
    return false;
  }
  return true;
}

bool readMore(RowSource& source) {
  if (source.fd < 0) return false;
  if (source.decoder.converter != nullptr) return readDecoded(source);
  struct stat st {};
  const bool regular = ::fstat(source.fd, &st) == 0 && S_ISREG(st.st_mode);
  // A file's size is known: one buffer of that size, never a copy on growing. A pipe grows by
  // halves.
  const std::size_t used = source.bytes.size();
  if (regular && used >= static_cast<std::size_t>(st.st_size)) {
    // All of it is in: the end is asked for aside, since growing the buffer for it would copy
    // the whole file into one twice its size (the import's peak at twice the file).
    char more[1 << 16];
    for (;;) {
      const ssize_t n = ::read(source.fd, more, sizeof more);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) source.error = std::strerror(errno);
      if (n <= 0) return false;
      source.bytes.append(more, static_cast<std::size_t>(n));
      return true;
    }
  }
  const std::size_t wanted =
      regular ? std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1 - std::min<std::size_t>(used, st.st_size), 1 << 16)
              : used / 2 + (1 << 20);
  source.bytes.resize(used + wanted);
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(source.fd, source.bytes.data() + used + got, wanted - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) source.error = std::strerror(errno);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == wanted || !regular) break;
  }
  source.bytes.resize(used + got);
  return got > 0;
}

