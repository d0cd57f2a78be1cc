// Generated-name tests and the free "enh" name search.
#include "app/enhnames.h"

#include <filesystem>

namespace tavelon {
namespace {

bool startsWith(const std::string& s, const std::string& p) {
  // An empty prefix matches nothing; otherwise an empty output prefix would make tavelonname true
  // for every name.
  return !p.empty() && s.compare(0, p.size(), p) == 0;
}

}  // namespace

bool tavelonname(const AppState& st, const std::string& name) {
  return startsWith(name, "qv") || startsWith(name, st.outputPrefix) || startsWith(name, "enh") ||
         startsWith(name, "slice") || startsWith(name, "clip");
}

std::string saveExtension(const AppState& st) {
  if (st.saveAs != "asis") return st.saveAs;
  std::string s = st.loadedName;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The text counts anywhere in the name, tested in savejpg's order, so both settle on the same
  // extension: "a.bmp.jpg" gives ".bmp".
  if (s.find(".bmp") != std::string::npos) return ".bmp";
  if (s.find(".png") != std::string::npos) return ".png";
  if (s.find(".gif") != std::string::npos) return ".gif";
  return ".jpg";
}

std::string nextenhname(const AppState& st) {
  const std::string ext = saveExtension(st);
  std::string name = st.outputPrefix + "enh-0";
  int i = 1;
  std::error_code ec;
  while (std::filesystem::exists(st.list.folder + name + std::to_string(i) + ext, ec)) {
    // Runs before the increment: when 9 is taken, the zero is dropped and i becomes 10, giving
    // "enh-10" and not "enh-010".
    if (i > 8) name = st.outputPrefix + "enh-";
    ++i;
  }
  return name + std::to_string(i) + ext;
}

}  // namespace tavelon
