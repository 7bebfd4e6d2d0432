/*
 * Converts bytes between UTF-8 and a few single-byte and UTF-16 charsets, with iconv doing the
 * mapping. A label or a byte-order mark gives the Charset, an open call prepares the decoder or
 * encoder, and then the text goes through in pieces. Both directions share the loop in convert,
 * which grows the output and tells where and why it stopped. A null converter stands for UTF-8 and
 * lets bytes pass as they are; a failed open leaves null too, so its result has to be tested
 * before the first piece.
 */
#include "platform/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/message.h"
#include "platform/translate.h"
#include "platform/utf8.h"

namespace {

struct CharsetName {
  const char* name;
  Charset charset;
};

// Keys are in lower case because charsetNamed lowers the name before comparing; an entry with a
// capital would never match.
constexpr CharsetName names[] = {
    {"utf-8", Charset::utf8},           {"utf8", Charset::utf8},
    {"windows-1252", Charset::windows1252}, {"cp1252", Charset::windows1252},
    {"iso-8859-1", Charset::iso88591},  {"latin1", Charset::iso88591},
    {"iso-8859-15", Charset::iso885915}, {"latin9", Charset::iso885915},
    {"utf-16", Charset::utf16le},       {"utf16", Charset::utf16le},
    {"utf-16le", Charset::utf16le},     {"utf-16be", Charset::utf16be},
};

const char* iconvName(Charset c) {
  switch (c) {
    case Charset::utf8: return "UTF-8";
    case Charset::windows1252: return "WINDOWS-1252";
    case Charset::iso88591: return "ISO-8859-1";
    case Charset::iso885915: return "ISO-8859-15";
    case Charset::utf16le: return "UTF-16LE";
    case Charset::utf16be: return "UTF-16BE";
  }
  return "UTF-8";
}

// The deleter closes the descriptor with the last copy of the pointer, so copied decoders share
// one descriptor. iconv_open tells failure by -1, not by null, and that value must not reach the
// deleter.
std::shared_ptr<void> openConverter(const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return std::shared_ptr<void>(cd, [](void* d) { ::iconv_close(static_cast<iconv_t>(d)); });
}

// Runs the converter over in, appending to out. The errno of the stop (0 when all went), and in
// is left at the byte it stopped at.
int convert(void* converter, std::string_view& in, std::string& out) {
  auto* cd = static_cast<iconv_t>(converter);
  // POSIX gives iconv a non-const input, which it only reads.
  char* from = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left > 0) {
    const std::size_t at = out.size();
    // 3 bytes left ask for max(12, 64) = 64 bytes of room, 100 ask for 400. Should that fall
    // short, iconv stops with E2BIG and the loop goes round with the rest.
    const std::size_t room = std::max<std::size_t>(left * 4, 64);
    out.resize(at + room);
    char* to = out.data() + at;
    std::size_t space = room;
    const std::size_t r = ::iconv(cd, &from, &left, &to, &space);
    out.resize(at + (room - space));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      const int e = errno;
      in = std::string_view(from, left);
      return e;
    }
  }
  in = in.substr(in.size());
  return 0;
}

std::string hexBytes(std::string_view bytes) {
  std::string s;
  for (char c : bytes) {
    char b[8];
    // Without the step through unsigned char, a signed char of 0x81 would widen to 0xFFFFFF81.
    std::snprintf(b, sizeof b, "%s0x%02X", s.empty() ? "" : " ", static_cast<unsigned>(static_cast<unsigned char>(c)));
    s += b;
  }
  return s;
}

bool isUtf16(Charset c) { return c == Charset::utf16le || c == Charset::utf16be; }

}  // namespace

std::optional<Charset> charsetNamed(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const CharsetName& n : names) {
    if (lower == n.name) return n.charset;
  }
  return std::nullopt;
}

const char* charsetShown(Charset c) {
  switch (c) {
    case Charset::utf8: return "UTF-8";
    case Charset::windows1252: return "Windows-1252";
    case Charset::iso88591: return "ISO-8859-1";
    case Charset::iso885915: return "ISO-8859-15";
    case Charset::utf16le: return "UTF-16LE";
    case Charset::utf16be: return "UTF-16BE";
  }
  return "UTF-8";
}

std::optional<ByteOrderMark> byteOrderMark(std::string_view start) {
  if (start.starts_with("\xEF\xBB\xBF")) return ByteOrderMark{Charset::utf8, 3};
  if (start.starts_with("\xFF\xFE")) return ByteOrderMark{Charset::utf16le, 2};
  if (start.starts_with("\xFE\xFF")) return ByteOrderMark{Charset::utf16be, 2};
  return std::nullopt;
}

bool openDecoder(Charset charset, CharsetDecoder& decoder) {
  decoder = CharsetDecoder{};
  decoder.charset = charset;
  if (charset == Charset::utf8) return true;
  decoder.converter = openConverter("UTF-8", iconvName(charset));
  return decoder.converter != nullptr;
}

bool decodeMore(CharsetDecoder& decoder, std::string_view bytes, bool last, std::string& out, std::string& error) {
  const std::size_t start = out.size();
  bool ok = true;
  if (decoder.converter == nullptr) {
    out += bytes;
  } else {
    std::string joined;
    std::string_view in = bytes;
    // Held-over bytes go in front: 0xE4 kept from one UTF-16LE piece and 0x00 opening the next
    // make U+00E4. joined owns the bytes, so clearing pending below leaves in valid.
    if (!decoder.pending.empty()) {
      joined = decoder.pending + std::string(bytes);
      in = joined;
    }
    const int stop = convert(decoder.converter.get(), in, out);
    decoder.pending.clear();
    // EINVAL means that the input ends inside a character, which the next piece may complete. On
    // the last piece nothing can, so it is an error there.
    if (stop == EINVAL && !last) {
      decoder.pending.assign(in);
    } else if (stop != 0) {
      ok = false;
      const std::size_t width = isUtf16(decoder.charset) ? 2 : 1;
      const std::size_t told = std::min(in.size(), width);
      const std::string shown = hexBytes(in.substr(0, told));
      const char* named = charsetShown(decoder.charset);
      error = stop == EINVAL ? messageText(_("the file ends inside a character of %s"), named)
              : told > 1     ? messageText(_("bytes %s are no character in %s"), shown.c_str(), named)
                             : messageText(_("byte %s is no character in %s"), shown.c_str(), named);
    }
  }
  // Only what this call added is counted, after a failure too, when out ends just before the bad
  // byte.
  decoder.line += std::count(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\n');
  return ok;
}

bool openEncoder(Charset charset, CharsetEncoder& encoder) {
  encoder = CharsetEncoder{};
  encoder.charset = charset;
  if (charset == Charset::utf8) return true;
  encoder.converter = openConverter(iconvName(charset), "UTF-8");
  return encoder.converter != nullptr;
}

// Unlike the decoder, this holds nothing over: a piece that ends inside a character fails, so the
// text has to be cut between characters.
bool encodeMore(CharsetEncoder& encoder, std::string_view utf8, std::string& out) {
  if (encoder.converter == nullptr) {
    out += utf8;
    return true;
  }
  return convert(encoder.converter.get(), utf8, out) == 0;
}

// Finds out by encoding the code point into a scratch string. For UTF-8, which has no converter,
// the answer is always true.
bool charsetHas(CharsetEncoder& encoder, char32_t codePoint) {
  std::string one;
  appendUtf8(one, codePoint);
  std::string out;
  const bool ok = encodeMore(encoder, one, out);
  // A stop leaves the converter's shift state as it is; the charsets here have none.
  return ok;
}
