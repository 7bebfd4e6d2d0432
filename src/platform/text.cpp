/*
 * Trims the blanks around a text and reads numbers from it. The two number parsers trim first,
 * strip their own sign or size suffix and leave the digits to parseDigits. A result is written
 * only on success, so a refusal leaves the caller's value alone.
 */
#include "platform/text.h"

#include <limits>

std::string_view trimBlanks(std::string_view s, std::string_view blanks) {
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool parseDigits(std::string_view digits, std::int64_t& value) {
  if (digits.empty()) return false;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // Asked before multiplying, since signed overflow is undefined. At v = 922337203685477580 a
    // digit 7 still passes, while for 8 the quotient is one less and the text is refused.
    if (v > (most - (c - '0')) / 10) return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

bool parseWholeNumber(std::string_view item, std::int64_t& value) {
  item = trimBlanks(item);
  const bool negative = !item.empty() && item.front() == '-';
  if (negative) item.remove_prefix(1);
  // Leading zeros count as digits here, unlike in parseByteSize.
  if (item.size() > 18) return false;  // the file's counts never need more
  std::int64_t v = 0;
  if (!parseDigits(item, v)) return false;
  value = negative ? -v : v;
  return true;
}

bool parseByteSize(std::string_view item, std::int64_t& value) {
  item = trimBlanks(item, " \t");
  std::int64_t factor = 1;
  if (!item.empty()) {
    switch (item.back()) {
      case 'k': case 'K': factor = std::int64_t{1} << 10; break;
      case 'm': case 'M': factor = std::int64_t{1} << 20; break;
      case 'g': case 'G': factor = std::int64_t{1} << 30; break;
      default: break;
    }
    if (factor != 1) item.remove_suffix(1);
  }
  std::int64_t v = 0;
  // Dividing the limit keeps the product in range: for G, v may be at most 8589934591.
  if (!parseDigits(item, v) || v > std::numeric_limits<std::int64_t>::max() / factor) return false;
  value = v * factor;
  return true;
}
