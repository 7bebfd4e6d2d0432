#pragma once
// A fresh directory as drive C: for a test, a fuzz target or a benchmark, removed with all
// that the run left in it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/disk.h"

struct ScratchDirectory {
  std::filesystem::path path;

  // A new directory "<prefix>-XXXXXX" below `parent`; throws when none can be made.
  explicit ScratchDirectory(const std::string& prefix,
                            const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

// Removes a tree, read-only files and directories a test closed to itself included.
void removeTree(const std::filesystem::path& dir);
// Empties a directory and keeps it.
void clearDirectory(const std::filesystem::path& dir);

// Drive C: is `dir`, current at its root; the printer writes dir/printer.prn; `memory` is what
// the program takes for its free memory (the host's when not given).
DiskSettings scratchDriveSettings(const std::filesystem::path& dir, std::optional<std::int64_t> memory = std::nullopt);
