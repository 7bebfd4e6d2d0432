#pragma once
#include "kvtool/layer.h"

// Long lines folded as vCard (RFC 6350) and LDIF (RFC 2849) fold them.
#include <cstddef>
#include <string>
#include <string_view>

// Appends `line` in pieces of at most `width` bytes, each ended by `lineEnd`; every piece after
// the first begins with one blank, which counts toward its width. A cut never falls inside a
// UTF-8 character.
void appendFolded(std::string& out, std::string_view line, std::size_t width, std::string_view lineEnd);
