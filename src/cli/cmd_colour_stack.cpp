// tavelon-cli colour-stack: "Colour-based stacking" with a target colour, then Go: the result
// (and with --save-depth-map the depth map) written and printed.
#include <string>

#include "base/error.h"
#include "cli/driver.h"
#include "cli/stack_pass.h"
#include "corrections/colourstack.h"

namespace tavelon::cli {
namespace {

// Stacks a series by closeness to a target colour and prints the result and depth map names. The
// parse of --target checks the colour while the arguments are read and sets targetGiven, which
// runColourStack requires before it touches the state. The switches only set bools: strip travels
// inside the colour parameters, while saveDepthMap is copied into the AppState that the stacking
// call receives.
struct ColourStackArgs {
  ColourStackParams colour;
  bool targetGiven = false;
  bool saveDepthMap = false;
};

FieldTable<ColourStackArgs> colourStackTable() {
  using A = ColourStackArgs;
  FieldTable<A> t;
  Field<A> target;
  target.option = "--target";
  target.value = "R,G,B";
  target.help = "the target colour (required); the texts as typed give the name parts";
  // An empty default text keeps the brackets out of the help row.
  target.text = [](const A&) { return std::string(); };
  target.parse = [](A& a, const std::string& v) {
    // A missing first comma carries npos into c2, so one test covers none and one comma; the
    // second search refuses a third. For "10,20,30" c1 is 2 and c2 is 5, giving "10", "20" and
    // "30".
    const size_t c1 = v.find(','), c2 = c1 == std::string::npos ? c1 : v.find(',', c1 + 1);
    if (c2 == std::string::npos || v.find(',', c2 + 1) != std::string::npos)
      throw FieldError("'" + v + "' is not R,G,B");
    // Checked on a copy, so a refused colour leaves the arguments as they were; copying the whole
    // struct also keeps a strip flag set by an earlier --strip.
    ColourStackParams p = a.colour;
    p.red = v.substr(0, c1);
    p.green = v.substr(c1 + 1, c2 - c1 - 1);
    p.blue = v.substr(c2 + 1);
    try {
      colourTarget(p);
    } catch (const ConversionError&) {
      // Passed on unchanged; the handler below would turn it into a FieldError if it reached it.
      throw;
    } catch (const Error& e) {
      throw FieldError(e.what());
    }
    a.colour = p;
    a.targetGiven = true;
  };
  t.push_back(target);
  // boxField takes a bool member of A itself, but strip lies inside the nested colour struct. The
  // member given here only fills the parameter: the two assignments below replace both accessors,
  // so --strip never touches saveDepthMap.
  t.push_back(boxField<A>("CBFilter", "--strip",
                          "strip non-target part (recolour to the target's hue)",
                          &A::saveDepthMap));
  t.back().checked = [](const A& a) { return a.colour.strip; };
  t.back().setChecked = [](A& a, bool on) { a.colour.strip = on; };
  t.push_back(boxField<A>("CbAutosave", "--save-depth-map",
                          "also save the colour depth map (map_ file)", &A::saveDepthMap));
  return t;
}

int runColourStack(const ColourStackArgs& a, SeriesRun& run) {
  if (!a.targetGiven) throw UsageError("--target R,G,B is required");
  AppState& st = run.st;
  st.saveDepthMap = a.saveDepthMap;
  st.saveAs = originalExtension(st.saveAs, st.list.nameAt(0));
  const ColourStackReport r = BnColorStartClick(st, run.port, a.colour, nullptr, run.files.folder);
  // An empty name means there is no such file to report, so each is tested on its own.
  if (!r.resultFile.empty()) run.written(st.list.folder + r.resultFile);
  if (!r.depthFile.empty()) run.written(st.list.folder + r.depthFile);
  if (r.stopped) run.note("stopped; the frames stacked so far were saved");
  return r.ran ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "colour-stack";
  plan.usage = "colour-stack --target R,G,B [--strip] [--save-depth-map] FILE...";
  plan.summary = "colour-based stacking: at each pixel the frame closest to a target colour";
  plan.intro =
      "At every pixel the frame whose neighbourhood comes closest to the target colour wins;\n"
      "writes prefix + \"col_r\" R \"_g\" G \"_b\" B (and \"map_r\"... with --save-depth-map) into "
      "the\n"
      "list folder or --out-dir, and prints the written files.\n";
  plan.shared = kOutDir | kPrefix | kSaveAs | kOriginalName | kSort | kIncludeGenerated;
  plan.minimumFiles = 1;
  plan.stacksSeries = true;
  registerSeries<ColourStackArgs>(plan, colourStackTable(), runColourStack);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
