// Test helpers: temporary folders, running the CLI, pattern bitmaps.
#include "support/fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tavelon::test {

// Support code for tests that need scratch files, a child process or repeatable pixels. runCli
// ties the helpers together: the child's output goes to files in a TempDir, and readBytes loads
// them before that folder is removed on return.
TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so tmpl holds the real path afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavelon-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal without throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

CliResult runCli(const std::vector<std::string>& args) {
  TempDir tmp;
  // Files, unlike pipes, cannot fill up and block the child while the parent sits in waitpid.
  std::string outPath = tmp.file("out"), errPath = tmp.file("err");
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    std::string cli = TAVELON_CLI_PATH;
    argv.push_back(cli.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(cli.c_str(), argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stdio buffers inherited from
    // the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CliResult r;
  // A child killed by a signal gives -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readBytes(outPath);
  r.err = readBytes(errPath);
  return r;
}

Bitmap patternBitmap(int w, int h, PixelFormat f, unsigned seed) {
  Bitmap b(w, h, f);
  std::mt19937 rng(seed);
  // Keeps the top byte of each 32-bit draw: 0x12345678 gives 0x12.
  for (size_t i = 0; i < b.byteCount(); ++i) b.data()[i] = static_cast<uint8_t>(rng() >> 24);
  return b;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace tavelon::test
