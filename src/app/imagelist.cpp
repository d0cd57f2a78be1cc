// Entry reading and the adding rules of the image list.
#include "app/imagelist.h"

namespace tavelon {

std::string ImageList::nameAt(int i) const {
  const std::string& e = lines[i];
  if (e.size() <= 4) return {};
  return e.substr(4);
}

std::vector<int> ImageList::markedIndices() const {
  std::vector<int> out;
  for (int i = 0; i < count(); ++i)
    if (isMarked(i)) out.push_back(i);
  return out;
}

bool ImageList::istneu(const std::string& entry) const {
  std::string name = entry.size() > 4 ? entry.substr(4) : std::string();
  // The whole name, not a name it begins with: "a.jpg" is new beside "a.jpg.png".
  for (const auto& l : lines)
    if (l.size() >= 4 && l.compare(4, std::string::npos, name) == 0 && !name.empty()) return false;
  return true;
}

bool ImageList::addGenerated(const std::string& name, int pos) {
  std::string entry = "[_] " + name;
  if (!istneu(entry)) return false;
  if (pos < 0) pos = 0;
  if (pos > count()) pos = count();
  lines.insert(lines.begin() + pos, entry);
  return true;
}

bool ImageList::addMarked(const std::string& name) {
  std::string entry = "[X] " + name;
  if (!istneu(entry)) return false;
  lines.push_back(entry);
  ++marked;
  return true;
}

void ImageList::recount() {
  uint16_t n = 0;
  for (int i = 0; i < count(); ++i)
    if (isMarked(i)) ++n;
  marked = n;
}

}  // namespace tavelon
