/*
 * Cuts a long line into pieces, stepping back from a cut that would land on a UTF-8 continuation
 * byte, and appends them to the output.
 */
#include "kvtool/folded_line.h"

void appendFolded(std::string& out, std::string_view line, std::size_t width, std::string_view lineEnd) {
  std::size_t limit = width;
  while (line.size() > limit) {
    std::size_t cut = limit;
    while (cut > 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line.substr(0, cut));
    out.append(lineEnd);
    out += ' ';
    line.remove_prefix(cut);
    limit = width - 1;
  }
  out.append(line);
  out.append(lineEnd);
}
