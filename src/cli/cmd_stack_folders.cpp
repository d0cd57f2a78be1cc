// tavelon-cli stack-folders: every first-level subfolder of DIR stacked as the batch dialog
// stacks it, with the options of stack, all results into DIR; several folders at once with
// --jobs, finished folders skipped with --resume, and a summary table at the end.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/listcommands.h"
#include "base/error.h"
#include "cli/driver.h"
#include "raster/parallel.h"
#include "stacking/stackfolders.h"
#include "stacking/stackrun.h"

namespace tavelon::cli {
namespace {

namespace fs = std::filesystem;

// Stacks the subfolders of one folder with a few job threads. folderArgsTable describes the
// options; runStackFolders parses them, lists the subfolders and starts the jobs. Each job takes
// the next index from a shared counter, lets Setup fill its own AppState and file list, and stores
// the outcome in the row of that index. The jobs share the read-only Setup and folder list, the
// counters, the rows and a mutex for the output. Once all jobs have ended, the rows are read in
// folder order for the table and the exit code.
struct FolderArgs {
  StackFields fields;
  StackMenuSettings menu;
  std::string threads = "0";
  std::string jobs = "1";
  bool resume = false;
  std::string sort = "alphabetical";
};

FieldTable<FolderArgs> folderArgsTable() {
  using A = FolderArgs;
  // The rows of the stack table are redirected to the fields member, so an option of that table
  // works here without being listed again.
  FieldTable<A> t = liftFields(stackFieldTable(), &A::fields);
  for (auto& f : liftFields(stackMenuTable(), &A::menu)) t.push_back(f);
  auto threads =
      textField<A>("", "--threads", "N", "threads for the pixel loops, 0 = all; shared by the jobs",
                   &A::threads);
  // The check comes before the assignment; parseArguments turns what is thrown here into a usage
  // error that begins with the option's name.
  threads.parse = [](A& a, const std::string& v) {
    if (strToInt(v) < 0) throw FieldError("the thread count is 0 (all) or more");
    a.threads = v;
  };
  t.push_back(threads);
  auto jobs = textField<A>("", "--jobs", "N", "folders stacked at once", &A::jobs);
  jobs.parse = [](A& a, const std::string& v) {
    if (strToInt(v) < 1) throw FieldError("the job count is 1 or more");
    a.jobs = v;
  };
  t.push_back(jobs);
  t.push_back(
      boxField<A>("", "--resume", "skip a folder whose result file is in DIR already", &A::resume));
  auto sort = textField<A>("", "--sort", "ORDER",
                           "alphabetical|name|natural: the order of each folder's files\n"
                           "(alphabetical: case ignored, as \"[Sort files alphabetically]= On\";\n"
                           "name: by character codes; natural: numbers compared as numbers)",
                           &A::sort);
  sort.parse = [](A& a, const std::string& v) {
    if (v != "alphabetical" && v != "name" && v != "natural")
      throw FieldError("'" + v + "' is not alphabetical, name or natural");
    a.sort = v;
  };
  t.push_back(sort);
  return t;
}

// Bit k stands for row k of sharedTable. The shared --sort has to stay out: this command has its
// own with other values, and parseArguments lets the last slot with a matching name win.
constexpr unsigned kFolderShared = kPrefix | kSaveAs | kTimeStamp | kIncludeGenerated;

// Paths below are built by plain joining, and the folder is compared as a prefix, so the slash
// must be there. Empty text stays empty and does not become the root folder.
std::string withSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

// The settings every folder starts from: each folder is stacked from the same state, so that
// its files do not depend on which folders ran before it, on the job count or on --resume.
struct Setup {
  // Both pointers refer to locals of runStackFolders, which joins the jobs before it returns.
  const FolderArgs* args = nullptr;
  const SharedOptions* shared = nullptr;
  std::string dir;  // absolute, ending in '/'
  uint16_t folders = 0;

  // Used for the jobs' states and for the scratch state of expectedResult. A setting that
  // influences the result name must be made here or in startFolder, or --resume would look for
  // another name than the run writes.
  void configure(AppState& st) const {
    applyMenuSettings(args->menu, st);
    st.outputPrefix = shared->prefix;
    st.timeStamp = shared->timeStamp;
    st.saveAsOriginal = shared->saveAs == "original";
    // On for alphabetical only: afterLoadingQuietly sorts again when this is set and would undo
    // the natural or name order of the list.
    st.sortFiles = args->sort == "alphabetical";
    st.subfoldersSelected = folders;
    st.batchRun = true;
  }
  // These two are set again for each folder. Under "original" the extension is taken from the
  // folder's first entry after loading, so without the reset the next folder would start with the
  // extension of the one before.
  void startFolder(AppState& st, int counter) const {
    st.saveAs = shared->saveAs == "original" ? "asis" : "." + shared->saveAs;
    st.batchCounter = static_cast<uint16_t>(counter);
  }
  // The files of a subfolder: those the dialog takes, less the generated ones of the command
  // line's exclusion (the output prefix, xy copies), with one warning naming every file left out.
  std::vector<std::string> files(const std::string& folder, const std::string& name) const {
    std::vector<std::string> left;
    std::vector<std::string> names = subfolderFiles(folder, &left);
    if (!shared->includeGenerated) {
      std::vector<std::string> kept;
      for (const std::string& n : names) {
        // An empty prefix matches the start of any name, so it is tested first; otherwise every
        // file would be left out.
        const bool prefixed = !shared->prefix.empty() && n.rfind(shared->prefix, 0) == 0;
        // "xya.jpg" is a copy only if "a.jpg" is in the list too; alone it is an ordinary frame.
        // The search runs over the full list and not over kept, so the order of the names does not
        // matter.
        const bool copy = n.rfind("xy", 0) == 0 &&
                          std::find(names.begin(), names.end(), n.substr(2)) != names.end();
        (prefixed || copy ? left : kept).push_back(n);
      }
      names = kept;
    }
    if (!left.empty()) {
      std::string list;
      for (const auto& n : left) list += (list.empty() ? "" : ", ") + n;
      std::fprintf(stderr, "tavelon-cli stack-folders: %s: left out %zu generated file(s): %s\n",
                   name.c_str(), left.size(), list.c_str());
    }
    if (args->sort == "natural") std::stable_sort(names.begin(), names.end(), naturalLess);
    return names;
  }
};

// afterloading without showing anything: the list sorted when sorting is on, the cache
// cleared, the save-as extension from the first entry under "[Save as]= Original".
void afterLoadingQuietly(AppState& st) {
  ImageList& l = st.list;
  // The sort must come before saveAsFromFirstEntry, since it decides which entry is first: with
  // "B.png" and "a.jpg" the order that ignores case puts "a.jpg" first, and the result becomes a
  // .jpg.
  if (l.marked > 1 && st.sortFiles) std::stable_sort(l.lines.begin(), l.lines.end(), lessText);
  st.invalidateCache();
  saveAsFromFirstEntry(st);
  listcaption(l);
}

// The name the folder's result gets (the fourth run's with "Test 4 filter settings"), or empty
// when it has fewer than two files.
std::string expectedResult(const Setup& s, const std::vector<std::string>& files, int counter) {
  if (files.size() < 2) return {};
  // A state of its own, so that working out the name leaves the job's list and settings alone.
  AppState st;
  s.configure(st);
  s.startFolder(st, counter);
  for (const std::string& f : files) st.list.addMarked(f);
  if (st.list.marked < 2) return {};
  // The same step that the job hands to stackSubfolder as afterLoading, so the first file and the
  // extension come out as in the real run.
  afterLoadingQuietly(st);
  st.originalNamePart = originalNamePart(st.list.nameAt(st.list.markedIndices().front()));
  StackFields f = s.args->fields;
  // These values must stay equal to those of the last test run; if they differ, --resume looks for
  // a name that was not written and stacks the folder again.
  if (f.test4) {
    f.minScore = "1";
    f.smart = true;
    f.fixedMix = "2";
    f.autoEnhance = false;
  }
  return resultName(st, paramsFromFields(f), "");
}

// An empty outcome.name marks a folder that was not begun, and runStackFolders leaves such rows
// out of the table. So each path that deals with a folder has to set the name, also after a
// failure.
struct Row {
  FolderOutcome outcome;
  bool resumed = false;
};

// resumed is tested first, because the status of such a row was not set by any run.
std::string statusOf(const Row& r) {
  if (r.resumed) return "done before";
  std::string s = statusText(r.outcome.status);
  if (!r.outcome.reason.empty() && r.outcome.status != FolderOutcome::Status::Stacked)
    s += " (" + r.outcome.reason + ")";
  return s;
}

void printSummary(const std::vector<Row>& rows, const std::string& dir) {
  std::vector<std::array<std::string, 5>> cells = {
      {"folder", "frames", "result file", "seconds", "status"}};
  for (const Row& r : rows) {
    std::string result = r.outcome.result;
    // Results in DIR are shown without it: "/a/b/01.jpg" becomes "01.jpg" for the folder "/a/b/".
    // Other paths stay whole.
    if (result.rfind(dir, 0) == 0) result = result.substr(dir.size());
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f", r.outcome.seconds);
    cells.push_back({r.outcome.name, std::to_string(r.outcome.frames),
                     result.empty() ? "-" : result, r.resumed ? "-" : secs, statusOf(r)});
  }
  // Only four columns are padded. The status comes last and is printed as it is, so lines get no
  // trailing blanks after it.
  size_t width[4] = {0, 0, 0, 0};
  for (const auto& c : cells)
    for (int k = 0; k < 4; ++k) width[k] = std::max(width[k], c[k].size());
  for (const auto& c : cells) {
    std::string line;
    for (int k = 0; k < 4; ++k) {
      std::string cell = c[k];
      if (k == 1 || k == 3)
        cell.insert(0, width[k] - cell.size(), ' ');  // numbers to the right
      else
        cell.resize(width[k], ' ');
      line += cell + "  ";
    }
    std::printf("%s%s\n", line.c_str(), c[4].c_str());
  }
  std::fflush(stdout);
}

// Whatever can be refused for the whole run is checked before the first job starts: options, DIR
// and write access. After that an exception belongs to one folder.
int runStackFolders(const std::vector<std::string>& argv) {
  FolderArgs args;
  SharedOptions shared;
  std::vector<OptionSlot> slots;
  const FieldTable<FolderArgs> table = folderArgsTable();
  bindOptions(table, args, slots);
  const FieldTable<SharedOptions>& sharedFields = sharedTable();
  for (size_t k = 0; k < sharedFields.size(); ++k)
    if (kFolderShared & (1u << k)) {
      // The lambda keeps a reference to f, an element of sharedTable's static table, so it stays
      // valid after this loop.
      const Field<SharedOptions>& f = sharedFields[k];
      slots.push_back({f.option, f.takesValue(),
                       [&f, &shared](const std::string& v) { f.applyOption(shared, v); }});
    }
  const std::vector<std::string> rest = parseArguments(argv, slots);
  if (rest.size() != 1) throw UsageError("one folder DIR is needed");
  if (args.resume && shared.timeStamp)
    throw UsageError("--resume cannot find results whose names carry a time stamp");
  try {
    // The result is dropped. The call is made for its exception, so that a bad field is one usage
    // error and not a failure in each folder.
    paramsFromFields(args.fields);
  } catch (const ConversionError& e) {
    throw UsageError(e.what());
  }
  std::error_code ec;
  if (!fs::exists(rest[0], ec)) throw FileError(rest[0], "no such folder");
  if (!fs::is_directory(rest[0], ec)) throw UsageError("'" + rest[0] + "' is not a folder");

  Setup setup;
  setup.args = &args;
  setup.shared = &shared;
  setup.dir = withSlash(fs::absolute(rest[0]).lexically_normal().string());
  SubfolderList list;
  {
    // A scratch state for the scan only; the jobs build theirs from Setup.
    AppState scan;
    ScanDir(scan, setup.dir, list);
  }
  const int count = list.count();
  setup.folders = static_cast<uint16_t>(count);
  if (count == 0) {
    std::fprintf(stderr, "tavelon-cli stack-folders: %s has no subfolders\n", rest[0].c_str());
    return kExitOk;
  }
  // Mode "x" fails on an existing file, so nothing can be overwritten, and the process id keeps
  // two running commands apart. A DIR without subfolders has returned already and needs no write
  // access.
  const std::string probe = setup.dir + ".tavelon-probe-" + std::to_string(::getpid());
  if (FILE* p = std::fopen(probe.c_str(), "wx")) {
    std::fclose(p);
    fs::remove(probe, ec);
  } else {
    throw FileError(setup.dir, "the folder cannot be written");
  }

  // One pool for the process, sized once before the jobs start: the jobs share its threads
  // (each run's own thread works on its rows, the helpers join the oldest open batch).
  setThreadCount(strToInt(args.threads));
  // --jobs 8 with three folders gives three jobs. With one folder it gives one, which runs on the
  // calling thread.
  const int jobs = std::min(strToInt(args.jobs), count);
  // Sized before the jobs start and not resized while they run. Each index is written by one job
  // only, so the rows need no lock.
  std::vector<Row> rows(count);
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  std::mutex out;
  auto job = [&] {
    AppState st;
    setup.configure(st);
    CliPort port(&st.progressLabel, jobs > 1);
    port.setStopFlag(&st.stop);
    StackFoldersOptions o;
    o.run.overlay = false;
    o.run.loadTopFrame = false;
    o.run.written = [&](const std::string& path) {
      std::lock_guard<std::mutex> lk(out);
      port.endLine();
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
    };
    o.afterLoading = [](AppState& s, UserPort&) { afterLoadingQuietly(s); };
    std::error_code jobEc;
    for (;;) {
      const int i = next.fetch_add(1);
      // Tested before each folder, so after Ctrl+C no waiting folder is begun. The counter may run
      // past count, as each job draws one index too many.
      if (i >= count || interrupted()) break;
      const std::string name = list.nameAt(i);
      try {
        const std::string folder = setup.dir + name + "/";
        std::vector<std::string> files = setup.files(folder, name);
        Row& row = rows[i];
        setup.startFolder(st, i + 1);
        if (args.resume) {
          const std::string expected = expectedResult(setup, files, i + 1);
          // An empty name, from fewer than two files, is not looked up; the folder goes on to
          // stackSubfolder, which gives the row its outcome.
          if (!expected.empty() && fs::exists(setup.dir + expected, jobEc)) {
            row.resumed = true;
            row.outcome.name = name;
            row.outcome.counter = i + 1;
            row.outcome.frames = static_cast<int>(files.size());
            row.outcome.result = setup.dir + expected;
            continue;
          }
        }
        // Captures the list of this pass by reference, which holds because the function is
        // replaced before stackSubfolder is called again.
        o.files = [&files](const std::string&) { return files; };
        StackFields fields = args.fields;  // the test runs change them: each folder starts afresh
        row.outcome = stackSubfolder(st, port, setup.dir, name, setup.dir, fields, o);
        FolderOutcome& r = row.outcome;
        // Taken only after stackSubfolder has returned: the written callback locks the same mutex,
        // and std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> lk(out);
        port.endLine();
        // Only files directly in DIR are removed: a path with a further slash after DIR lies in a
        // subfolder and stays.
        if (r.status == FolderOutcome::Status::Stopped && interrupted()) {
          // A partial result would pass for a finished one on a rerun with --resume.
          for (const std::string& w : r.written)
            if (w.rfind(setup.dir, 0) == 0 && w.find('/', setup.dir.size()) == std::string::npos)
              fs::remove(w, jobEc);
          r.result.clear();
          r.reason = "stopped by Ctrl+C; its partial result was removed";
        }
        std::fprintf(stderr, "tavelon-cli stack-folders: [%d/%d] %s: %s\n", ++finished, count,
                     name.c_str(), statusOf(row).c_str());
      } catch (const std::exception& e) {  // the folder fails, the others go on
        // A lock taken in the try block was released when the exception left it, so locking again
        // here cannot block on itself.
        std::lock_guard<std::mutex> lk(out);
        rows[i].outcome.name = name;
        rows[i].outcome.status = FolderOutcome::Status::Failed;
        rows[i].outcome.reason = e.what();
      }
    }
  };
  if (jobs <= 1) {
    job();
  } else {
    std::vector<std::thread> threads;
    for (int k = 0; k < jobs; ++k) threads.emplace_back(job);
    for (auto& t : threads) t.join();
  }

  std::vector<Row> done;
  bool failed = false;
  for (int i = 0; i < count; ++i)
    if (!rows[i].outcome.name.empty()) {
      done.push_back(rows[i]);
      // A failure sets the exit code only after all rows are in; an interruption takes precedence
      // over it below.
      failed |= rows[i].outcome.status == FolderOutcome::Status::Failed && !rows[i].resumed;
    }
  printSummary(done, setup.dir);
  if (interrupted()) return kExitInterrupted;
  return failed ? kExitFailed : kExitOk;
}

// The variable exists for its initialiser, which adds the command at program start. The plan only
// feeds seriesHelp here; the command is entered directly, because it takes a folder and does not
// go through runSeries.
const bool registered = [] {
  SeriesCommand plan;
  plan.name = "stack-folders";
  plan.shared = kFolderShared;
  plan.intro =
      "Stacks every first-level subfolder of DIR, one focus series per subfolder, with the\n"
      "options of stack, and writes all results into DIR: the folders in the order of their\n"
      "names by character codes, each result named with its place in that order (\"01\",\n"
      "\"02\", ...) and the name of its topmost file. A subfolder's files are those the image\n"
      "loader reads; files beginning with \"qv\" are left out, and so are, unless\n"
      "--include-generated is given, other files with the output prefix and xy copies. A folder\n"
      "with fewer than two files is skipped; a folder that fails is reported, and the others go\n"
      "on. Each written file is printed on stdout, then a table: folder, frames, result file,\n"
      "seconds, status. Exit code 1 when a folder failed. Ctrl+C stops the running folders after\n"
      "their current frame and removes their partial results, so that --resume stacks them\n"
      "again.\n";
  const FieldTable<FolderArgs> table = folderArgsTable();
  commands().push_back(Command{plan.name, "stack-folders [stack options] [--jobs N] [--resume] DIR",
                               "focus-stack every subfolder of DIR into DIR",
                               seriesHelp(plan, helpRows(table)), runStackFolders});
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
