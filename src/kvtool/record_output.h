#pragma once
#include "kvtool/layer.h"

// The records written out in large pieces, to standard output or to a file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvtool/record_layout.h"
#include "platform/charset.h"
#include "platform/errors.h"
#include "platform/safe_write.h"

// Output in large pieces, to standard output or to a file through the crash-safe write.
struct Output {
  std::string path;  // "" for standard output
  PreparedWrite file;
  std::string buffer;                     // UTF-8
  CharsetEncoder encoder;                 // what the buffer is written in
  int error = 0;                          // the first errno of a failed write to standard output
  ErrorCode fileError = ErrorCode::none;  // the first failure of the file's write
};

// "" or "-" is standard output; a file is replaced only by a whole output (closeOutput), as
// the shell's redirect would write it where a user notices (platform/safe_write.h).
bool openOutput(const std::string& path, Output& out, std::string& error);
// Writes the buffer out once it holds a good piece, so that memory stays small.
void flushWhenFull(Output& out);
// Whether a write has failed already: the rest need not be made.
inline bool outputFailed(const Output& out) { return out.error != 0 || out.fileError != ErrorCode::none; }
// Writes the rest and closes; false with the reason when any write failed.
bool closeOutput(Output& out, std::string& error);
