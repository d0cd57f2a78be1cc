// Location, reading and writing of tavelon.ini.
#include "app/settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace tavelon {

namespace fs = std::filesystem;

namespace {

// Finds, reads and rewrites a small text file whose first line is a folder and whose later lines
// are kept as they stand. settingsPath builds on settingsFolder, and the other public functions
// take the resulting path. Nothing is cached: each call looks at the environment or the file
// again.
std::string withSlash(std::string f) {
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string settingsFolder(const std::string& programDir) {
  std::string over = envValue("TAVELON_CONFIG_DIR");
  if (!over.empty()) return withSlash(over);
  std::error_code ec;
  // The error code form keeps an unreadable folder from throwing; it then counts as unusable and
  // the search goes on.
  if (!programDir.empty() && fs::is_directory(programDir, ec) &&
      ::access(programDir.c_str(), W_OK) == 0)
    return withSlash(programDir);
  std::string xdg = envValue("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return withSlash(xdg) + "tavelon/";
  std::string home = envValue("HOME");
  // Without a home folder the program's own folder is the last resort, even though it failed the
  // test above.
  if (home.empty()) return withSlash(programDir);
  return withSlash(home) + ".config/tavelon/";
}

std::string settingsPath(const std::string& programDir) {
  return settingsFolder(programDir) + "tavelon.ini";
}

std::string readListFolder(const std::string& iniPath) {
  std::ifstream in(iniPath, std::ios::binary);
  if (!in) return {};
  std::string line;
  if (!std::getline(in, line)) return {};
  // The file is opened in binary mode, so a line ended by CR LF still carries its CR here.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

// Every line after the first (further settings such as "site="), kept when the folder changes.
std::vector<std::string> laterLines(const std::string& iniPath) {
  std::vector<std::string> lines;
  std::ifstream in(iniPath, std::ios::binary);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!first) lines.push_back(line);
    first = false;
  }
  return lines;
}

}  // namespace

bool writeListFolder(const std::string& iniPath, const std::string& folder) {
  std::error_code ec;
  fs::path p(iniPath);
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  // The later lines must be read before the rename below replaces the file they come from.
  const std::vector<std::string> later = laterLines(iniPath);
  std::string tmp = iniPath + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << folder << "\n";
    for (const std::string& l : later) out << l << "\n";
    if (!out.flush()) return false;
  }
  // The new text is complete in a neighbouring file before it takes the old one's name, so a
  // failed write leaves the old settings in place.
  fs::rename(tmp, iniPath, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// The first line is not searched, so a list folder whose name starts with "site=" is not mistaken
// for the setting.
std::string siteAddress(const std::string& iniPath) {
  if (const char* v = std::getenv("TAVELON_SITE")) return v;
  for (const std::string& l : laterLines(iniPath))
    if (l.rfind("site=", 0) == 0) {
      std::string site = l.substr(5);
      while (!site.empty() && site.back() == '/') site.pop_back();
      return site;
    }
  return {};
}

}  // namespace tavelon
