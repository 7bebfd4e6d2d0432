#pragma once
#include "core/layer.h"

// The sizes of what a user types into a database. The program's fields, the file reader, and
// kvtool's import and check all take them from here, so none of them can let through what
// another refuses.
#include <cstddef>
#include <cstdint>

constexpr std::size_t maxLineNameLength = 25;
constexpr std::size_t maxTextLength = 50;
constexpr std::size_t maxPasswordLength = 19;
constexpr std::int64_t minLinesPerRecord = 2;
constexpr std::int64_t maxLinesPerRecord = 8;
