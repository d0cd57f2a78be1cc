// tavelon-cli depthmap flip|grey|from-grey|from-darkness: the depth-map utilities. flip and
// grey start with a stacking run (its files written and printed); from-grey and from-darkness
// take the first file as the image window's picture. The colour depth map is saved under
// --name where the menu command writes no file, and every subcommand ends with "Export depth
// map as grey bitmap" (depthmap_grey.bmp).
#include <string>

#include "app/imagefiles.h"
#include "base/error.h"
#include "cli/stack_pass.h"
#include "depth3d/depthmaps.h"

namespace tavelon::cli {
namespace {

// Runs the four depth-map subcommands through one function, runDepthMap, which gets its depth map
// either from a stacking pass or from the first file's picture. The command's lambda picks the
// subcommand from the first argument, builds the matching plan and option slots, and lets
// runSeries call back with the prepared run. All steps share the AppState in the run: the map is
// made or flipped there first, then saved in colour where needed, and exported as grey last.
// DepthMapArgs carries the stacking options together with the name for the colour map.
struct DepthMapArgs {
  StackPassArgs stack;
  std::string name = "depthmap";
};

// Lifting the stacking pass's rows onto the stack member lets one table serve both the option
// binding and the help text.
FieldTable<DepthMapArgs> depthMapTable() {
  FieldTable<DepthMapArgs> t = liftFields(stackPassTable(), &DepthMapArgs::stack);
  auto name = textField<DepthMapArgs>("", "--name", "NAME",
                                      "name of the saved colour depth map (flip, from-grey,\n"
                                      "from-darkness), without the extension",
                                      &DepthMapArgs::name);
  // Replaces the field's own parser so that the name can't lead into another folder: "maps/a",
  // ".", ".." and an empty name throw FieldError, while "flipped" is stored.
  name.parse = [](DepthMapArgs& a, const std::string& v) {
    if (v.empty() || v.find('/') != std::string::npos || v == "." || v == "..")
      throw FieldError("the name is a file name without a folder");
    a.name = v;
  };
  t.push_back(name);
  return t;
}

enum class Sub { Flip, Grey, FromGrey, FromDarkness };

// A failed stacking pass returns at once, so neither the colour map nor the grey bitmap is written
// after it.
int runDepthMap(Sub sub, const DepthMapArgs& a, SeriesRun& run) {
  AppState& st = run.st;
  if (sub == Sub::Flip || sub == Sub::Grey) {
    if (!runStackingPass(a.stack, run)) return kExitFailed;
    if (sub == Sub::Flip) Flipdepthmap1Click(st);
  } else {
    // No stacking pass runs in this branch, so the save-as extension is settled here from the
    // first file, before savejpg further down needs it.
    st.saveAs = originalExtension(st.saveAs, st.list.nameAt(0));
    const Bitmap picture = decodeImageFile(run.files.folder + st.list.nameAt(0));
    if (sub == Sub::FromGrey)
      Copyto2Dmap1Click(st, run.port, picture);
    else
      ransformtodepthmap1Click(st, run.port, picture);
  }
  // Grey leaves the map as the stacking pass made it; the other three changed it or made a new
  // one, so they save the colour version.
  if (sub != Sub::Grey) {
    savejpg(st, st.bm.colourDepth, a.name);
    // This line and the next read st.lastGeneratedName, so they must follow savejpg to name the
    // file just saved.
    run.written(st.list.folder + st.lastGeneratedName);
    st.list.addGenerated(st.lastGeneratedName, 0);
  }
  // Comes after the flip or transform so that the grey bitmap shows the resulting map, not the one
  // before it.
  run.written(Setdepthmaptogreyscale1Click(st, run.port));
  return kExitOk;
}

SeriesCommand depthMapCommand(Sub sub) {
  SeriesCommand plan;
  plan.name = "depthmap";
  plan.usage = "depthmap flip|grey|from-grey|from-darkness [stack options] FILE...";
  plan.summary = "flip, export or make a depth map";
  plan.intro =
      "flip, grey: a stacking run (its files written and printed), then \"Flip depth map\" or\n"
      "\"Export depth map as grey bitmap\". from-grey, from-darkness: \"Use as depth map (grey ->\n"
      "no detail)\" or \"Transform darkness -> depth map\" on the first file, without stacking.\n"
      "flip, from-grey and from-darkness save the colour depth map under --name + the save-as\n"
      "extension; every subcommand ends by writing depthmap_grey.bmp (255 - level as grey).\n";
  plan.stacksSeries = sub == Sub::Flip || sub == Sub::Grey;
  // Stacking needs at least two frames, while from-grey and from-darkness work on a single
  // picture.
  plan.minimumFiles = plan.stacksSeries ? 2 : 1;
  return plan;
}

// Usage, summary and intro are the same for every Sub, so the Flip plan can supply the help for
// all four.
const Registrar registrar{Command{
    "depthmap", depthMapCommand(Sub::Flip).usage, depthMapCommand(Sub::Flip).summary,
    seriesHelp(depthMapCommand(Sub::Flip), helpRows(depthMapTable())),
    [](const std::vector<std::string>& args) {
      static const std::pair<const char*, Sub> subs[] = {{"flip", Sub::Flip},
                                                         {"grey", Sub::Grey},
                                                         {"from-grey", Sub::FromGrey},
                                                         {"from-darkness", Sub::FromDarkness}};
      if (args.empty()) throw UsageError("depthmap needs flip, grey, from-grey or from-darkness");
      const Sub* sub = nullptr;
      // sub ends up pointing into the static table and stays null when no word matches, which the
      // next check turns into a usage error.
      for (auto& [n, s] : subs)
        if (args[0] == n) sub = &s;
      if (!sub) throw UsageError("'" + args[0] + "' is not flip, grey, from-grey or from-darkness");
      const SeriesCommand plan = depthMapCommand(*sub);
      const FieldTable<DepthMapArgs> table = depthMapTable();
      DepthMapArgs params;
      SharedOptions shared;
      std::vector<OptionSlot> slots;
      // The slots write into params while the options are read, and the lambda below takes params
      // by reference, so it sees the parsed values. Both must live until runSeries returns.
      bindOptions(table, params, slots);
      // Drops the subcommand word; the empty check above guarantees that there is one to skip.
      const std::vector<std::string> rest(args.begin() + 1, args.end());
      return runSeries(plan, rest, slots, shared,
                       [&](SeriesRun& run) { return runDepthMap(*sub, params, run); });
    }}};

}  // namespace
}  // namespace tavelon::cli
