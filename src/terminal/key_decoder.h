#pragma once
#include "terminal/layer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "terminal/keys.h"

// Turns the bytes a terminal sends into the keys of `readKey`. Pure: the caller feeds bytes
// and the time, so tests and the fuzzer drive it by hand.

// How long a lone ESC (or the start of a sequence) waits for the rest before it counts as
// typed alone. Terminals send a sequence in one write; a person cannot follow ESC this fast.
constexpr std::int64_t escapeWaitMs = 25;

// xterm's Meta sets the eighth bit where it is not asked to send ESC first: Alt-x and Alt-X
// as the bytes 248 and 216. Taken as Alt-X where the byte is no character: in UTF-8 on its own
// (xterm encodes it as ø and Ø there, letters that stay letters), in a set of one byte a
// character where the set has no character of that byte.
constexpr std::uint8_t metaX = 'x' | 0x80;
constexpr std::uint8_t metaShiftX = 'X' | 0x80;

// Alt with a key the program has no use for. Not a scan code the program tests.
constexpr std::uint8_t ignoredAltScan = 0;

// A sequence longer than this is garbage; the rest of it is skipped up to its final byte.
constexpr std::size_t longestSequence = 32;

struct KeyDecoder {
  std::string pending;          // the start of a sequence or of a UTF-8 character
  bool skipping = false;        // inside an overlong sequence
  std::int64_t lastByteMs = 0;  // when the last byte came
  std::deque<Key> ready;        // decoded, not yet taken
  // The character typed last (a base and its marks) and how many keys at the end of `ready`
  // it gave, so that a combining mark after it can still join it.
  std::u32string character;
  std::size_t characterKeys = 0;
  // The terminal's character set: UTF-8, or one byte a character, bytes 128..255 being the
  // characters given here (0: no character of the set).
  bool utf8 = true;
  std::array<char32_t, 128> upperHalf{};
};

// Bytes that arrived at `nowMs` (a steady clock in milliseconds). What waited longer than
// `escapeWaitMs` before them is resolved first, so ESC, a pause, x gives ESC and then x.
void feedBytes(KeyDecoder& d, std::string_view bytes, std::int64_t nowMs);

// No byte came up to `nowMs`: a lone ESC that waited long enough becomes ESC, an unfinished
// sequence is dropped.
void feedTime(KeyDecoder& d, std::int64_t nowMs);

// Milliseconds the caller may wait for bytes before it must call `feedTime`; -1: no limit.
int msUntilTimeout(const KeyDecoder& d, std::int64_t nowMs);

// The next decoded key, if there is one.
bool takeKey(KeyDecoder& d, Key& out);
