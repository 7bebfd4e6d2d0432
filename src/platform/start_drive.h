#pragma once
// Which drive a run starts on: the one whose directory holds the working directory.
#include <map>
#include <string>

struct DrivePlace {
  char drive = 0;     // 0: no drive's directory holds the path
  std::string below;  // the host path below the drive's directory, "" at its root
};

// The drive whose directory (a normalised host path) holds path, the deepest such directory
// winning, C: winning a tie, then the first letter. Paths are compared as given, part by part.
DrivePlace driveHolding(const std::map<char, std::string>& roots, const std::string& path);
