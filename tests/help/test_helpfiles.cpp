// The short-reference pages as the build puts them beside the program: one page per window in
// both help languages, each linking only to pages and files that are there, and found by the
// start of the program as the local help base.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/appstate.h"
#include "app/listcommands.h"

namespace fs = std::filesystem;

namespace tavelon {
namespace {

fs::path programDir() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HelpFiles, EveryWindowHasAPageInBothLanguagesWithWorkingLinks) {
  const fs::path dir = programDir() / "tavelon_helpfiles";
  ASSERT_TRUE(fs::is_directory(dir)) << "the build copies the pages beside the program";
  for (const char* window : {"form1_", "form3_", "form3d_", "form4_"})
    for (char letter : {'d', 'e'}) {
      const std::string name = std::string(window) + letter + ".htm";
      const std::string page = readText(dir / name);
      ASSERT_FALSE(page.empty()) << name;
      EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos) << name;
      EXPECT_NE(page.find(letter == 'd' ? "lang=\"de\"" : "lang=\"en\""), std::string::npos)
          << name;
      EXPECT_NE(page.find("</html>"), std::string::npos) << name;
      const std::regex link("(?:href|src)=\"([^\"#:]+)\"");
      int links = 0;
      for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
        ++links;
        EXPECT_TRUE(fs::exists(dir / (*it)[1].str())) << name << " links to " << (*it)[1];
      }
      EXPECT_GE(links, 5) << name << ": the style and the other windows' pages";
    }
}

TEST(HelpFiles, TheStartFindsThePagesBesideTheProgram) {
  for (char sep : {'.', ','}) {
    AppState st;
    formCreate(st, programDir().string(), (programDir() / "no-such.ini").string(), sep, {});
    EXPECT_EQ(st.helpBase, programDir().string() + "/tavelon_helpfiles/");
    EXPECT_TRUE(fs::exists(st.helpBase + st.helpPage)) << st.helpPage;
  }
}

}  // namespace
}  // namespace tavelon
