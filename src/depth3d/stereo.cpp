// Anaglyph mixes, stereo layouts and the stereo step of a 3D pass.
#include "depth3d/stereo.h"

#include <algorithm>
#include <cstring>

#include "app/imagefiles.h"
#include "app/listcommands.h"
#include "raster/arith.h"
#include "raster/parallel.h"
#include "raster/toolkit.h"

namespace tavelon {

namespace {

// Indexed by the numeric value of AnaglyphMode, so the order here must follow the enum. The first
// two mixes take green and blue straight from the right view. The last two have negative weights,
// and their positive weights in a row can add up to more than 1000 (456 + 500 + 176 = 1132), so a
// sum can leave 0 .. 255 and mixValue has to limit it.
const AnaglyphMatrix kMatrices[4] = {
    {{{1000, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1000, 0}, {0, 0, 0, 0, 0, 1000}}},
    {{{299, 587, 114, 0, 0, 0}, {0, 0, 0, 0, 1000, 0}, {0, 0, 0, 0, 0, 1000}}},
    {{{456, 500, 176, -43, -87, -2},
      {-40, -38, -16, 378, 734, -18},
      {-15, -21, -5, -72, -113, 1226}}},
    {{{606, 400, 126, -43, -88, -2},
      {-40, -38, -16, 78, 1033, -18},
      {-15, -21, -5, -72, -113, 1226}}},
};

const AnaglyphItem kItems[4] = {
    {"fullcolour", "Full colour", "Full colour"},
    {"Halfcolour", "Half colour ", "Half colour"},
    {"Dubois", "Optimised (Dubois)", "Dubois"},
    {"OptimisedSPM1", "Optimised (Stereo Photo Maker)", "Stereo Photo Maker"},
};

// One entry per StereoLayout value in enum order, since layoutControl uses the value as the index.
// A layout inserted in the enum needs its entry at the same place here.
const LayoutControl kControls[8] = {
    {"RBCyanred", "Red-cyan  ", "Anaglyph image"},
    {"RB2sep", "[R]+[ L]", "Right and left image separate"},
    {"RBrocking", "Rocking gif", "Right an left image flickering"},
    {"RBpanel4", "", "Combined panel  R-L + L-R"},
    {"RBRL", "[RL]", "Right and left image combined"},
    {"RBLR", "[LR]", "Left and right image combinrd"},
    {"RBRLR", "[RLR]", "Right-Left-Right"},
    {"RBLRL", "[LRL]", "Left-Right-Left"},
};

// Integer arithmetic throughout: the sum is formed first and divided once, so only one truncation
// occurs. The half colour red of a left pixel with red 200, green 100, blue 50 is (59800 + 58700 +
// 5700) / 1000 = 124.
inline uint8_t mixValue(const std::array<int, 6>& k, const uint8_t* l, const uint8_t* r) {
  // Pixels are blue, green, red in memory.
  const int v =
      (k[0] * l[2] + k[1] * l[1] + k[2] * l[0] + k[3] * r[2] + k[4] * r[1] + k[5] * r[0]) / 1000;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 254 ? 255 : v));
}

// Copies src into dst with its top-left corner at (x0, y0), cut to dst.
void drawAt(Bitmap& dst, const Bitmap& src, int x0, int y0) {
  // Both bitmaps are addressed with three bytes per pixel, so a picture in another format has to
  // pass through bgr() before it is drawn.
  const int bpp = 3;
  for (int y = 0; y < src.height(); ++y) {
    const int ty = y0 + y;
    if (ty < 0 || ty >= dst.height()) continue;
    // The columns of src that fall inside dst. With dst 100 wide and src 50 wide, x0 = 60 gives 0
    // .. 39, and x0 = -10 gives 10 .. 49, which land from column 0 on. An empty range is skipped
    // before the byte count is formed, as a negative count would become huge as size_t.
    const int from = std::max(0, -x0), to = std::min(src.width(), dst.width() - x0);
    if (from >= to) continue;
    std::memcpy(dst.row(ty) + static_cast<size_t>(x0 + from) * bpp,
                src.row(y) + static_cast<size_t>(from) * bpp, static_cast<size_t>(to - from) * bpp);
  }
}

Bitmap bgr(const Bitmap& b) {
  return b.format() == PixelFormat::Bgr24 ? b : toBgr24(b);
}

// Copies only the narrower of the two widths; the rest of a wider dst row keeps its pixels.
// Neither row number is checked here, so callers must keep both inside their pictures.
void copyRow(Bitmap& dst, int dy, const Bitmap& src, int sy) {
  const size_t n = static_cast<size_t>(std::min(dst.width(), src.width())) * 3;
  std::memcpy(dst.row(dy), src.row(sy), n);
}

// Takes the name from the state, so it must run after the savejpg it belongs to and before the
// next one. The file counts as written even when the list does not gain an entry.
void addToList(AppState& st, UserPort& ui, StereoOutcome& out) {
  out.written.push_back(st.lastGeneratedName);
  if (st.list.addGenerated(st.lastGeneratedName, 0)) ui.listChanged();
}

// Removes every entry whose whole file name is name.
void eraseEntries(ImageList& list, const std::string& name) {
  // Runs from the bottom so that erasing an entry does not shift those still to be visited. The
  // lines are edited directly, so the caller has to recount the list afterwards.
  for (int i = list.count() - 1; i >= 0; --i)
    if (list.fileNameAt(i) == name) list.lines.erase(list.lines.begin() + i);
}

}  // namespace

const AnaglyphMatrix& anaglyphMatrix(AnaglyphMode mode) {
  return kMatrices[static_cast<int>(mode)];
}

const AnaglyphItem& anaglyphItem(AnaglyphMode mode) {
  return kItems[static_cast<int>(mode)];
}

std::string anaglyphMenuCaption(AnaglyphMode mode) {
  return std::string("[Anaglyph mode]= ") + anaglyphItem(mode).shown;
}

AnaglyphMode anaglyphFromMenu(bool fullChecked, bool halfChecked, bool duboisChecked) {
  if (fullChecked) return AnaglyphMode::FullColour;
  if (halfChecked) return AnaglyphMode::HalfColour;
  if (duboisChecked) return AnaglyphMode::Dubois;
  return AnaglyphMode::StereoPhotoMaker;
}

void mixchannels(const Bitmap& left, const Bitmap& right, Bitmap& out, const AnaglyphMatrix& k,
                 int rows) {
  const Bitmap l = bgr(left);
  out = bgr(right);
  // The smallest of the three heights bounds the loop, so neither view is read past its end when
  // the views differ in size or rows exceeds them. A negative rows value mixes nothing.
  const int h = std::min({rows, out.height(), l.height()});
  const int w = std::min(out.width(), l.width());
  // Each row reads and writes only its own pixels, so the bands can run in parallel without
  // locking.
  parallelRows(0, std::max(h, 0), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* lp = l.row(y);
      uint8_t* op = out.row(y);
      for (int x = 0; x < w; ++x, lp += 3, op += 3) {
        // op still holds the right view's pixel here and is also the output. All three channels
        // must be computed before the first one is stored, or the later ones would mix in an
        // already changed value.
        const uint8_t red = mixValue(k[0], lp, op);
        const uint8_t green = mixValue(k[1], lp, op);
        const uint8_t blue = mixValue(k[2], lp, op);
        op[0] = blue;
        op[1] = green;
        op[2] = red;
      }
    }
  });
}

Bitmap anaglyphImage(const Bitmap& left, const Bitmap& right, AnaglyphMode mode) {
  Bitmap out;
  mixchannels(left, right, out, anaglyphMatrix(mode), right.height());
  return out;
}

const LayoutControl& layoutControl(StereoLayout layout) {
  return kControls[static_cast<int>(layout)];
}

bool onTopVisible(StereoLayout layout) {
  return layout == StereoLayout::RL || layout == StereoLayout::LR;
}

// The order matters: options that do not apply are cleared before "interlaced" switches "on top"
// on. RLR with interlaced set ends with both off, while RL with only interlaced set ends with both
// on.
StereoOptions normalised(StereoOptions o) {
  if (!onTopVisible(o.layout)) {
    o.onTop = false;
    o.interlaced = false;
  }
  if (o.interlaced) o.onTop = true;
  return o;
}

// Normalises the options itself, so raw panel values may be passed: RL with interlaced set but
// onTop unset gives "RiL_", not "RL_".
std::string layoutCode(const StereoOptions& options) {
  const StereoOptions o = normalised(options);
  switch (o.layout) {
    case StereoLayout::RedCyan:
      return "recy_";
    case StereoLayout::Separate:
    case StereoLayout::Rocking:
      return "";
    case StereoLayout::Panel4:
      return "RLLR_";
    case StereoLayout::RL:
      return !o.onTop ? "RL_" : (o.interlaced ? "RiL_" : "RoL_");
    case StereoLayout::LR:
      return !o.onTop ? "LR_" : (o.interlaced ? "LiR_" : "LoR_");
    case StereoLayout::RLR:
      return "RLR_";
    case StereoLayout::LRL:
      return "LRL_";
  }
  return "";
}

void combinedPanel(Bitmap& picture, const Bitmap& right, const Bitmap& left) {
  const int W = right.width(), H = right.height();
  Bitmap base = bgr(picture);
  const int ph = base.height() > 0 ? base.height() : H;
  Bitmap canvas(W, ph);
  drawAt(canvas, base, 0, 0);
  // Sizes are rounded while the positions below use integer division, so for an odd size the
  // quarters overlap instead of leaving a gap. For W = 7 the quarters are 4 wide and start at
  // columns 0 and 3; column 3 shows the one drawn later.
  const int qw = static_cast<int>(Round(W / 2.0)), qh = static_cast<int>(Round(H / 2.0));
  Bitmap r, l;
  resizebitmap(bgr(right), r, qw, qh);
  resizebitmap(bgr(left), l, qw, qh);
  drawAt(canvas, r, 0, 0);
  drawAt(canvas, l, W / 2, 0);
  drawAt(canvas, l, 0, H / 2);
  drawAt(canvas, r, W / 2, H / 2);
  picture = std::move(canvas);
}

// The first picture alone sets the size: a larger second one is cut at the right and bottom, a
// smaller one leaves black there.
Bitmap sideBySide(const Bitmap& first, const Bitmap& second) {
  const int w = 2 * first.width();
  Bitmap out(w, first.height());
  drawAt(out, bgr(first), 0, 0);
  drawAt(out, bgr(second), w / 2, 0);
  return out;
}

Bitmap threePanels(const Bitmap& a, const Bitmap& b, const Bitmap& c) {
  const int w = 3 * a.width();
  Bitmap out(w, a.height());
  drawAt(out, bgr(a), 0, 0);
  drawAt(out, bgr(b), w / 3, 0);
  drawAt(out, bgr(c), 2 * w / 3, 0);
  return out;
}

void interlace(const Bitmap& first, Bitmap& second) {
  const Bitmap f = bgr(first);
  if (second.format() != PixelFormat::Bgr24) second = toBgr24(second);
  // The last row is never replaced: with height 6 rows 1 and 3 come from first and row 5 stays
  // second's own, with height 7 rows 1, 3 and 5 are replaced.
  for (int r = 1; r < second.height() - 1; r += 2)
    if (r < f.height()) copyRow(second, r, f, r);
}

Bitmap overunder(const Bitmap& first, const Bitmap& second) {
  const Bitmap f = bgr(first), s = bgr(second);
  Bitmap out(s.width(), s.height());
  const int half = s.height() / 2;
  // Stopping before the last row keeps the lower half inside the picture. Height 6 fills rows 0 ..
  // 2 and 3 .. 5; height 7 uses the same source rows 0, 2, 4 and leaves row 6 black.
  for (int r = 0; r < s.height() - 1; r += 2) {
    if (r < f.height()) copyRow(out, r / 2, f, r);
    copyRow(out, r / 2 + half, s, r);
  }
  return out;
}

// The views in pass are working material: the anaglyph replaces the right view, and interlacing
// overwrites rows of one of them. A caller that needs the original views afterwards must keep its
// own copies.
StereoOutcome stereoOutput(AppState& st, UserPort& ui, StereoPass& pass,
                           const StereoOptions& options, const GifParams& gif,
                           const Bitmap& resultPicture) {
  const StereoOptions o = normalised(options);
  StereoOutcome out;
  const std::string& prefix = st.outputPrefix;
  switch (o.layout) {
    case StereoLayout::RedCyan: {
      st.imageWidth = toword(pass.resultWidth);
      Bitmap mixed;
      mixchannels(pass.left, pass.right, mixed, anaglyphMatrix(o.anaglyph), st.imageHeight);
      pass.right = std::move(mixed);
      savejpg(st, pass.right, prefix + "recy_" + pass.edyView);
      addToList(st, ui, out);
      st.lastOperationKind = kOpAddImages;
      out.showResult = true;
      out.resultPicture = pass.right;
      out.resultCaption = "TAVELON: " + st.lastGeneratedName;
      out.zoom = StereoZoom::FitWhenLarger;
      break;
    }
    case StereoLayout::Panel4: {
      st.imageWidth = toword(pass.resultWidth);
      Bitmap picture = resultPicture;
      combinedPanel(picture, pass.right, pass.left);
      savejpg(st, picture, prefix + "RLLR_" + pass.meanView);
      addToList(st, ui, out);
      out.showResult = true;
      out.resultPicture = std::move(picture);
      out.resultCaption = "TAVELON: " + st.lastGeneratedName;
      out.zoom = StereoZoom::FitWhenLarger;
      break;
    }
    case StereoLayout::Separate:
    case StereoLayout::Rocking: {
      st.imageWidth = toword(pass.resultWidth);
      out.showImage = true;
      out.imagePicture = pass.right;
      out.showResult = true;
      out.resultPicture = pass.left;
      savejpg(st, pass.right, pass.rightName);
      // Kept at once, because saving the left view replaces the state's last generated name.
      const std::string rightFile = st.lastGeneratedName;
      out.written.push_back(rightFile);
      savejpg(st, pass.left, pass.leftName);
      const std::string leftFile = st.lastGeneratedName;
      out.written.push_back(leftFile);
      out.zoom = StereoZoom::ImageWindow;
      out.imageCaption = "TAVELON: " + pass.rightName;
      if (o.layout == StereoLayout::Separate) {
        st.list.addGenerated(rightFile, 0);
        st.list.addGenerated(leftFile, 0);
        ui.listChanged();
        out.resultToFront = true;
        out.resultCaption = "TAVELON: " + pass.leftName;
        break;
      }
      // The two views become the top two entries (left above right), even when files of
      // these names were listed before, so that the animation shows exactly them.
      ImageList& l = st.list;
      eraseEntries(l, rightFile);
      eraseEntries(l, leftFile);
      l.lines.insert(l.lines.begin(), "[X] " + rightFile);
      l.lines.insert(l.lines.begin(), "[X] " + leftFile);
      // The mark is the character at index 1 of a line. Other marked entries are parked as '*'
      // from index 2 on, below the two views, until restore turns every '*' back into 'X'.
      for (size_t i = 2; i < l.lines.size(); ++i)
        if (l.lines[i].size() > 1 && l.lines[i][1] == 'X') l.lines[i][1] = '*';
      auto restore = [&]() {
        for (auto& line : l.lines)
          if (line.size() > 1 && line[1] == '*') line[1] = 'X';
        l.recount();
        listcaption(l);
        ui.listChanged();
      };
      // The last three characters are exchanged and the dot stays: "view.jpg" becomes "view.gif".
      const std::string gifName =
          rightFile.substr(0, rightFile.size() >= 3 ? rightFile.size() - 3 : 0) + "gif";
      std::string gifPath;
      try {
        gifPath = MakeGIF(st, ui, gifName, gif);
      } catch (...) {
        // When the animation fails, the two view files and their entries stay, but unmarked, so
        // that only the entries parked before get their marks back.
        for (auto& line : l.lines)
          if (line == "[X] " + rightFile || line == "[X] " + leftFile) line[1] = '_';
        restore();
        throw;
      }
      // The view files were only the frames (with ".gif" saving, the right view's file is the
      // animation now and stays).
      for (const std::string& view : {rightFile, leftFile}) {
        if (view != gifName) removeListFile(l.folder, view);
        eraseEntries(l, view);
      }
      // The view names noted earlier are dropped, so that the caller is told only of the
      // animation.
      out.written.resize(0);
      out.written.push_back(gifName);
      restore();
      if (!l.lines.empty() && l.lines.front().find("fname1") != std::string::npos)
        l.lines.front() = "[_] " + gifName;
      else
        l.addGenerated(gifName, 0);
      l.recount();
      out.gifPath = gifPath;
      out.imageCaption = "TAVELON: " + gifName;
      break;
    }
    case StereoLayout::RL:
    case StereoLayout::LR: {
      const bool rl = o.layout == StereoLayout::RL;
      if (!o.onTop) {
        // Doubles the width the state holds on entry, which must therefore be that of a single
        // view: 800 becomes 1600, and a second run without setting it anew would give 3200.
        st.imageWidth = toword(2 * int(st.imageWidth));
        Bitmap picture = rl ? sideBySide(pass.right, pass.left) : sideBySide(pass.left, pass.right);
        savejpg(st, picture, prefix + (rl ? "RL_" : "LR_") + pass.meanView);
        out.resultCaption = "TAVELON: " + st.lastGeneratedName;
        addToList(st, ui, out);
        out.showResult = true;
        out.resultPicture = std::move(picture);
        out.zoom = StereoZoom::Fit;
        break;
      }
      // For RL the left view fills the upper half or the odd rows, for LR the right view does. The
      // other view sets the picture's size.
      const Bitmap& first = rl ? pass.left : pass.right;
      Bitmap& second = rl ? pass.right : pass.left;
      Bitmap picture;
      if (o.interlaced) {
        interlace(first, second);
        picture = second;
      } else {
        picture = overunder(first, second);
      }
      out.showResult = true;
      savejpg(st, picture, prefix + layoutCode(o) + pass.meanView);
      out.resultCaption = "TAVELON: " + st.lastGeneratedName;
      addToList(st, ui, out);
      out.resultPicture = std::move(picture);
      out.zoom = StereoZoom::Hundred;
      break;
    }
    case StereoLayout::RLR:
    case StereoLayout::LRL: {
      const bool rlr = o.layout == StereoLayout::RLR;
      st.imageWidth = toword(3 * int(st.imageWidth));
      Bitmap picture = rlr ? threePanels(pass.right, pass.left, pass.right)
                           : threePanels(pass.left, pass.right, pass.left);
      const std::string name = prefix + (rlr ? "RLR_" : "LRL_") + pass.meanView;
      // Built before saving, so the caption shows the requested name and not the state's last
      // generated one.
      out.resultCaption = "TAVELON: " + name;
      savejpg(st, picture, name);
      addToList(st, ui, out);
      out.showResult = true;
      out.resultPicture = std::move(picture);
      out.zoom = StereoZoom::Fit;
      break;
    }
  }
  return out;
}

}  // namespace tavelon
