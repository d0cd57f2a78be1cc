// Where tavelon.ini lives and how it is read and written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/settings.h"
#include "support/fixtures.h"

using namespace tavelon;
using tavelon::test::TempDir;

namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

}  // namespace

TEST(Settings, LocationOverrideProgramFolderAndUserFolder) {
  TempDir prog, home, xdg;
  {
    EnvVar over("TAVELON_CONFIG_DIR", "/somewhere/cfg");
    EXPECT_EQ(settingsPath(prog.path().string()), "/somewhere/cfg/tavelon.ini");
  }
  EnvVar over("TAVELON_CONFIG_DIR", nullptr);
  EnvVar h("HOME", home.path().c_str());
  {
    EnvVar x("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(settingsPath(prog.path().string()), prog.folder() + "tavelon.ini");
    // A program folder that cannot take the file (here: not a folder) sends it home.
    tavelon::test::writeBytes(prog.file("notafolder"), "");
    EXPECT_EQ(settingsPath(prog.file("notafolder")), home.folder() + ".config/tavelon/tavelon.ini");
  }
  {
    EnvVar x("XDG_CONFIG_HOME", xdg.path().c_str());
    EXPECT_EQ(settingsFolder(prog.file("missing")), xdg.folder() + "tavelon/");
  }
  {
    EnvVar x("XDG_CONFIG_HOME", "relative/path");  // not absolute: ignored
    EXPECT_EQ(settingsFolder(prog.file("missing")), home.folder() + ".config/tavelon/");
  }
}

TEST(Settings, ReadWriteOneLine) {
  TempDir d;
  std::string ini = d.file("sub/tavelon.ini");
  EXPECT_EQ(readListFolder(ini), "");  // missing: empty, nothing said
  ASSERT_TRUE(writeListFolder(ini, "/photos/a b/"));
  EXPECT_EQ(tavelon::test::readBytes(ini), "/photos/a b/\n");
  ASSERT_TRUE(writeListFolder(ini, "/other/"));
  EXPECT_EQ(readListFolder(ini), "/other/");
  tavelon::test::writeBytes(ini, "/win/folder/\r\nsecond line\n");
  EXPECT_EQ(readListFolder(ini), "/win/folder/");
  std::filesystem::create_directory(d.file("dir.ini"));
  EXPECT_EQ(readListFolder(d.file("dir.ini")), "");  // unreadable: empty
  tavelon::test::writeBytes(d.file("plain"), "");
  EXPECT_FALSE(writeListFolder(d.file("plain/tavelon.ini"), "/z/"));  // cannot be written
}
