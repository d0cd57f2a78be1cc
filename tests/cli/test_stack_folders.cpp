// tavelon-cli stack-folders end to end: the results in DIR, skipped and failing folders with
// the others finished, the same bytes with --jobs 4 as with --jobs 1, --resume, bad arguments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "support/fixtures.h"

namespace tavelon {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::runCli;
using test::TempDir;
using test::writeBytes;

// Writes a batch into dir: seven series of JPEG frames (two of them drifting), one folder with a
// broken frame, one with a single frame, one holding an earlier result and a sidecar file.
void writeBatch(const TempDir& dir) {
  // Sizes and lengths vary with k: widths run from 160 to 208 and the frame counts are 4, 5, 6, 4,
  // 5, 6, 4. Folders therefore take different amounts of work, so with several jobs they need not
  // finish in the order they are listed.
  for (int k = 0; k < 7; ++k) {
    const std::string sub = "series_" + std::to_string(k);
    const std::vector<Bitmap> frames = makeDemoSeries(160 + 8 * k, 120, 4 + k % 3, k % 2);
    fs::create_directories(dir.path() / sub);
    for (size_t i = 0; i < frames.size(); ++i)
      writeImageFile(frames[i], dir.file(sub + "/img_" + std::to_string(i + 1) + ".jpg"), ".jpg");
  }
  fs::create_directories(dir.path() / "broken");
  const std::vector<Bitmap> two = makeDemoSeries(64, 48, 2);
  writeImageFile(two[0], dir.file("broken/a.png"), ".png");
  writeImageFile(two[1], dir.file("broken/b.png"), ".png");
  // Two decodable frames come first, so the folder has enough image files to be attempted, and it
  // fails on c.png instead of being skipped.
  writeBytes(dir.file("broken/c.png"), "not a png at all");
  fs::create_directories(dir.path() / "single");
  writeImageFile(two[0], dir.file("single/only.bmp"), ".bmp");
  // The name has the pattern of a stacking result, so the run must leave this file out of the
  // series and say so on stderr. Neither it nor the .xmp file may raise the frame count of
  // series_3, which stays at 4 + 3 % 3 = 4.
  writeImageFile(two[0], dir.file("series_3/qvstk#4_sup1.jpg"), ".jpg");
  writeBytes(dir.file("series_3/img_1.xmp"), "<x:xmpmeta/>");
}

// The files directly in dir with their bytes.
std::map<std::string, std::string> results(const TempDir& dir) {
  std::map<std::string, std::string> out;
  // The iterator doesn't descend, so the input frames in the subfolders never count as results.
  // The map is keyed by name, which lets two runs be compared with == whatever order the directory
  // is read in.
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.is_regular_file()) out[e.path().filename().string()] = readBytes(e.path().string());
  return out;
}

// Counts occurrences of part that don't overlap, which equals a number of lines only if part
// occurs once per line. part must not be empty, since the search position would then never
// advance.
int countLines(const std::string& text, const std::string& part) {
  int n = 0;
  size_t at = 0;
  while ((at = text.find(part, at)) != std::string::npos) ++n, at += part.size();
  return n;
}

TEST(StackFoldersCli, JobsGiveTheBytesOfOneJobAndFailuresAreReported) {
  TempDir one, four;
  writeBatch(one);
  writeBatch(four);
  const auto a = runCli({"stack-folders", "--save-depth-map", "--min-score", "2", one.folder()});
  const auto b = runCli(
      {"stack-folders", "--jobs", "4", "--save-depth-map", "--min-score", "2", four.folder()});
  // One failed folder is enough for exit code 1, even though the seven series are stacked. The
  // skipped folder is not what causes it: BadArguments expects 0 when a folder is merely skipped.
  EXPECT_EQ(a.exitCode, 1) << a.err;
  EXPECT_EQ(b.exitCode, 1) << b.err;
  const auto ra = results(one), rb = results(four);
  ASSERT_EQ(ra.size(), 14u);  // results and depth maps of the seven series
  for (const auto& [name, bytes] : ra) {
    // Stops before rb.at(name), which would throw for a missing name. The byte comparison below is
    // wrapped in EXPECT_TRUE so that a mismatch prints the file name and not the binary contents.
    ASSERT_TRUE(rb.count(name)) << name;
    EXPECT_TRUE(bytes == rb.at(name)) << name << " differs with --jobs 4";
  }
  // The counters follow the folders' order: broken 1, series_0 .. series_6 2..8, single 9.
  EXPECT_TRUE(ra.count("02qv_img_1stk#4_sup2.jpg"));
  // series_6 is the eighth folder, hence 08, and its depth map has the same counter as its stack.
  // The sup2 goes with --min-score 2; runs in these tests without that option expect sup1.
  EXPECT_TRUE(ra.count("08qv_img_1map#4_sup2.jpg"));
  for (const auto* r : {&a, &b}) {
    // Each written file is printed on a line of its own, followed by the table: 14 paths, 1 header
    // and 9 folder rows make 24 newlines.
    EXPECT_EQ(countLines(r->out, "\n"), 14 + 1 + 9) << r->out;  // written, header, folders
    EXPECT_NE(r->out.find("folder"), std::string::npos);
    // The leading spaces and the newline tie the match to the status column at the end of a row,
    // so the word elsewhere in the output isn't counted.
    EXPECT_EQ(countLines(r->out, "  stacked\n"), 7) << r->out;
    EXPECT_NE(r->out.find("failed (" + (r == &a ? one : four).folder() + "broken/c.png"),
              std::string::npos)
        << r->out;
    EXPECT_NE(r->out.find("skipped (fewer than two image files)"), std::string::npos);
    EXPECT_NE(r->err.find("series_3: left out 1 generated file(s): qvstk#4_sup1.jpg"),
              std::string::npos)
        << r->err;
  }
  // The table: folder, frames, result file, seconds, status.
  EXPECT_NE(a.out.find("series_3       4  05qv_img_1stk#4_sup2.jpg"), std::string::npos) << a.out;
}

// Runs a batch, deletes one of its three results and resumes. The deleted file must come back
// under its old name with its old bytes, while the other two folders are only reported as done.
TEST(StackFoldersCli, ResumeStacksOnlyWhatIsMissing) {
  TempDir dir;
  for (int k = 0; k < 3; ++k) {
    fs::create_directories(dir.path() / ("s" + std::to_string(k)));
    const std::vector<Bitmap> frames = makeDemoSeries(96, 64, 3);
    for (int i = 0; i < 3; ++i)
      writeImageFile(frames[i],
                     dir.file("s" + std::to_string(k) + "/F" + std::to_string(i) + ".png"), ".png");
  }
  const auto first = runCli({"stack-folders", "--save-as", "bmp", dir.folder()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const auto before = results(dir);
  ASSERT_EQ(before.size(), 3u);
  // The middle result is removed, so the repeated run shows that the counter comes from the
  // folder's place in the list. Numbering only the folders still to be stacked would give 01 here.
  fs::remove(dir.file("02qv_F0stk#4_sup1.bmp"));
  const auto again = runCli({"stack-folders", "--save-as", "bmp", "--resume", dir.folder()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // rfind with position 0 can match only at the start, so this is a prefix test: the first line
  // printed must be the restored file.
  EXPECT_EQ(again.out.rfind(dir.folder() + "02qv_F0stk#4_sup1.bmp\n", 0), 0u) << again.out;
  EXPECT_EQ(countLines(again.out, "done before"), 2) << again.out;
  // Compares names and bytes together, so it also fails if resuming adds a file or changes one of
  // the two that were kept.
  EXPECT_EQ(results(dir), before);
  // Another name (here: other parameters) is another result.
  const auto other = runCli({"stack-folders", "--save-as", "bmp", "--resume", "--patch", "0",
                             "--min-score", "3", dir.folder()});
  // The three earlier results are still in the folder, yet none may count as done, because the
  // changed parameters lead to other file names.
  EXPECT_EQ(countLines(other.out, "  stacked\n"), 3) << other.out;
}

TEST(StackFoldersCli, TestFourRunsWithJobsAndResume) {
  TempDir one, three;
  for (const TempDir* d : {&one, &three})
    for (int k = 0; k < 4; ++k) {
      const std::string sub = "s" + std::to_string(k);
      fs::create_directories(d->path() / sub);
      const std::vector<Bitmap> frames = makeDemoSeries(80 + 4 * k, 60, 3);
      for (int i = 0; i < 3; ++i)
        writeImageFile(frames[i], d->file(sub + "/p" + std::to_string(i) + ".bmp"), ".bmp");
    }
  const auto a = runCli({"stack-folders", "--test4", one.folder()});
  const auto b = runCli({"stack-folders", "--test4", "--jobs", "3", three.folder()});
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  EXPECT_EQ(results(one).size(), 16u);  // four results per folder
  EXPECT_TRUE(results(one) == results(three));
  const auto again = runCli({"stack-folders", "--test4", "--resume", one.folder()});
  // The rows are counted per folder, not per file: 16 existing results give 4 rows, one for each
  // folder with its four results present.
  EXPECT_EQ(countLines(again.out, "done before"), 4) << again.out;
}

// Runs tavelon-cli and sends Ctrl+C (SIGINT) once its stderr holds the text.
test::CliResult interruptCli(const std::vector<std::string>& args, const std::string& when) {
  TempDir tmp;
  const std::string outPath = tmp.file("out"), errPath = tmp.file("err");
  // The child sends stdout and stderr to files, so the parent can look for the text while the
  // program runs and read both in full afterwards, with no pipe that could fill up and block the
  // child.
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    std::vector<std::string> copy = args;
    std::string cli = TAVELON_CLI_PATH;
    // argv holds pointers into cli and copy, so both must stay alive and unchanged until execv
    // replaces the process.
    std::vector<char*> argv{cli.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(cli.c_str(), argv.data());
    // Reached only if execv fails. _exit ends the forked copy at once, without running the test
    // program's exit handlers or flushing its inherited output buffers a second time.
    _exit(127);
  }
  // Limits the wait to 60 seconds. If the text never appears, the signal is sent all the same, so
  // the test can't hang in this loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until &&
         readBytes(errPath).find(when) == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGINT);
  int status = 0;
  // Waiting comes before the files are read, so they hold everything the child wrote. A child
  // killed by the signal gives -1, which tells it apart from one that handles SIGINT and exits
  // with a code of its own.
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readBytes(outPath), readBytes(errPath)};
}

TEST(StackFoldersCli, CtrlCLeavesOnlyFinishedResultsAndResumeDoesTheRest) {
  TempDir dir;
  const std::vector<Bitmap> frames = makeDemoSeries(640, 480, 8);
  fs::create_directories(dir.path() / "f00");
  for (int i = 0; i < 8; ++i)
    writeImageFile(frames[i], dir.file("f00/img_" + std::to_string(i + 1) + ".jpg"), ".jpg");
  for (int k = 1; k < 12; ++k) {
    // The padding gives f00 to f11, so sorting by text agrees with sorting by number.
    const std::string sub = (k < 10 ? "f0" : "f") + std::to_string(k);
    fs::create_directories(dir.path() / sub);
    for (int i = 0; i < 8; ++i) {
      const std::string name = "/img_" + std::to_string(i + 1) + ".jpg";
      // Hard links give twelve full folders from a single set of encoded frames. They need one
      // file system, which holds here because all folders lie under dir.
      fs::create_hard_link(dir.file("f00" + name), dir.file(sub + name));
    }
  }
  const auto r = interruptCli({"stack-folders", "--jobs", "2", dir.folder()}, "[1/12]");
  // 130 is the usual shell code for an interrupted program, 128 plus SIGINT's number 2. Here the
  // program has to return it itself, since interruptCli reports death by signal as -1.
  EXPECT_EQ(r.exitCode, 130) << r.err;
  const size_t kept = results(dir).size();
  // Fails if all twelve folders finished before the signal took effect. The batch must therefore
  // stay long enough to be still running when the first progress text is noticed.
  EXPECT_LT(kept, 12u) << r.out;
  EXPECT_EQ(static_cast<size_t>(countLines(r.out, "  stacked\n")), kept)
      << "a result in DIR for every finished folder and no other: " << r.out;
  const auto again = runCli({"stack-folders", "--jobs", "2", "--resume", dir.folder()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // Resuming must recognise exactly the kept results. If 3 were left, 3 rows say "done before" and
  // the other 9 folders are stacked, which brings the total to 12.
  EXPECT_EQ(static_cast<size_t>(countLines(again.out, "done before")), kept) << again.out;
  EXPECT_EQ(results(dir).size(), 12u);
}

TEST(StackFoldersCli, BadArguments) {
  TempDir dir;
  fs::create_directories(dir.path() / "a");
  // Code 2 stands for a command line that is refused, 1 for a folder that can't be processed, and
  // 0 for a run with nothing to stack.
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"stack-folders"}, 2},
      {{"stack-folders", dir.folder(), dir.folder()}, 2},
      {{"stack-folders", "--jobs", "0", dir.folder()}, 2},
      {{"stack-folders", "--jobs", "two", dir.folder()}, 2},
      {{"stack-folders", "--min-score", "x", dir.folder()}, 2},
      {{"stack-folders", "--resume", "--time-stamp", dir.folder()}, 2},
      {{"stack-folders", "--sort", "random", dir.folder()}, 2},
      {{"stack-folders", dir.file("missing")}, 1},
      {{"stack-folders", dir.folder()}, 0},  // a subfolder without images is skipped
  };
  for (const Case& c : cases) {
    const auto r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.args.back() << ": " << r.err;
  }
  // Checked once after all cases, including the one that succeeds: none of them may leave a file
  // directly in dir.
  EXPECT_EQ(results(dir).size(), 0u);
}

}  // namespace
}  // namespace tavelon
