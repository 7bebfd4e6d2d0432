#pragma once
// The records written out in large pieces, to standard output or to a file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvtool/record_layout.h"

// Output in large pieces to a file descriptor.
struct Output {
  int fd = 1;
  bool owned = false;
  std::string path;
  std::string temp;    // a file's output is written here and renamed to target when whole
  std::string target;
  std::string buffer;
  int error = 0;  // the first errno of a failed write
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  Output& operator=(Output&&) = default;
  // An output dropped before closeOutput (memory ran out on the way) takes its temporary file
  // with it: the earlier output stays as it was.
  ~Output();
};

// "" or "-" is standard output; a file is replaced only by a whole output (closeOutput), a pipe
// or device is written directly.
bool openOutput(const std::string& path, Output& out, std::string& error);
// Writes the buffer out once it holds a good piece, so that memory stays small.
void flushWhenFull(Output& out);
// Writes the rest and closes; false with the reason when any write failed.
bool closeOutput(Output& out, std::string& error);
