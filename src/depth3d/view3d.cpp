// "Go" of the 3D window for the plain projection: fields, angle corrections, names, the far-end
// sinking of unscored pixels and the passes of a stepwise series.
#include "depth3d/view3d.h"

#include <algorithm>
#include <cstring>

#include "app/imagefiles.h"
#include "base/error.h"
#include "depth3d/numbertext.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {

// Projects the stacked image into one view or a stereo pair per pass and writes the views out.
// BnGo3DClick parses and checks the fields first, then loops: an optional relief copy of the
// result, the vertical angles, projectResult, writePassViews. The text fields of View3dParams are
// the run's moving state: each pass rereads the angles from them and a stepwise series advances
// one by rewriting its text. AppState supplies the pictures and carries the progress figures and
// the stop flag.
const char* const kNo3dSource = "Stacked image and/or depth map not defined";
const char* const kInfo3dViews =
    "Depth maps and 3D views\n\rare obtained from the result window\n\rafter stacking";

void Generate3Dviews1Click(UserPort& ui) {
  ui.inform(kInfo3dViews);
}

bool stepwiseForRepeats(const std::string& text) {
  try {
    return strToInt(text) != 0;
  } catch (const ConversionError&) {
    return false;
  }
}

View3dValues view3dValues(const View3dParams& p) {
  View3dValues v;
  v.zLength = strToInt(p.zLength);
  v.seam = strToInt(p.seam);
  v.perspective = strToReal(p.perspective) / 100;
  // Parsed only so that a bad angle throws before the run starts; the values are dropped because
  // the angle fields change from pass to pass and are read again then.
  strToReal(p.x), strToReal(p.y), strToReal(p.z);
  v.viewingAngle = strToReal(p.viewingAngle);
  v.distance = strToInt(p.distance);
  v.step = strToReal(p.step);
  v.repeats = strToInt(p.repeats);
  v.minScore = strToInt(p.minScore);
  // Widened to 64 bits so that a large minimum score cannot overflow int in the multiplication; a
  // score of 1 gives 3.
  v.threshold = tobyte(3 * static_cast<int64_t>(v.minScore));
  if (p.relief) v.relief = reliefValues(p.reliefFields);
  return v;
}

std::string threedigits(double v) {
  const std::string t = floatText(v);
  if (v <= 9) return "00" + t;
  if (v <= 99) return "0" + t;
  return t;
}

// Takes off or adds a single turn, so only values from -360 up to but not including 720 end up
// within 0 to 360: 370 becomes "010" and -3 becomes "357".
void checknumbers(View3dParams& p) {
  for (std::string* f : {&p.x, &p.y, &p.z}) {
    const double v = strToReal(*f);
    if (v >= 360)
      *f = threedigits(v - 360);
    else if (v < 0)
      *f = threedigits(v + 360);
  }
}

std::string viewname(const View3dParams& p, double angleY, int passCounter,
                     const std::string& saveAs) {
  std::string n = "zax" + p.zLength;
  // Compared as text: "0" drops the part, while "0.0" keeps it. The distance below works the same
  // way.
  if (p.perspective != "0") n += "_per" + p.perspective;
  n += "_pd" + p.seam + "_vie" + p.viewingAngle;
  if (p.distance != "0") n += "_dst" + p.distance;
  if (p.stepwise) n += "_" + threedigits(passCounter);
  // The vertical angle comes from the argument, not from p.y, which gives the two views of a
  // stereo pass different names.
  n += "_x" + p.x + "_y" + floatText(angleY) + "_z" + p.z + saveAs;
  return n;
}

void sinkbackground(Bitmap& levelMap, uint8_t t) {
  const int w = levelMap.width(), h = levelMap.height();
  // Computed in int and capped before narrowing: t = 3 gives 10, t = 85 would give 256 and is held
  // at 255. The result is never below t.
  const uint8_t score = static_cast<uint8_t>(std::min(3 * t + 1, 255));
  // Smaller maps have no pixel inside the three-pixel border; 7 x 6 leaves exactly one, at column
  // 3, row 3.
  if (w < 7 || h < 6) return;
  parallelRows(3, h - 2, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = levelMap.row(y);
      for (int x = 3; x <= w - 4; ++x)
        if (p[3 * x] < t) p[3 * x] = score, p[3 * x + 2] = 255;
    }
  });
}

ProjectionSetup projectionSetup(const View3dParams& p, const View3dValues& v, double angleY1,
                                double angleY2) {
  ProjectionSetup s;
  s.ax = strToReal(p.x);
  s.az = strToReal(p.z);
  s.ay = angleY1;
  s.ay2 = angleY2;
  s.zLength = v.zLength;
  s.seam = v.seam;
  s.perspective = v.perspective;
  s.distance = v.distance;
  s.stereo = p.stereo;
  s.drawAll = p.mean;
  s.threshold = v.threshold;
  return s;
}

namespace {

// A copy of a 24-bit picture, rows copied in parallel (each row's pages touched by its thread).
Bitmap copyRows(const Bitmap& from) {
  Bitmap b;
  b.resizeUninitialised(from.width(), from.height());
  parallelRows(0, from.height(), [&](int y0, int y1) {
    // Copies whole strides, so the source must have the same 24-bit row layout as the new bitmap;
    // viewBackground converts other formats instead.
    for (int y = y0; y < y1; ++y) std::memcpy(b.row(y), from.row(y), from.stride());
  });
  return b;
}

}  // namespace

Bitmap viewBackground(const AppState& st, const View3dParams& p, int width, int height) {
  const Bitmap& bg = st.bm.background;
  Bitmap b;
  if (p.colour) {
    b.resizeUninitialised(width, height);
    fillbitmap(b, p.background);
  } else if (bg.width() == width && bg.height() == height) {
    b = bg.format() == PixelFormat::Bgr24 ? copyRows(bg) : toBgr24(bg);
  } else {
    b.reset(width, height);
  }
  return b;
}

ProjectedViews projectResult(const AppState& st, const View3dParams& p, const Bitmap& source,
                             const Bitmap& levelMap, double angleY1, double angleY2) {
  const View3dValues v = view3dValues(p);
  const ProjectionSetup s = projectionSetup(p, v, angleY1, angleY2);
  ProjectedViews out;
  out.right = viewBackground(st, p, source.width(), source.height());
  // Copied before rotate draws into the right view, so that both views start from the same
  // untouched background.
  if (p.stereo) out.left = copyRows(out.right);
  rotate(source, levelMap, s, out.right, p.stereo ? &out.left : nullptr);
  return out;
}

ProjectedViews projectResult(const AppState& st, const View3dParams& p, double angleY1,
                             double angleY2) {
  return projectResult(st, p, st.bm.result, st.bm.levelMap, angleY1, angleY2);
}

namespace {

// The run's refusals, before anything changes.
void checkRun(const AppState& st, const View3dParams& p, const View3dValues& v) {
  const Bitmap& r = st.bm.result;
  auto same = [&](const Bitmap& b, const char* what) {
    if (b.width() != r.width() || b.height() != r.height())
      throw SizeError(std::string(what) + " (" + std::to_string(b.width()) + " x " +
                      std::to_string(b.height()) + ") does not match the stacked image (" +
                      std::to_string(r.width()) + " x " + std::to_string(r.height()) + ")");
  };
  same(st.bm.levelMap, "The depth map");
  if (p.relief) same(st.bm.colourDepth, "The colour depth map");
  // Called only for the errors it throws; the geometry it returns is not used.
  projectionGeometry(projectionSetup(p, v, 0, 0), r.width(), r.height());
}

std::string* axisField(View3dParams& p) {
  return p.axis == 'x' ? &p.x : p.axis == 'z' ? &p.z : &p.y;
}

}  // namespace


void writePassViews(AppState& st, UserPort& ui, const View3dParams& p, ProjectedViews& views,
                    const std::function<std::string(double angleY)>& viewName, double y1,
                    double y2, const StereoOutput& stereo, std::vector<std::string>& written) {
  const std::string name = st.outputPrefix + viewName(y1);
  if (p.stereo && stereo) {
    StereoPass sp;
    // The bitmaps are moved out, so the caller's views must not be used after a stereo pass.
    sp.right = std::move(views.right);
    sp.left = std::move(views.left);
    sp.rightName = name;
    sp.leftName = st.outputPrefix + viewName(y2);
    // Uses the field as corrected by checknumbers, whereas the mean below comes from the angles
    // passed in.
    sp.edyView = viewName(strToReal(p.y));
    sp.meanView = viewName((y1 + y2) / 2);
    sp.resultWidth = st.bm.result.width();
    for (std::string& f : stereo(st, ui, p, sp)) written.push_back(std::move(f));
  } else {
    savejpg(st, views.right, name);
    written.push_back(st.lastGeneratedName);
    if (st.list.addGenerated(st.lastGeneratedName, 0)) ui.listChanged();
    ui.showResult(views.right, st.lastGeneratedName);
  }
}

View3dReport BnGo3DClick(AppState& st, UserPort& ui, View3dParams& p, Random& rng,
                         const StereoOutput& stereo) {
  View3dReport rep;
  if (!st.stackResultPresent || !st.depthMapPresent) {
    ui.inform(kNo3dSource);
    return rep;
  }
  const View3dValues v = view3dValues(p);
  checkRun(st, p, v);
  rep.ran = true;

  st.progressLabel = "Generating 3D views";
  int total = 1;
  // The starting view counts too: 6 repeats make 7 passes.
  if (p.stepwise) total *= v.repeats + 1;
  st.progressTotal = toword(total);
  st.stop = false;
  ui.progressStart();
  try {
    // The run's copy of the level map; the shared one stays as it is.
    Bitmap levelMap = st.bm.levelMap;
    // Tested before relief switches p.colour on, so a run that starts without "Colour" still sinks
    // its background.
    if (p.bottom && !p.colour) sinkbackground(levelMap, v.threshold);
    for (int pass = 0;;) {
      st.imageWidth = toword(st.bm.result.width());
      // The colour source: the result, or a copy of it with relief.
      const Bitmap* source = &st.bm.result;
      Bitmap shaded;
      if (p.relief) {
        // A fresh copy for each pass keeps relief from building up on the previous pass's shading.
        shaded = st.bm.result;
        relief(shaded, st.bm.colourDepth, v.relief.intensity, v.relief.density, v.relief.overlay,
               rng);
        source = &shaded;
        p.colour = true;
        p.background = makeColour(127, 127, 127);
      }
      const double y = strToReal(p.y);
      // Splits the viewing angle evenly about the field: 10 degrees with a viewing angle of 3
      // gives 8.5 and 11.5.
      const double y1 = p.stereo ? y - 0.5 * v.viewingAngle : y;
      const double y2 = p.stereo ? y + 0.5 * v.viewingAngle : y;
      // Must come before the projection and the naming, which both read x and z from the corrected
      // texts.
      checknumbers(p);
      ProjectedViews views = projectResult(st, p, *source, levelMap, y1, y2);
      writePassViews(st, ui, p, views,
                     [&](double a) { return viewname(p, a, pass, st.saveAs); }, y1, y2, stereo,
                     rep.written);
      // Advances only when another pass is due, so a completed series leaves the last projected
      // angle in the field: from 0 with step 1 and 6 repeats it ends at 6.
      if (p.stepwise && pass < v.repeats) {
        std::string* f = axisField(p);
        *f = floatText(strToReal(*f) + v.step);
        checknumbers(p);
      }
      ui.pump();
      ++pass;
      rep.passes = pass;
      ui.progressAdvance(pass, total);
      // Tested before the stop flag, so a stop arriving in the last pass is not reported as
      // stopped.
      if (pass > v.repeats || !p.stepwise) break;
      if (st.stop) {
        rep.stopped = true;
        break;
      }
    }
  } catch (...) {
    // Closes the progress display on failure as well, then passes the error on.
    ui.progressReady();
    throw;
  }
  ui.progressReady();
  return rep;
}

}  // namespace tavelon
