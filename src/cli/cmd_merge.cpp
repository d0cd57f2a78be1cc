// tavelon-cli merge: merge and stitch two overlapping pictures so that one point of each lies
// on the other; writes "merged".
#include <string>

#include "base/error.h"
#include "cli/seriesout.h"
#include "editing/merge.h"

namespace tavelon::cli {
namespace {

// Joins two pictures at a pair of matching points. The --points parser turns the text into
// MergeParams, runMerge checks that points and exactly two files are there, settles the extension,
// and lets mergeFiles write the picture. The checks run in that order because the output name, and
// so the test against the input files, depends on the extension.
struct MergeArgs {
  std::string points;  // X1,Y1,X2,Y2 as typed
  MergeParams params;
};

FieldTable<MergeArgs> mergeTable() {
  FieldTable<MergeArgs> t;
  auto points = textField<MergeArgs>(
      "", "--points", "X1,Y1,X2,Y2",
      "the clicked points: (X1, Y1) in A, (X2, Y2) in B, in image\n"
      "pixels (needed)",
      &MergeArgs::points);
  points.shownDefault = "none";
  // Converts before storing the text, so a.points is only set once mergePointsFromText has
  // returned; runMerge takes an empty a.points to mean that no points were given.
  points.parse = [](MergeArgs& a, const std::string& v) {
    a.params = mergePointsFromText(v);
    a.points = v;
  };
  t.push_back(points);
  return t;
}

int runMerge(const MergeArgs& a, SeriesRun& run) {
  if (a.points.empty()) throw UsageError("--points X1,Y1,X2,Y2 is needed");
  // The plan's minimumFiles only sets a lower bound, so a third file has to be refused here.
  if (run.files.names.size() != 2) throw UsageError("exactly two files A B are needed");
  AppState& st = run.st;
  // "original" takes the extension from A: "merged" has none of its own.
  if (st.saveAs == "asis") {
    // Inside this block a is the saved name of the first picture and hides the parameter a. The
    // extension runs from its last dot: "left.v2.png" gives ".png".
    const std::string a = savedNamesOf({run.files.names[0]}, "asis")[0];
    st.saveAs = a.substr(a.rfind('.'));
  }
  // Uses st.saveAs, so it must stay below the block that replaces "asis".
  if (replacesInput(run, savedNamesOf({"merged"}, st.saveAs))) return kExitFailed;
  printWritten(run, mergeFiles(st, run.port, run.files.names[0], run.files.names[1], a.params,
                               run.files.folder));
  return kExitOk;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "merge";
  plan.usage = "merge --points X1,Y1,X2,Y2 [options] A B";
  plan.summary = "join two overlapping pictures at two points: writes merged";
  plan.intro =
      "Places A and B on one canvas (grey where neither lies) so that the point (X1, Y1) of A\n"
      "lies on the point (X2, Y2) of B, B drawn over A, and writes it as \"merged\" into the\n"
      "pictures' folder or --out-dir (\"--save-as original\" takes A's extension). A canvas\n"
      "without pixels is refused (exit 1). Prints the written file on stdout.\n";
  plan.shared = kOutDir | kSaveAs | kSort;
  plan.minimumFiles = 2;
  registerSeries<MergeArgs>(plan, mergeTable(), runMerge);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
