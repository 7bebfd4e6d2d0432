/*
 * Builds one shell line that reads the count before raising it: no count yet picks `first`,
 * otherwise `then`.
 */
#include "print_commands.h"

std::string commandFailingFirst(const std::filesystem::path& runs, const std::string& first, const std::string& then) {
  const std::string counter = "'" + runs.string() + "'";
  return "|n=$(cat " + counter + " 2>/dev/null); echo $((${n:-0} + 1)) > " + counter + "; if [ -z \"$n\" ]; then " +
         first + "; else " + then + "; fi";
}
