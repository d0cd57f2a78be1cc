// The free "enh" name search and the generated-name test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/enhnames.h"
#include "support/fixtures.h"

namespace tavelon {
namespace fs = std::filesystem;

TEST(EnhNames, SearchSkipsExistingAndWidensAfterNine) {
  const fs::path dir = fs::temp_directory_path() / ("tavelon-enh-" + std::to_string(::getpid()));
  // Process ids get reused; a leftover qvenh-01.jpg would break the first expectation.
  fs::remove_all(dir);
  fs::create_directories(dir);
  AppState st;
  st.list.folder = dir.string() + "/";
  st.saveAs = ".jpg";
  EXPECT_EQ(nextenhname(st), "qvenh-01.jpg");
  // The search itself reserves nothing: the number moves on only once a file of that name exists.
  std::ofstream(dir / "qvenh-01.jpg") << "x";
  EXPECT_EQ(nextenhname(st), "qvenh-02.jpg");
  // With 01 already there, this takes all nine names with a leading zero.
  for (int i = 2; i <= 9; ++i) std::ofstream(dir / ("qvenh-0" + std::to_string(i) + ".jpg")) << "x";
  EXPECT_EQ(nextenhname(st), "qvenh-10.jpg");
  st.saveAs = ".png";  // another extension: every name is free again
  EXPECT_EQ(nextenhname(st), "qvenh-01.png");
  fs::remove_all(dir);
}

TEST(EnhNames, GeneratedNames) {
  AppState st;
  st.outputPrefix = "my";
  // The last two cases show that "qv" inside a name is not enough and that case matters.
  struct Case { const char* name; bool generated; } cases[] = {
      {"qvstk.jpg", true}, {"mystk.jpg", true}, {"enh-01.jpg", true}, {"slice3.bmp", true},
      {"clip_a.jpg", true}, {"a.jpg", false}, {"xyqv.jpg", false}, {"Qv.jpg", false}};
  for (const auto& c : cases) EXPECT_EQ(tavelonname(st, c.name), c.generated) << c.name;
}

}  // namespace tavelon
