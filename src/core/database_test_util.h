#pragma once
// A database filled in memory, as a load or the user would leave it, for the file tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/store.h"

inline Database makeDatabase(const std::vector<std::string>& lineNames,
                             const std::vector<std::vector<std::string>>& records, const std::string& password = "") {
  Database db;
  EXPECT_EQ(allocateStore(db, 10'000'000, static_cast<std::int64_t>(lineNames.size()) - 1,
                          static_cast<std::int64_t>(records.size()) - 1),
            ErrorCode::none);
  db.lineNames = lineNames;
  for (std::size_t r = 0; r < records.size(); ++r) setRecord(db, static_cast<std::int64_t>(r), records[r]);
  db.password = password;
  db.unlockPassword = password;
  return db;
}
