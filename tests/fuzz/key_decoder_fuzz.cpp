// The key decoder fed arbitrary bytes at arbitrary times, for a UTF-8 terminal and for one of
// ISO-8859-15. The input is a row of chunks: a head byte (its top three bits pick the pause
// before the chunk, the low five its length), then the chunk's bytes; a chunk of length 0 is a
// pause with no bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/codepage.h"
#include "terminal/glyph_forms.h"
#include "terminal/key_decoder.h"

namespace {

// Pauses around the ESC wait, where the decoder decides.
constexpr std::int64_t pauses[8] = {0, 1, 10, escapeWaitMs - 1, escapeWaitMs, escapeWaitMs + 1, 50, 100000};

bool knownScan(std::uint8_t s) {
  switch (s) {
    case ignoredAltScan: case keys::altX: case keys::home: case keys::end: case keys::left: case keys::right:
    case keys::up: case keys::down: case keys::pageUp: case keys::pageDown: case keys::insert: case keys::del:
      return true;
    default:
      return s >= keys::f1 && s < keys::f1 + 10;
  }
}

// A key stands for at least one byte, but a character the code page lacks may give several
// letters (® is "(R)", 2 bytes for 3 keys). The most keys any one character gives per byte of
// its UTF-8, found once over every code point, bounds what the bytes fed can give.
double mostKeysPerByte() {
  double most = 1;
  for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::size_t keys = cp437FromCharacter(std::u32string_view(&cp, 1)).size();
    const double bytes = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    most = std::max(most, static_cast<double>(keys) / bytes);
  }
  return most;
}

// In a set of one byte a character, the most keys of one character (€ is "EUR").
double mostKeysPerEightBitByte(const GlyphForms& forms) {
  double most = 1;
  for (char32_t cp : forms.typed) {
    if (cp != 0) most = std::max(most, static_cast<double>(cp437FromCharacter(std::u32string_view(&cp, 1)).size()));
  }
  return most;
}

bool keysFitBytes(std::size_t keys, std::size_t bytes, double most) {
  return static_cast<double>(keys) <= static_cast<double>(bytes) * most;
}

void require(bool ok) {
  if (!ok) std::abort();
}

// Takes every decoded key; returns how many there were.
std::size_t drain(KeyDecoder& d) {
  std::size_t n = 0;
  Key k;
  while (takeKey(d, k)) {
    require(!k.none);
    require(!k.extended || knownScan(k.code));
    ++n;
  }
  return n;
}

void decodeInput(KeyDecoder& d, const std::uint8_t* data, std::size_t size, double most) {
  std::int64_t now = 1'000'000;
  std::size_t bytesFed = 0;
  std::size_t keysTaken = 0;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t head = data[i++];
    now += pauses[head >> 5];
    const std::size_t length = std::min<std::size_t>(head & 0x1F, size - i);
    const bool idle = msUntilTimeout(d, now) == -1;
    if (length == 0) {
      feedTime(d, now);
    } else {
      std::string_view chunk(reinterpret_cast<const char*>(data + i), length);
      feedBytes(d, chunk, now);
      // A printable byte after nothing pending is that character, at once.
      if (idle && length == 1 && data[i] >= 0x20 && data[i] <= 0x7E) {
        require(d.ready.size() == 1 && d.ready.front() == Key::character(data[i]));
      }
      bytesFed += length;
      i += length;
    }
    require(d.pending.size() <= longestSequence);
    const int wait = msUntilTimeout(d, now);
    require(wait >= -1 && wait <= escapeWaitMs);
    keysTaken += drain(d);
    require(keysFitBytes(keysTaken, bytesFed, most));
  }
  // After a long pause nothing is left waiting, and nothing comes out of nowhere.
  now += 100000;
  feedTime(d, now);
  keysTaken += drain(d);
  require(keysFitBytes(keysTaken, bytesFed, most));
  require(d.pending.empty() && !d.skipping && msUntilTimeout(d, now) == -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const double mostUtf8 = mostKeysPerByte();
  static const GlyphForms latin9 = glyphFormsFor("ISO-8859-15");
  static const double mostLatin9 = mostKeysPerEightBitByte(latin9);
  KeyDecoder utf8;
  decodeInput(utf8, data, size, mostUtf8);
  KeyDecoder eightBit;
  eightBit.utf8 = false;
  eightBit.upperHalf = latin9.typed;
  decodeInput(eightBit, data, size, mostLatin9);
  return 0;
}
