// The series-command driver of tavelon-cli end to end: generated files left out of a rerun,
// the output folder, Ctrl+C, the frame order, "--", inputs that are no files, the xy copies that
// must not replace anything, stdout on a terminal and the help columns.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

// exitCode stays -1 when the child ended by a signal instead of exiting. A terminal run leaves err
// empty, because both streams arrive in out.
struct Spawned {
  int exitCode = -1;
  std::string out, err;
};

// Runs tavelon-cli in folder cwd (empty: this one). interruptWhen: Ctrl+C (SIGINT) is sent once
// stderr contains that text. terminal: stdout and stderr are one pseudo terminal (out holds
// both).
Spawned spawnCli(const std::vector<std::string>& args, const std::string& cwd = "",
                 const std::string& interruptWhen = "", bool terminal = false) {
  // The child writes its streams to files here, so it cannot block on a full pipe while the parent
  // waits, and stderr can be read while the run goes on. The folder must outlive the reads at the
  // end.
  TempDir tmp;
  const std::string outPath = tmp.file("out"), errPath = tmp.file("err");
  int master = -1;
  std::string slave;
  if (terminal) {
    // O_NOCTTY keeps this terminal from becoming the test process's own controlling terminal. The
    // slave side can be opened only after grantpt and unlockpt. ptsname returns a static buffer,
    // so the name is copied into a string before the fork.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Exit code 126 means the folder could not be entered, 127 further down that the program could
    // not be started. _exit leaves without running the exit handlers or flushing the stdio buffers
    // inherited from the test process.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int o, e;
    if (terminal) {
      // A session of its own detaches the child from the terminal the tests were started on,
      // before it opens the pseudo terminal.
      setsid();
      o = e = open(slave.c_str(), O_RDWR);
    } else {
      o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    dup2(o, 1);
    dup2(e, 2);
    // execv takes pointers to writable characters, so the arguments are copied. argv points into
    // copy and cli, which must not change between here and the call. The closing null pointer ends
    // the list.
    std::vector<std::string> copy = args;
    std::string cli = TAVELON_CLI_PATH;
    std::vector<char*> argv{cli.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(cli.c_str(), argv.data());
    _exit(127);
  }
  Spawned r;
  if (terminal) {
    char buf[4096];
    // The terminal is drained before waitpid, since a child that fills its buffer would block and
    // never exit. When the child's side is closed, Linux reports an error rather than an end of
    // file, so both 0 and -1 end the loop.
    for (;;) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, static_cast<size_t>(n));
    }
    close(master);
  } else if (!interruptWhen.empty()) {
    // After 60 seconds the signal is sent even if the text never came, so a silent run cannot hang
    // the test here. A child that has already ended is not yet waited for, so its pid cannot have
    // passed to another process.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until &&
           readBytes(errPath).find(interruptWhen) == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGINT);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a regular exit gives a code. A test that expects 130 therefore also shows that the
  // program caught SIGINT and exited by itself, since death by the signal would give -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!terminal) {
    r.out = readBytes(outPath);
    r.err = readBytes(errPath);
  }
  return r;
}

// Writes the n frames as stem1, stem2 and so on, and returns the paths in frame order. With ten or
// more frames that order differs from the one glob() gives.
std::vector<std::string> writeSeries(const TempDir& d, int n, const std::string& stem = "f",
                                     int w = 80, int h = 60, const std::string& ext = ".png") {
  std::vector<std::string> paths;
  const auto frames = makeDemoSeries(w, h, n, 0.5);
  for (int i = 0; i < n; ++i) {
    paths.push_back(d.file(stem + std::to_string(i + 1) + ext));
    writeImageFile(frames[i], paths.back(), ext);
  }
  return paths;
}

// args is taken by value, so a caller's list stays unchanged and calls can be nested.
std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& files) {
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

// Every image file of the folder, as a shell glob would give them.
std::vector<std::string> glob(const TempDir& d) {
  std::vector<std::string> all;
  for (const auto& e : fs::directory_iterator(d.path()))
    if (e.is_regular_file()) all.push_back(e.path().string());
  // Sorted by character code, as "Bild 1.png", "Bild 10.png", "Bild 2.png": '.' comes before '0',
  // and '1' before '2'.
  std::sort(all.begin(), all.end());
  return all;
}

TEST(SeriesCli, RerunLeavesOutItsOwnResultsUnlessAsked) {
  TempDir d;
  const auto files = writeSeries(d, 3);
  auto first = runCli(with({"stack", "--save-depth-map"}, files));
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string result = readBytes(d.file("qvstk#4_sup1.png"));
  // The glob now holds the result and the depth map: both are left out, with one warning.
  auto again = runCli(with({"stack", "--save-depth-map"}, glob(d)));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("left out 2 generated file(s)"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("qvmap#4_sup1.png"), std::string::npos);
  EXPECT_NE(again.err.find("3/3"), std::string::npos);
  EXPECT_EQ(readBytes(d.file("qvstk#4_sup1.png")), result);
  // The xy copies of given frames count as generated as well; --include-generated takes all.
  ASSERT_EQ(runCli(with({"align"}, files)).exitCode, 0);
  // The folder now holds 8 files: 3 frames, 3 xy copies, the result and the depth map. Leaving out
  // 5 brings the count back to 3/3.
  auto xy = runCli(with({"stack"}, glob(d)));
  EXPECT_NE(xy.err.find("left out 5 generated file(s)"), std::string::npos) << xy.err;
  EXPECT_NE(xy.err.find("3/3"), std::string::npos);
  // Here the earlier result is itself one of the 8 inputs, so another prefix is asked for.
  auto all = runCli(with({"stack", "--include-generated", "--prefix", "zz"}, glob(d)));
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.err.find("left out"), std::string::npos);
  EXPECT_NE(all.err.find("8/8"), std::string::npos) << all.err;
  // Only generated files left: too few frames, exit 2.
  auto none = runCli({"stack", d.file("qvstk#4_sup1.png"), d.file("qvmap#4_sup1.png")});
  EXPECT_EQ(none.exitCode, 2);
}

TEST(SeriesCli, OutputFolderIsCreatedAndCheckedBeforeThePass) {
  TempDir d, o;
  const auto files = writeSeries(d, 2);
  // Two levels are missing, so the parent folder has to be made as well.
  const std::string deep = o.file("a/b");
  auto r = runCli(with({"stack", "--out-dir=" + deep}, files));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, deep + "/qvstk#4_sup1.png\n");
  // A folder that cannot be made (below a file) or written: exit 1 before any frame is read.
  test::writeBytes(o.file("plain"), "x");
  r = runCli(with({"stack", "--out-dir", o.file("plain/sub")}, files));
  EXPECT_EQ(r.exitCode, 1);
  // The progress text "Stacking" must be absent, which shows that the folder was checked before
  // the pass began.
  EXPECT_EQ(r.err.find("Stacking"), std::string::npos) << r.err;
  r = runCli(with({"stack", "--out-dir", o.file("plain")}, files));
  EXPECT_EQ(r.exitCode, 2) << r.err;  // a file, not a folder
  if (geteuid() != 0) {               // the superuser writes anywhere
    fs::create_directory(o.file("ro"));
    // Mode 0500 lets the owner list and enter the folder but not create files in it. The write
    // right is given back at the end of the block.
    chmod(o.file("ro").c_str(), 0500);
    r = runCli(with({"stack", "--out-dir", o.file("ro")}, files));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot be written"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Stacking"), std::string::npos) << r.err;
    chmod(o.file("ro").c_str(), 0700);
  }
}

TEST(SeriesCli, CtrlCSavesWhatTheFramesGiveAndExits130) {
  TempDir d;
  // Forty large frames on a single thread make the run long enough for the signal to arrive
  // midway. The check for "40/40" below fails if the run finished first.
  const auto files = writeSeries(d, 40, "f", 1200, 900, ".bmp");
  auto r = spawnCli(with({"stack", "--threads", "1", "--save-depth-map"}, files), "", "Stacking [");
  // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted command.
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_EQ(r.out, d.file("qvstk#4_sup1.bmp") + "\n" + d.file("qvmap#4_sup1.bmp") + "\n");
  EXPECT_TRUE(fs::exists(d.file("qvstk#4_sup1.bmp")));
  EXPECT_EQ(r.err.find("40/40"), std::string::npos) << "the run was not stopped";
  EXPECT_NE(r.err.find("stopped"), std::string::npos);
}

TEST(SeriesCli, NaturalOrderIsWarnedAboutAndSortedOnRequest) {
  TempDir d;
  writeSeries(d, 10, "Bild ");
  std::vector<std::string> natural;
  for (int i = 1; i <= 10; ++i) natural.push_back(d.file("Bild " + std::to_string(i) + ".png"));
  const auto globbed = glob(d);  // Bild 1, Bild 10, Bild 2, ...
  ASSERT_NE(globbed, natural);
  // One output folder per run, because the three depth maps have the same name and are compared
  // afterwards.
  TempDir a, b, c;
  auto given = runCli(with({"stack", "--save-depth-map", "--out-dir", a.folder()}, natural));
  ASSERT_EQ(given.exitCode, 0) << given.err;
  EXPECT_EQ(given.err.find("natural order"), std::string::npos);
  auto warned = runCli(with({"stack", "--save-depth-map", "--out-dir", b.folder()}, globbed));
  ASSERT_EQ(warned.exitCode, 0) << warned.err;
  const size_t at = warned.err.find("not in natural order ('Bild 10.png' before 'Bild 2.png')");
  EXPECT_NE(at, std::string::npos) << warned.err;
  // The search goes on one character after the first hit, so a second warning would be found.
  EXPECT_EQ(warned.err.find("not in natural order", at + 1), std::string::npos);  // once
  auto sorted = runCli(
      with({"stack", "--save-depth-map", "--sort", "natural", "--out-dir", c.folder()}, globbed));
  ASSERT_EQ(sorted.exitCode, 0) << sorted.err;
  EXPECT_EQ(sorted.err.find("natural order"), std::string::npos);
  // The depth map records the order: sorted equals given, the glob order differs.
  const std::string map = "qvmap#4_sup1.png";
  EXPECT_EQ(readBytes(c.file(map)), readBytes(a.file(map)));
  EXPECT_NE(readBytes(b.file(map)), readBytes(a.file(map)));
  EXPECT_EQ(runCli(with({"stack", "--sort", "size"}, natural)).exitCode, 2);
}

TEST(SeriesCli, DoubleDashEndsTheOptions) {
  TempDir d;
  const auto frames = makeDemoSeries(80, 60, 2, 0.5);
  writeImageFile(frames[0], d.file("-x.png"), ".png");
  writeImageFile(frames[1], d.file("b.png"), ".png");
  // The name must reach the program with its leading dash, which a full path would hide. So the
  // run starts inside the folder and gets bare names.
  auto r = spawnCli({"stack", "-x.png", "b.png"}, d.path().string());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("unknown option '-x.png'"), std::string::npos) << r.err;
  r = spawnCli({"stack", "--min-score=2", "--", "-x.png", "b.png"}, d.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, d.file("qvstk#4_sup2.png") + "\n");
  r = spawnCli({"align", "--", "-x.png", "b.png"}, d.path().string());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "xy-x.png\nxyb.png\n");
}

TEST(SeriesCli, InputsThatAreNoFilesOrGivenTwice) {
  TempDir d;
  const auto files = writeSeries(d, 2);
  // Opening a pipe for reading blocks until a writer comes, and none does here, so the type has to
  // be checked without opening it.
  ASSERT_EQ(mkfifo(d.file("pipe.png").c_str(), 0600), 0);
  fs::create_directory(d.file("folder.png"));
  fs::create_directory(d.file("photos"));  // a folder whose name is no picture's
  // One align case spells f1.png with "/./" in its path: a repeated input must be recognised
  // although the two texts differ.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{"stack", files[0], d.file("pipe.png")}, 1, "pipe.png: not a regular file"},
      {{"stack", files[0], d.file("folder.png")}, 1, "folder.png: not a regular file"},
      {{"stack", files[0], d.file("photos")}, 1, "photos: not a regular file"},
      {{"align", files[0], d.file("pipe.png")}, 1, "pipe.png: not a regular file"},
      {{"stack", files[0], files[1], files[0]}, 2, "is given twice"},
      {{"align", files[0], d.path().string() + "/./f1.png"}, 2, "is given twice"},
      {{"stack", "--min-score"}, 2, "--min-score needs a value"},
      {{"stack", "--test4=1", files[0], files[1]}, 2, "--test4 takes no value"},
  };
  for (const Case& c : cases) {
    auto r = runCli(c.args);  // a fifo is never opened: this would hang
    EXPECT_EQ(r.exitCode, c.code) << c.message << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  // glob() counts regular files only, so the pipe and the two folders do not add to the 2 frames.
  EXPECT_EQ(glob(d).size(), 2u);  // nothing written
}

TEST(SeriesCli, XyCopiesNeverReplaceAnInputOrAnExistingFile) {
  TempDir d;
  const auto frames = makeDemoSeries(80, 60, 3, 0.5);
  // The first letter picks the frame: a.png gets 0, b.png 1 and xyb.png 2. xyb.png thus starts as
  // a picture of its own, not as a copy of b.png.
  for (const char* n : {"a.png", "b.png", "xyb.png"})
    writeImageFile(frames[n[0] == 'a' ? 0 : n[0] == 'b' ? 1 : 2], d.file(n), ".png");
  const std::string own = readBytes(d.file("xyb.png"));
  // In each of these runs the copy of b.png would be named xyb.png, which is itself a given file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"align"}, std::vector<std::string>{"stack", "--align", "2x"},
        std::vector<std::string>{"stack", "--align", "2x", "--include-generated"}}) {
    auto r = runCli(with(args, {d.file("a.png"), d.file("b.png"), d.file("xyb.png")}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("xyb.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Nothing was changed"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(readBytes(d.file("xyb.png")), own);
    // The copy of a.png collides with nothing, yet it must not appear: the names are checked
    // before the first copy is written.
    EXPECT_FALSE(fs::exists(d.file("xya.png")));
    EXPECT_FALSE(fs::exists(d.file("xyxyb.png")));
  }
  // A file that is no input but has a copy's name is kept as well; --out-dir avoids it.
  auto r = runCli({"align", d.file("a.png"), d.file("b.png")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("would replace existing files: xyb.png"), std::string::npos) << r.err;
  EXPECT_EQ(readBytes(d.file("xyb.png")), own);
  TempDir o;
  r = runCli({"stack", "--align", "2x", "--out-dir", o.folder(), d.file("a.png"), d.file("b.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, o.file("xya.png") + "\n" + o.file("xyb.png") + "\n" +
                       o.file("qvstk#4_sup1_al2.png") + "\n");
  EXPECT_EQ(readBytes(d.file("xyb.png")), own);
  // The test runs align the copies again where a run clears the maps (p above 0): they read
  // the copies from --out-dir too.
  TempDir t;
  r = runCli({"stack", "--test4", "--weighted", "10", "--align", "2x", "--out-dir", t.folder(),
              d.file("a.png"), d.file("b.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The prefix appears twice because this is an aligned copy of the copy xya.png.
  EXPECT_TRUE(fs::exists(t.file("xyxya.png")));
  EXPECT_TRUE(fs::exists(t.file("qvstk#4_sup1_pam10_al2.png")));
  EXPECT_EQ(glob(d).size(), 3u);
}

TEST(SeriesCli, NamesOnATerminalStartTheirOwnLine) {
  TempDir d;
  const auto files = writeSeries(d, 3);
  auto r = spawnCli(with({"stack"}, files), "", "", true);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const size_t at = r.out.find(d.file("qvstk#4_sup1.png"));
  ASSERT_NE(at, std::string::npos) << r.out;
  // This must hold before the character in front of the name is read below.
  ASSERT_GT(at, 0u);
  // A terminal normally turns a line end into "\r\n", so the character just before the name is
  // still '\n'.
  EXPECT_EQ(r.out[at - 1], '\n') << r.out;
  EXPECT_NE(r.out.find("3/3"), std::string::npos);
}

// The help of every command: its options in one column, with the defaults of the table.
TEST(SeriesCli, HelpListsTheTableInAlignedColumns) {
  for (const char* command : {"stack", "align"}) {
    auto r = runCli({"help", command});
    ASSERT_EQ(r.exitCode, 0);
    const std::string head = "Options (defaults in brackets):\n";
    const size_t options = r.out.find(head);
    ASSERT_NE(options, std::string::npos) << r.out;
    size_t column = 0, start = options + head.size();
    // The option block ends at the first line that does not begin with a space.
    while (start < r.out.size() && r.out[start] == ' ') {
      const size_t end = r.out.find('\n', start);
      const std::string line = r.out.substr(start, end - start);
      // The search starts at 2 to skip the indent, finds the gap after the option and then the
      // first character of its description. In "  --sort ORDER    text" the gap begins at 14 and
      // the description at 18.
      const size_t text = line.find_first_not_of(' ', line.find("  ", 2));
      if (column == 0) column = text;
      EXPECT_EQ(text, column) << command << ": " << line;
      start = end + 1;
    }
    // Fails if the loop met no option line, in which case nothing was compared.
    EXPECT_GT(column, 0u);
    for (const char* option : {"--out-dir DIR", "--sort ORDER", "--  "})
      EXPECT_NE(r.out.find(option), std::string::npos) << command << " " << option;
  }
  auto stack = runCli({"help", "stack"});
  for (const char* row : {"--filter-set N", "[4]", "--include-generated", "--background KIND"})
    EXPECT_NE(stack.out.find(row), std::string::npos) << row;
  auto all = runCli({"--help"});
  const size_t a = all.out.find("align [options] FILE..."),
               s = all.out.find("stack [options] FILE...");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(s, std::string::npos);
  // Measures from the line break before the command to its description, so that two rows at
  // different places in the text can be compared.
  const auto textColumn = [&](size_t at) {
    return all.out.find_first_not_of(' ', all.out.find("  ", at)) - all.out.rfind('\n', at);
  };
  EXPECT_EQ(textColumn(a), textColumn(s));
}

}  // namespace
}  // namespace tavelon
