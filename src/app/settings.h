// The settings kept between runs in tavelon.ini: the last list folder as its first line, and
// optional later lines such as "site=http://example.org" (the web site of the help pages and the
// version file; none by default, which means no network use at all).
// The file lives beside the program; where that folder is not writable (an installed program)
// it lives in the user's configuration folder. TAVELON_CONFIG_DIR overrides both (tests).
#pragma once
#include <string>

namespace tavelon {

// The folder that holds tavelon.ini, ending in '/':
// $TAVELON_CONFIG_DIR when set and not empty; else programDir when it is a writable folder;
// else $XDG_CONFIG_HOME/tavelon/ (absolute values only) or ~/.config/tavelon/.
std::string settingsFolder(const std::string& programDir);
// settingsFolder(programDir) + "tavelon.ini".
std::string settingsPath(const std::string& programDir);

// The first line of the file (without line end), or "" when it is missing or unreadable.
std::string readListFolder(const std::string& iniPath);
// Rewrites the file with folder as its first line (later lines are kept), creating its folder
// when needed.
// Returns false when it cannot be written (nothing is reported: the setting is a convenience).
bool writeListFolder(const std::string& iniPath, const std::string& folder);

// The site address of the help pages and the version file, without a trailing '/':
// $TAVELON_SITE when set (also when empty), else the "site=" line of the file, else "" (none).
std::string siteAddress(const std::string& iniPath);

}  // namespace tavelon
