// tavelon-cli view3d: a stacking run with the stack options, then the result window's "3D view"
// and "Go" of the 3D window with its fields, the stereo layout panel, the anaglyph mode and
// relief as options; prints every written file.
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/stack_pass.h"
#include "depth3d/hologram.h"
#include "depth3d/numbertext.h"
#include "depth3d/stereo.h"
#include "depth3d/view3d.h"
#include "raster/toolkit.h"

namespace tavelon::cli {
namespace {

// Runs a stacking pass, then draws rotated, stereo or stepwise views of its result, or a hologram
// of the frames. view3dTable gives each option a parser that checks the text and stores it in
// View3dArgs, numbers mostly still as text. runView3d takes the filled struct, runs
// runStackingPass on the SeriesRun and passes the same AppState to the 3D code, so the stacking
// has to come first. Both drawing modes hand their pictures to one hook, which calls stereoOutput
// and keeps the picture shown last for its next call.
struct View3dArgs {
  StackPassArgs stack;
  View3dParams view;
  StereoOptions stereo;
  std::string seed = "1";
  std::string hologram;  // empty: projection mode
  std::string radius = "1", minContrast = "15", tolerance = "20";
  bool holoMap = false, exportLayers = false;
};

// Empty parts are kept: "1,,3" gives three parts, and the empty one is left for the caller's
// number check to judge. The count is compared at the end, so "1,2,3,4" is refused instead of
// being cut to three. The text in what is the expected form, for the message.
std::vector<std::string> split(const std::string& v, size_t n, const char* what) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = v.find(',', start);
    parts.push_back(
        v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != n) throw FieldError("'" + v + "' is not " + what);
  return parts;
}

// R,G,B with each value 0..255.
Colour colourValue(const std::string& v) {
  const auto parts = split(v, 3, "R,G,B");
  int c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = strToInt(parts[i]);
    // Must come before the casts to uint8_t below, where 256 would turn into 0 without notice.
    if (c[i] < 0 || c[i] > 255) throw FieldError("the colour values are 0 to 255");
  }
  return makeColour(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
}

// A seed: an integer of any size, taken modulo 2^32.
uint32_t seedValue(const std::string& v) {
  size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) i = 1;
  // Refuses empty text and a sign without digits; the loop below would accept both as 0.
  if (i >= v.size()) throw ConversionError("'" + v + "' is not a valid integer value");
  uint32_t s = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') throw ConversionError("'" + v + "' is not a valid integer value");
    // Unsigned arithmetic wraps at 2^32 in each step, which gives the same remainder as reducing
    // the whole number at the end: "4294967297" becomes 1.
    s = s * 10u + uint32_t(v[i] - '0');
  }
  // Subtracting from zero keeps the result modulo 2^32, so "-1" becomes 4294967295.
  return negative ? 0u - s : s;
}

using A = View3dArgs;

// Builds a row that takes a value. Its text function returns nothing, and the default is given
// separately in shown, so a default changed in View3dArgs, such as radius, has to be changed in
// the table as well.
Field<A> option(const char* name, const char* value, const char* help, const char* shown,
                std::function<void(A&, const std::string&)> parse) {
  Field<A> f;
  f.option = name;
  f.value = value;
  f.help = help;
  f.shownDefault = shown;
  f.text = [](const A&) { return std::string(); };
  f.parse = std::move(parse);
  return f;
}

// Ties a switch to a bool of the 3D parameters. With negated the switch means the opposite:
// turning it on stores true != true, that is false. --stereo and --no-stereo write the same bool
// this way, so the one given last decides.
Field<A> viewBox(const char* name, const char* help, bool View3dParams::*m, bool negated = false) {
  Field<A> f;
  f.option = name;
  f.help = help;
  f.checked = [m, negated](const A& a) { return (a.view.*m) != negated; };
  f.setChecked = [m, negated](A& a, bool on) { a.view.*m = on != negated; };
  return f;
}

// For switches that can only turn something on. The bool passed to setChecked is ignored, and
// checked reports false whatever the arguments hold.
Field<A> box(const char* name, const char* help, std::function<void(A&)> set) {
  Field<A> f;
  f.option = name;
  f.help = help;
  f.checked = [](const A&) { return false; };
  f.setChecked = [set](A& a, bool) { set(a); };
  return f;
}

FieldTable<A> view3dTable() {
  // The options of the stacking pass come first, redirected to the stack member. The 3D rows below
  // must not reuse one of their names, since parseArguments takes the last slot that matches.
  FieldTable<A> t = liftFields(stackPassTable(), &A::stack);
  t.push_back(option("--angles", "X,Y,Z", "rotation about the X, Y and Z axis in degrees", "0,0,0",
                     [](A& a, const std::string& v) {
                       const auto p = split(v, 3, "X,Y,Z");
                       // The numbers are dropped; the call is there to throw on bad text, because
                       // the 3D parameters hold text. All three parts are checked before the first
                       // is stored. Other numeric options below work in the same way.
                       for (const auto& s : p) strToReal(s);
                       a.view.x = p[0], a.view.y = p[1], a.view.z = p[2];
                     }));
  t.push_back(option("--z-length", "P", "length of the Z axis in % of the image height", "40",
                     [](A& a, const std::string& v) { strToInt(v), a.view.zLength = v; }));
  t.push_back(option("--seam", "S", "enlarge pixel depth (closes fissures)", "1",
                     [](A& a, const std::string& v) { strToInt(v), a.view.seam = v; }));
  t.push_back(option("--perspective", "P", "perspective in % (enlarges close structures)", "0",
                     [](A& a, const std::string& v) { strToReal(v), a.view.perspective = v; }));
  t.push_back(option("--steps", "AXIS,FEED,REPEATS",
                     "stepwise rotation about x, y or z by FEED degrees, REPEATS + 1 views", "",
                     [](A& a, const std::string& v) {
                       const auto p = split(v, 3, "AXIS,FEED,REPEATS");
                       // The whole part is compared, so "xy" and empty text are refused and
                       // p[0][0] below is certain to exist.
                       if (p[0] != "x" && p[0] != "y" && p[0] != "z")
                         throw FieldError("the axis is x, y or z");
                       strToReal(p[1]);
                       strToInt(p[2]);
                       a.view.axis = p[0][0];
                       a.view.step = p[1];
                       a.view.repeats = p[2];
                       // Giving --steps is what turns the stepwise mode on. "y,5,3" means rotation
                       // about y by 5 degrees a step with 3 repeats, hence 4 views.
                       a.view.stepwise = true;
                     }));
  t.push_back(option("--background", "mean|colour:R,G,B",
                     "mean: the stacking background, every pixel drawn; colour: that colour,\n"
                     "only pixels above the score threshold drawn",
                     "mean", [](A& a, const std::string& v) {
                       if (v == "mean") {
                         // The two flags exclude each other, so both are written in either branch;
                         // then the last --background counts, also when mean follows a colour.
                         a.view.mean = true, a.view.colour = false;
                       } else if (v.rfind("colour:", 0) == 0) {
                         // "colour:" has 7 characters, so "colour:255,0,0" leaves "255,0,0" for
                         // colourValue.
                         a.view.background = colourValue(v.substr(7));
                         a.view.colour = true, a.view.mean = false;
                       } else {
                         throw FieldError("'" + v + "' is not mean or colour:R,G,B");
                       }
                     }));
  t.push_back(option("--unknown", "mid|bottom", "where pixels without a usable score go", "bottom",
                     [](A& a, const std::string& v) {
                       if (v != "mid" && v != "bottom")
                         throw FieldError("'" + v + "' is not mid or bottom");
                       a.view.bottom = v == "bottom";
                     }));
  t.push_back(viewBox("--stereo", "a stereo pair in the chosen layout (the start state)",
                      &View3dParams::stereo));
  t.push_back(viewBox("--no-stereo", "one view per pass", &View3dParams::stereo, true));
  t.push_back(option("--viewing-angle", "A", "degrees between the two views of a pair", "3",
                     [](A& a, const std::string& v) {
                       // The text that decimalsep returns is both checked and stored, so the 3D
                       // code gets the same text that passed the check.
                       const std::string d = decimalsep(v, false);
                       strToReal(d), a.view.viewingAngle = d;
                     }));
  t.push_back(option("--distance", "D", "shift of the views in pixels", "0",
                     [](A& a, const std::string& v) { strToInt(v), a.view.distance = v; }));
  t.push_back(option("--layout", "recy|2sep|rocking|panel4|RL|LR|RLR|LRL", "the stereo output",
                     "recy", [](A& a, const std::string& v) {
                       // The comparison is exact, so "rl" is not taken for "RL". A match leaves
                       // the lambda at once, which is why the throw after the loop needs no
                       // condition.
                       static const std::pair<const char*, StereoLayout> names[] = {
                           {"recy", StereoLayout::RedCyan},    {"2sep", StereoLayout::Separate},
                           {"rocking", StereoLayout::Rocking}, {"panel4", StereoLayout::Panel4},
                           {"RL", StereoLayout::RL},           {"LR", StereoLayout::LR},
                           {"RLR", StereoLayout::RLR},         {"LRL", StereoLayout::LRL}};
                       for (auto& [n, l] : names)
                         if (v == n) return void(a.stereo.layout = l);
                       throw FieldError("'" + v + "' is not a layout");
                     }));
  t.push_back(
      box("--on-top", "[RL] or [LR] on top of each other", [](A& a) { a.stereo.onTop = true; }));
  // Sets its own flag only. What follows from combining it with --on-top and the layout is left to
  // normalised, which runView3d calls once before drawing.
  t.push_back(box("--interlaced", "[RL] or [LR] interlaced row by row (checks --on-top)",
                  [](A& a) { a.stereo.interlaced = true; }));
  // Chooses the colours alone and leaves the layout as it is.
  t.push_back(option("--anaglyph", "full|half|dubois|spm", "the anaglyph's colour mix", "spm",
                     [](A& a, const std::string& v) {
                       if (v == "full")
                         a.stereo.anaglyph = AnaglyphMode::FullColour;
                       else if (v == "half")
                         a.stereo.anaglyph = AnaglyphMode::HalfColour;
                       else if (v == "dubois")
                         a.stereo.anaglyph = AnaglyphMode::Dubois;
                       else if (v == "spm")
                         a.stereo.anaglyph = AnaglyphMode::StereoPhotoMaker;
                       else
                         throw FieldError("'" + v + "' is not full, half, dubois or spm");
                     }));
  // The option itself switches relief on; there is no separate switch, and all three fields have
  // to be given together.
  t.push_back(option("--relief", "INTENSITY,DENSITY,OVERLAY",
                     "relief shading with these three fields (in %)", "",
                     [](A& a, const std::string& v) {
                       const auto p = split(v, 3, "INTENSITY,DENSITY,OVERLAY");
                       for (const auto& s : p) strToInt(s);
                       a.view.relief = true;
                       a.view.reliefFields = ReliefParams{p[0], p[1], p[2]};
                     }));
  // Converted here as well as in runView3d, so that a bad seed is refused while parsing and not
  // after a long stacking run.
  t.push_back(option("--seed", "N", "seed of the generator (the relief's dots)", "1",
                     [](A& a, const std::string& v) { seedValue(v), a.seed = v; }));
  t.push_back(option("--hologram", "sharp|colour:R,G,B",
                     "hologram stacking, based on sharp areas or a target colour", "",
                     [](A& a, const std::string& v) {
                       // The colour is checked now, but the whole text is stored and taken apart
                       // again in runView3d. Empty text is refused, so a stored value is never
                       // empty, and an empty member reliably means that the option was not given.
                       if (v != "sharp") {
                         if (v.rfind("colour:", 0) != 0)
                           throw FieldError("'" + v + "' is not sharp or colour:R,G,B");
                         colourValue(v.substr(7));
                       }
                       a.hologram = v;
                     }));
  // This and the two number options after it are accepted without --hologram too; then their
  // values are checked but not used.
  t.push_back(option("--radius", "R", "hologram radius", "1",
                     [](A& a, const std::string& v) { strToInt(v), a.radius = v; }));
  t.push_back(option("--min-contrast", "M", "hologram minimum contrast", "15",
                     [](A& a, const std::string& v) { strToInt(v), a.minContrast = v; }));
  t.push_back(option("--tolerance", "T", "hologram colour tolerance", "20",
                     [](A& a, const std::string& v) { strToInt(v), a.tolerance = v; }));
  t.push_back(box("--holo-map", "save the hologram's depth map", [](A& a) { a.holoMap = true; }));
  t.push_back(
      box("--export-layers", "32-bit BMP layers with alpha", [](A& a) { a.exportLayers = true; }));
  return t;
}

int runView3d(const View3dArgs& a, SeriesRun& run) {
  // If the pass reports failure, no view is attempted.
  if (!runStackingPass(a.stack, run)) return kExitFailed;
  AppState& st = run.st;
  // A copy, because the arguments are const and the score threshold below has to be that of the
  // stacking run, so that both steps use the same value.
  View3dParams p = a.view;
  p.minScore = a.stack.fields.minScore;
  // One generator for all views of the run, passed on by reference, so its state carries on from
  // one view to the next instead of starting again at the seed.
  Random rng(seedValue(a.seed));
  // The result window after "3D view" shows the depth map; later it shows each output.
  Bitmap shown = st.bm.colourDepth;
  const StereoOptions options = normalised(a.stereo);
  // Captures shown and options by reference and is used only within this function. shown has to
  // live outside the hook: each call receives the picture that an earlier one left there, and
  // replaces it only if the outcome asks for that.
  StereoOutput hook = [&](AppState& s, UserPort& ui, const View3dParams&, StereoPass& pass) {
    StereoOutcome out = stereoOutput(s, ui, pass, options, GifParams{}, shown);
    if (out.showResult) shown = out.resultPicture;
    return out.written;
  };
  if (a.hologram.empty()) {
    const View3dReport rep = BnGo3DClick(st, run.port, p, rng, hook);
    // The report holds names without a folder, so the list's folder is put in front. run.written
    // then prints the path or keeps it for --json.
    for (const std::string& name : rep.written) run.written(st.list.folder + name);
    if (rep.stopped) run.note("stopped; the views made so far were saved");
    // A stop does not count as a failure here; after Ctrl+C runSeries replaces this code with that
    // for an interruption.
    return rep.ran ? kExitOk : kExitFailed;
  }
  // Hologram stacking: the group's fields from the options (not from the stacking panel's, as
  // the window copies them when the mode is chosen), the stacking fields it reads, the frames
  // where they lie.
  HologramParams h;
  h.colourMode = a.hologram != "sharp";
  // The target is set in colour mode only. The text passed colourValue while parsing, so it is
  // well formed here.
  if (h.colourMode) h.target = colourValue(a.hologram.substr(7));
  h.radius = a.radius;
  h.minContrast = a.minContrast;
  h.tolerance = a.tolerance;
  h.saveMap = a.holoMap;
  h.exportLayers = a.exportLayers;
  const StackFields& f = a.stack.fields;
  h.patch = f.patch;
  h.preference = f.preference;
  h.preferLow = f.preferLow;
  h.preferHigh = f.preferHigh;
  h.autoEnhance = f.autoEnhance;
  // The list's folder is the output folder, which differs from that of the given files under
  // --out-dir. The frames are therefore looked up through run.files.
  h.frameFolder = run.files.folder;
  const HologramReport rep = hologramRun(st, run.port, p, h, rng, hook);
  for (const std::string& name : rep.written) run.written(st.list.folder + name);
  if (rep.stopped) run.note("stopped; the views made so far were saved");
  return rep.ran ? kExitOk : kExitFailed;
}

const bool registered = [] {
  SeriesCommand plan;
  plan.name = "view3d";
  plan.usage = "view3d [stack options] [3D options] FILE...";
  plan.summary = "stack a series, then write 3D views of it (rotated, stereo, stepwise)";
  plan.intro =
      "A stacking run with the stack options (it writes and prints what `stack` writes), then\n"
      "the result window's \"3D view\" and \"Go\" of the 3D window: one view of the result turned\n"
      "by --angles, or with --steps a series of REPEATS + 1 views, each turned FEED degrees\n"
      "further. With --stereo (the start state) every pass makes a pair, written in --layout.\n"
      "The stacking run's background kind is --stack-background, since --background is the\n"
      "3D window's. With --hologram the marked frames themselves are drawn as layers at their\n"
      "depths (--radius, --min-contrast, --tolerance, --holo-map, --export-layers). Each written\n"
      "file is printed on stdout.\n";
  // Makes prepareFiles leave out files with the output prefix and xy copies, unless
  // --include-generated is given, so that results of an earlier run are not stacked as frames.
  plan.stacksSeries = true;
  registerSeries<View3dArgs>(plan, view3dTable(), runView3d);
  return true;
}();

}  // namespace
}  // namespace tavelon::cli
