// The one driver of tavelon-cli's series commands: options from the command's field table and
// the shared options, the one-folder list from FILE..., the output folder, the order of the
// frames, the generated-file exclusion, written names on stdout, Ctrl+C and the exit codes.
// A command is its field table, a few texts and a body (see docs/operations.md).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "base/fieldtable.h"
#include "cli/cli.h"

namespace tavelon::cli {

constexpr int kExitInterrupted = 130;  // stopped by Ctrl+C (after saving)

// The options every series command shares (those its names have parts for).
struct SharedOptions {
  std::string outDir;
  std::string prefix = "qv";
  std::string saveAs = "original";  // original|bmp|jpg|gif|png
  bool addOriginalName = false;
  bool timeStamp = false;
  std::string sort = "none";  // name|natural|none
  bool includeGenerated = false;
  bool noMetadata = false;  // outputs carry none of the source picture's metadata
  bool quiet = false;       // no progress bar
  bool json = false;        // one JSON object on stdout at the end instead of the names
};
enum SharedOption : unsigned {
  kOutDir = 1,
  kPrefix = 2,
  kSaveAs = 4,
  kOriginalName = 8,
  kTimeStamp = 16,
  kSort = 32,
  kIncludeGenerated = 64,
  kNoMetadata = 128,  // every command has it
  kQuiet = 256,       // every command has it
  kJson = 512,        // every command has it
  kAllShared = 1023
};
// The options every series command has, whatever its plan says.
constexpr unsigned kEveryCommand = kNoMetadata | kQuiet | kJson;
const FieldTable<SharedOptions>& sharedTable();

// One option bound to the struct it sets.
struct OptionSlot {
  std::string option;
  bool takesValue = false;
  std::function<void(const std::string& value)> apply;
};
template <class P>
void bindOptions(const FieldTable<P>& table, P& p, std::vector<OptionSlot>& slots) {
  for (const Field<P>& f : table)
    if (!f.option.empty())
      slots.push_back(
          {f.option, f.takesValue(), [&f, &p](const std::string& v) { f.applyOption(p, v); }});
}
// Reads the arguments: "--opt value" and "--opt=value", "--" ending the options; returns the
// other arguments in their order. Unknown options, missing values and values an option does
// not take throw UsageError naming the option.
std::vector<std::string> parseArguments(const std::vector<std::string>& args,
                                        const std::vector<OptionSlot>& slots);

// Natural order of file names: runs of digits compared as numbers.
bool naturalLess(const std::string& a, const std::string& b);

// The image list of a series command: the FILEs in one folder.
struct SeriesFiles {
  std::string folder;              // absolute, ending in '/': the frames are read from here
  std::string shownFolder;         // the first file's folder as typed, ending in '/' (or empty)
  std::vector<std::string> names;  // file names in list order
  std::string outFolder;           // absolute, ending in '/': where the outputs go
  std::string shownOutFolder;      // the same as typed (--out-dir, or the shown folder)
};

// What a command describes about itself.
struct SeriesCommand {
  std::string name, usage, summary;
  std::string intro;  // the help's text before the options
  unsigned shared = kAllShared;
  int minimumFiles = 2;       // fewer: exit 2
  bool stacksSeries = false;  // leaves out generated files unless --include-generated
  // A multi-page TIFF among the FILEs gives its pages as the frames (see splitStackFiles).
  bool splitsStacks = false;
};

// Checks and orders the FILEs, creates the output folder and checks that it can be written.
// Throws UsageError (exit 2) or FileError (exit 1); warns on stderr as the rules say.
SeriesFiles prepareFiles(const std::vector<std::string>& files, const SharedOptions& shared,
                         const SeriesCommand& plan);

// The multi-page TIFF files among the FILEs replaced by their pages, in page order: the pages
// are written into the output folder (beside the stack without --out-dir), never over a file
// of other content (FileError naming it), and become the frames read; a page given as well is
// taken once. With --out-dir, a stack cannot go with other files (they are not where its pages
// are): UsageError. Returns the page paths; notes each split on stderr.
std::vector<std::string> splitStackFiles(SeriesFiles& files, const SeriesCommand& plan);

// What a command's body works with.
class SeriesRun {
 public:
  SeriesRun(const SeriesCommand& plan, const SharedOptions& shared, SeriesFiles files);
  ~SeriesRun();
  const SeriesCommand& plan;
  SharedOptions shared;
  SeriesFiles files;
  AppState st;  // the list: the FILEs marked, in the output folder; prefix, names, save-as
  CliPort port;
  std::vector<std::string> writtenPaths;  // what written() was given, in order
  std::vector<std::string> pages;         // page files of the multi-page TIFFs among the FILEs
  // Prints a written file on stdout (ending the progress bar's line first); with --json it is
  // only kept for the object at the end.
  void written(const std::string& path);
  // A message on stderr: "tavelon-cli NAME: text".
  void note(const std::string& text);
};

// Runs a series command: parse, prepare, body; 130 when Ctrl+C stopped it. With --json, once
// the arguments are read, stdout gets one JSON object whatever the end (seriesJson).
int runSeries(const SeriesCommand& plan, const std::vector<std::string>& args,
              const std::vector<OptionSlot>& slots, SharedOptions& shared,
              const std::function<int(SeriesRun&)>& body);
// The object --json prints: {"command", "status" ("ok", "failed", "interrupted"), "exit_code",
// "error" (when failed with a message), "written" (the files written, as they would have been
// printed), "pages", "frames" (the frames the command took), "seconds", "parameters" (the
// options as given: the option's value, or true for a switch), "files" (the FILEs as given)}.
struct RunSummary {
  std::string command, status, error;
  int exitCode = 0;
  std::vector<std::string> written, pages, files;
  int frames = 0;
  double seconds = 0;
  std::vector<std::pair<std::string, std::string>> parameters;  // option, value
  std::vector<bool> switches;  // per parameter: a switch (printed as true)
};
std::string seriesJson(const RunSummary& summary);
// A JSON string literal of text (invalid UTF-8 bytes become U+FFFD).
std::string jsonString(const std::string& text);

// The help text of a series command: intro, then its options and the shared ones of
// plan.shared as columns.
std::string seriesHelp(const SeriesCommand& plan, const std::vector<HelpRow>& rows);

// Registers a series command over the parameter struct P.
template <class P>
void registerSeries(SeriesCommand plan, FieldTable<P> table,
                    std::function<int(const P&, SeriesRun&)> body) {
  plan.shared |= kEveryCommand;  // runSeries gives every command these
  commands().push_back(
      Command{plan.name, plan.usage, plan.summary, seriesHelp(plan, helpRows(table)),
              [plan, table, body](const std::vector<std::string>& args) {
                P params;
                SharedOptions shared;
                std::vector<OptionSlot> slots;
                bindOptions(table, params, slots);
                return runSeries(plan, args, slots, shared,
                                 [&](SeriesRun& run) { return body(params, run); });
              }});
}

}  // namespace tavelon::cli
