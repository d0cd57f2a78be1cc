// tavelon-cli stack: one focus-stacking run over the given files, with the stacking panel's
// settings and menus as options and the panel's text rules.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "base/error.h"
#include "app/imagefiles.h"
#include "cli/cli.h"
#include "raster/parallel.h"
#include "raster/trace.h"
#include "stacking/params.h"
#include "stacking/stackrun.h"

namespace tavelon::cli {
namespace {

namespace fs = std::filesystem;

const char* kHelp =
    "The files are the image list in its order: the first is the topmost entry, the last is\n"
    "processed first and gets level 255; all are marked. They must lie in one folder, which\n"
    "becomes the list folder: the result (and the depth map) are written there, or into "
    "--out-dir.\n"
    "Each written file is printed on stdout; the progress bar goes to stderr; Ctrl+C stops the\n"
    "pass after the current frame, and the frames so far are composed and saved.\n\n"
    "Options (panel defaults in brackets):\n"
    "  --filter-set N        filter set 1 (XS) .. 5 (XL) [4]\n"
    "  --min-score N         minimum score / noise suppression [1]\n"
    "  --patch N             narrow (-) or widen (+) patches [0]\n"
    "  --fixed-mix V         fixed filter mix 1 (high-pass) .. 10 (low-pass); Smart off [Smart]\n"
    "  --prefer-high P       prefer upper structures with strength P\n"
    "  --prefer-low P        prefer lower structures with strength P\n"
    "  --weighted P          percent of pixels above the minimum score mixed in [0]\n"
    "  --background KIND     mean|darkest|brightest|mix|colour:R,G,B|last [mean]\n"
    "  --skip N              skip 0, 1, 2, 4 or 9 frames after each stacked frame [0]\n"
    "  --auto-enhance        enhance the result\n"
    "  --save-depth-map      also save the colour depth map (map# file)\n"
    "  --test4               the four runs of \"Test 4 filter settings\"\n"
    "  --export-steps        write step_NNN.bmp after each stacked frame\n"
    "  --time-stamp          start the names with a time stamp\n"
    "  --add-original-name   put the topmost file's name into the result name\n"
    "  --prefix TEXT         output prefix [qv]\n"
    "  --save-as FORMAT      original|bmp|jpg|gif|png [original]\n"
    "  --out-dir DIR         folder of the outputs [the files' folder]\n"
    "  --depth-grey          also write depthmap_grey.bmp\n"
    "  --threads N           threads for the pixel loops, 0 = all [0]\n"
    "  --align 1x|2x         align each frame to the one before during the pass (1x), or\n"
    "                        first write aligned \"xy\" copies of all frames beside them and\n"
    "                        stack those, aligning once more (2x) [off]\n"
    "  --no-resize           alignment corrects no size change [size corrected]\n"
    "  --rotation            alignment also corrects rotation [off]\n";

std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The save-as extension that "Original" takes from the first entry.
std::string originalExtension(const std::string& saveAs, const std::string& firstName) {
  std::string l = lowerCase(firstName);
  if (l.find(".jpg") != std::string::npos || l.find(".mpo") != std::string::npos ||
      l.find(".jpeg") != std::string::npos)
    return ".jpg";
  for (const char* e : {".bmp", ".gif", ".png"})
    if (l.find(e) != std::string::npos) return e;
  return saveAs;
}

int runStack(const std::vector<std::string>& args) {
  AppState st;
  StackFields fields;
  std::vector<std::string> files;
  std::string outDir;
  bool depthGrey = false, preferSeen = false;
  int threads = 0;
  std::string saveAs = "original";

  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], value;
    bool hasInline = false;
    if (a.rfind("--", 0) == 0) {
      size_t eq = a.find('=');
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        hasInline = true;
      }
    }
    auto need = [&]() -> std::string {
      if (hasInline) return value;
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    auto flag = [&]() {
      if (hasInline) throw UsageError(a + " takes no value");
    };
    if (a == "--filter-set") {
      std::string v = need();
      intOption(a, v);
      fields.filterSet = correctFilterSet(v);
    } else if (a == "--min-score") {
      std::string v = need();
      intOption(a, v);
      fields.minScore = v;
    } else if (a == "--patch") {
      std::string v = need();
      intOption(a, v);
      fields.patch = correctPatch(v).text;
    } else if (a == "--fixed-mix") {
      std::string v = need();
      intOption(a, v);
      fields.smart = false;
      fields.fixedMix = v;
    } else if (a == "--prefer-high" || a == "--prefer-low") {
      std::string v = need();
      intOption(a, v);
      if (preferSeen) throw UsageError("--prefer-high and --prefer-low exclude each other");
      preferSeen = true;
      (a == "--prefer-high" ? fields.preferHigh : fields.preferLow) = true;
      fields.preference = correctPreference(v).text;
    } else if (a == "--weighted") {
      std::string v = need();
      intOption(a, v);
      fields.percent = correctPercent(v).text;
    } else if (a == "--background") {
      std::string v = need();
      if (v == "mean")
        st.backgroundKind = kBgMean;
      else if (v == "darkest")
        st.backgroundKind = kBgDarkest;
      else if (v == "brightest")
        st.backgroundKind = kBgBrightest;
      else if (v == "mix")
        st.backgroundKind = kBgDarkBright;
      else if (v == "last")
        st.backgroundKind = kBgLastImage;
      else if (v.rfind("colour:", 0) == 0) {
        std::string rest = v.substr(7);
        int rgb[3];
        for (int k = 0; k < 3; ++k) {
          size_t comma = rest.find(',');
          std::string part = k < 2 ? rest.substr(0, comma) : rest;
          if ((k < 2 && comma == std::string::npos) ||
              (k == 2 && part.find(',') != std::string::npos))
            throw UsageError("--background colour needs R,G,B");
          rgb[k] = intOption("--background", part);
          if (rgb[k] < 0 || rgb[k] > 255)
            throw UsageError("--background: colour values are 0 to 255");
          if (k < 2) rest = rest.substr(comma + 1);
        }
        st.backgroundKind = kBgColour;
        st.targetColour = makeColour(uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]));
      } else {
        throw UsageError("--background: '" + v +
                         "' is not mean, darkest, brightest, mix, colour:R,G,B or last");
      }
    } else if (a == "--skip") {
      int v = intOption(a, need());
      if (v != 0 && v != 1 && v != 2 && v != 4 && v != 9)
        throw UsageError("--skip: the skip count is 0, 1, 2, 4 or 9");
      st.skipCount = static_cast<uint8_t>(v);
    } else if (a == "--auto-enhance") {
      flag();
      fields.autoEnhance = true;
    } else if (a == "--save-depth-map") {
      flag();
      st.saveDepthMap = true;
    } else if (a == "--test4") {
      flag();
      fields.test4 = true;
    } else if (a == "--export-steps") {
      flag();
      st.exportSteps = true;
    } else if (a == "--time-stamp") {
      flag();
      st.timeStamp = true;
    } else if (a == "--add-original-name") {
      flag();
      st.addOriginalName = true;
    } else if (a == "--prefix") {
      std::string v = need();
      if (v.find('/') != std::string::npos || v.find('\\') != std::string::npos)
        throw UsageError("--prefix: the prefix may not contain a folder separator");
      st.outputPrefix = v;
    } else if (a == "--save-as") {
      saveAs = need();
      if (saveAs != "original" && saveAs != "bmp" && saveAs != "jpg" && saveAs != "gif" &&
          saveAs != "png")
        throw UsageError("--save-as: '" + saveAs + "' is not original, bmp, jpg, gif or png");
    } else if (a == "--out-dir") {
      outDir = need();
    } else if (a == "--depth-grey") {
      flag();
      depthGrey = true;
    } else if (a == "--threads") {
      threads = intOption(a, need());
      if (threads < 0) throw UsageError("--threads: the thread count is 0 (all) or more");
    } else if (a == "--align") {
      std::string v = need();
      if (v != "1x" && v != "2x") throw UsageError("--align: '" + v + "' is not 1x or 2x");
      fields.align = true;
      fields.align2x = v == "2x";
    } else if (a == "--no-resize") {
      flag();
      st.resizeDuringAlignment = false;
    } else if (a == "--rotation") {
      flag();
      st.rotationCheck = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option '" + a + "'");
    } else {
      files.push_back(a);
    }
  }
  if (files.size() < 2) throw UsageError("at least two image files are needed");

  // The list: one folder, file names in the given order, all marked.
  fs::path folder;
  for (size_t i = 0; i < files.size(); ++i) {
    fs::path p = fs::absolute(files[i]).lexically_normal();
    if (i == 0)
      folder = p.parent_path();
    else if (p.parent_path() != folder)
      throw UsageError("all files must lie in one folder (" + folder.string() + " and " +
                       p.parent_path().string() + ")");
    std::string name = p.filename().string();
    if (!readableExtension(name))
      throw UsageError("'" + files[i] + "' is not a readable image type");
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) throw FileError(p.string(), "no such file");
    if (!st.list.addMarked(name)) throw UsageError("'" + files[i] + "' is given twice");
  }
  StackRunOptions o;
  o.frameFolder = folder.string() + "/";
  o.overlay = false;  // there is no image window to show it in
  o.loadTopFrame = false;
  if (outDir.empty()) {
    st.list.folder = o.frameFolder;
  } else {
    std::error_code ec;
    if (!fs::is_directory(outDir, ec))
      throw UsageError("--out-dir: '" + outDir + "' is not a folder");
    st.list.folder = fs::absolute(outDir).lexically_normal().string();
    if (st.list.folder.back() != '/') st.list.folder += '/';
  }
  if (saveAs == "original")
    st.saveAs = originalExtension(st.saveAs, st.list.nameAt(0));
  else
    st.saveAs = "." + saveAs;
  setThreadCount(threads);

  o.written = [](const std::string& path) {
    traceMark("written");
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
  };
  CliPort port(&st.progressLabel);
  setStopFlagTarget(&st.stop);
  struct Unset {
    ~Unset() { setStopFlagTarget(nullptr); }
  } unset;
  try {
    traceMark("run starts");
    BnGoStackClick(st, port, fields, o);
    traceMark("run ends");
  } catch (...) {
    port.progressReady();
    throw;
  }
  if (!st.stackResultPresent) {
    std::fprintf(stderr,
                 "tavelon-cli stack: stopped before a frame was stacked; no result written\n");
    return kExitFailed;
  }
  if (st.stop.load())
    std::fprintf(stderr, "tavelon-cli stack: stopped; the frames stacked so far were saved\n");
  if (depthGrey) o.written(stacking::exportDepthGrey(st, port));
  return kExitOk;
}

Registrar reg({"stack", "stack [options] FILE...",
               "focus-stack a series into one sharp image and its depth map", kHelp, runStack});

}  // namespace
}  // namespace tavelon::cli
