/*
 * Finds the drive for a host path by comparing strings alone, trying the roots in letter order and
 * keeping the best match so far.
 */
#include "platform/start_drive.h"

namespace {

// Whether path lies in root or below it, and the part below it.
bool holds(const std::string& root, const std::string& path, std::string& below) {
  if (path.empty() || root.empty()) return false;
  // "/" already ends in the slash that the general case looks for after the root.
  if (root == "/") {
    below = path.substr(1);
    return path.front() == '/';
  }
  if (path == root) {
    below.clear();
    return true;
  }
  // The slash check keeps /home/an from holding /home/anna.
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
    below = path.substr(root.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

DrivePlace driveHolding(const std::map<char, std::string>& roots, const std::string& path) {
  DrivePlace best;
  std::size_t bestDepth = 0;
  for (const auto& [letter, root] : roots) {
    std::string below;
    if (!holds(root, path, below)) continue;
    const std::size_t depth = root == "/" ? 0 : root.size();
    // The first match is taken even at depth 0. On a tie the earlier letter stays, unless C comes
    // later.
    if (best.drive == 0 || depth > bestDepth || (depth == bestDepth && letter == 'C' && best.drive != 'C')) {
      best.drive = letter;
      best.below = below;
      bestDepth = depth;
    }
  }
  return best;
}
