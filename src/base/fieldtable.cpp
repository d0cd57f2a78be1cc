// The help columns of a field table.
#include "base/fieldtable.h"

#include <algorithm>

namespace tavelon {

// Pads each left part to the longest one, so the texts start at column width + 4, the same indent
// that a line break inside a text gets.
std::string formatHelpRows(const std::vector<HelpRow>& rows) {
  size_t width = 0;
  for (const HelpRow& r : rows) width = std::max(width, r.left.size());
  std::string out;
  for (const HelpRow& r : rows) {
    std::string line = "  " + r.left + std::string(width - r.left.size() + 2, ' ');
    for (char c : r.text) {
      line += c;
      if (c == '\n') line += std::string(width + 4, ' ');
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace tavelon
