#pragma once
// Numbers and blanks in the texts the program reads: the counts line of a database file and
// the settings from the environment.
#include <cstdint>
#include <string_view>

// s without the characters of `blanks` at either end.
std::string_view trimBlanks(std::string_view s, std::string_view blanks = " ");

// Decimal digits only, at least one; false for anything else and past the range of int64.
bool parseDigits(std::string_view digits, std::int64_t& value);

// A whole decimal number with an optional minus sign, blanks around it skipped, at most 18
// digits: the counts line of a database file.
bool parseWholeNumber(std::string_view item, std::int64_t& value);

// A size in bytes: digits with an optional k, M or G (either case) for 2^10, 2^20, 2^30;
// blanks and tabs around it skipped. "640000", "512k", "64M", "2G".
bool parseByteSize(std::string_view item, std::int64_t& value);
