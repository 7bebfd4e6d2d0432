// kvtool check against the load on arbitrary bytes: one reader, so check finds no problem
// exactly when the load takes the file, and its first problem is the load's verdict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file_load.h"
#include "core/store.h"
#include "kvtool/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const CheckReport report = checkDatabaseBytes(bytes);
  Database db;
  // Memory enough for any count a file of this size can hold: the verdict is the file's.
  const ErrorCode verdict = decodeDatabase(bytes, std::int64_t{1} << 40, db);
  const ErrorCode first = report.problems.empty() ? ErrorCode::none : report.problems.front().code;
  if (first != verdict) std::abort();
  for (const auto* list : {&report.problems, &report.notes}) {
    for (const CheckProblem& p : *list) {
      for (char c : p.text) {
        // One line each, and nothing of the file's bytes: no control reaches a terminal.
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) std::abort();
      }
    }
  }
  return 0;
}
