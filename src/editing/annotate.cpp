// Scale bar, drawing a picture onto another, the larger frame, annotation names and the runs
// over the marked images.
#include "editing/annotate.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/enhnames.h"
#include "app/imagefiles.h"
#include "base/error.h"
#include "raster/toolkit.h"

namespace tavelon {
namespace {

// Draws annotations and frames into pictures by copying clipped pixel rows, and writes the results
// as new files listed in the application state. The two Save handlers either save the one shown
// picture or pass a drawing callback to the run over the marked entries. Both that run and the
// frame run load an entry into st.bm.current, draw on a separate bitmap, save it, and then put
// st.lastGeneratedName into the list line. That name is read after savejpg, so the save must come
// before the list update.
constexpr uint32_t kNoClick = 0xFFFFFFFFu;

bool startsWith(const std::string& s, const std::string& p) {
  // A text shorter than the prefix compares unequal, so no length check is needed first.
  return s.compare(0, p.size(), p) == 0;
}

}  // namespace

void drawBitmapAt(Bitmap& dst, const Bitmap& src, int x, int y) {
  // With a 24-bit dst, the second call finds equal formats and goes on to the copy.
  if (src.format() != dst.format()) return drawBitmapAt(dst, toBgr24(src), x, y);
  const int bpp = dst.bytesPerPixel();
  // The sums are widened to 64 bits so that a position near the int limit cannot overflow. With x
  // = -5, a source 20 wide and a dst 100 wide, x0 is 0 and x1 is 15, so 15 pixels are copied per
  // row, starting at source column 5.
  const int x0 = std::max(x, 0), x1 = std::min<long long>(dst.width(), 1LL * x + src.width());
  const int y0 = std::max(y, 0), y1 = std::min<long long>(dst.height(), 1LL * y + src.height());
  // Without this return, a picture wholly outside dst would give a negative width, which becomes a
  // huge memcpy size.
  if (x0 >= x1 || y0 >= y1) return;
  for (int j = y0; j < y1; ++j)
    std::memcpy(dst.row(j) + static_cast<size_t>(x0) * bpp,
                src.row(j - y) + static_cast<size_t>(x0 - x) * bpp,
                static_cast<size_t>(x1 - x0) * bpp);
}

void drawScaleBar(Bitmap& pic, int x, int y, int w, int h, Colour colour) {
  if (w <= 0 || h <= 0) return;
  // The bar takes the picture's own format, so drawBitmapAt copies it without a conversion. It is
  // allocated in full before clipping.
  Bitmap bar(w, h, pic.format());
  fillbitmap(bar, colour);
  drawBitmapAt(pic, bar, x, y);
}

void drawScaleBar(Bitmap& pic, int x, int y, const ScaleBarParams& p) {
  const int w = strToInt(p.width), h = strToInt(p.height);
  // Only the part inside the picture is made, so a bar typed far too large costs nothing.
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // For a picture 100 wide, x = 90 and a typed width of 105 give x1 = 100, so a bar 10 wide is
  // made. A zero or negative width leaves x1 at or below x0, and nothing is drawn.
  const long long x1 = std::min<long long>(pic.width(), 1LL * x + w);
  const long long y1 = std::min<long long>(pic.height(), 1LL * y + h);
  if (x0 < x1 && y0 < y1)
    drawScaleBar(pic, x0, y0, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), p.colour);
}

std::string nextQvenhName(const AppState& st) {
  const std::string ext = saveExtension(st);
  std::error_code ec;
  for (int j = 1;; ++j) {
    const std::string name = (j <= 9 ? "qvenh-0" : "qvenh-") + std::to_string(j) + ext;
    // The error_code form of exists does not throw; it returns false on an error, so a name that
    // cannot be checked counts as free.
    if (!std::filesystem::exists(st.list.folder + name, ec)) return name;
  }
}

std::string annotatedName(const std::string& name, const std::string& prefix,
                          const std::string& ext) {
  // A name that already has the prefix keeps it once, so annotating "enha.jpg" again with "enh"
  // yields the same stem instead of "enhenha".
  std::string n = startsWith(name, prefix) ? name : prefix + name;
  return n.substr(0, n.size() >= 4 ? n.size() - 4 : 0) + ext;
}

CorrectionReport annotateAllMarked(AppState& st, UserPort& ui, const std::string& prefix, int x,
                                   int y, const AnnotationDraw& draw, Bitmap* picture) {
  CorrectionReport report;
  report.ran = true;
  for (int i = 0; i < st.list.count(); ++i) {
    if (!startsWith(st.list.lines[i], "[X]")) continue;
    const std::string name = st.list.nameAt(i);
    loadimage(st, name);
    // Drawing on a copy leaves st.bm.current as it was loaded.
    Bitmap pic = st.bm.current;
    if (draw) draw(pic, x, y);
    savejpg(st, pic, annotatedName(name, prefix, saveExtension(st)));
    // The entry stays marked but now names the written file, so a further run over the marked
    // images starts from the annotated version.
    st.list.lines[i] = "[X] " + st.lastGeneratedName;
    st.invalidateCache();
    report.written.push_back(st.lastGeneratedName);
    ++report.frames;
    // The move comes after the save because pic must not be read afterwards. With no marked entry,
    // the caller's picture is left untouched.
    if (picture) *picture = std::move(pic);
    ui.listChanged();
  }
  st.list.recount();
  return report;
}

std::string saveAnnotatedPicture(AppState& st, UserPort& ui, const Bitmap& picture) {
  savejpg(st, picture, nextQvenhName(st));
  const std::string entry = "[_] " + st.lastGeneratedName;
  auto& lines = st.list.lines;
  // The whole line is compared, so the same name listed as "[X] " does not count as present.
  // Inserting at the top moves the existing entries down by one index.
  if (std::find(lines.begin(), lines.end(), entry) == lines.end()) {
    lines.insert(lines.begin(), entry);
    ui.listChanged();
  }
  return st.lastGeneratedName;
}

AnnotationSave BNSaveTextClick(AppState& st, UserPort& ui, ImageViewState& view, bool all,
                               Bitmap& picture, const AnnotationDraw& draw) {
  AnnotationSave out;
  // Only x is tested; it alone carries the "none" value.
  if (view.lastClickX == kNoClick) return out;
  if (all) {
    out.report = annotateAllMarked(st, ui, "enh", static_cast<int>(view.lastClickX),
                                   static_cast<int>(view.lastClickY), draw, &picture);
  } else {
    out.report.ran = true;
    // The draw callback is not used on this path: picture is saved exactly as the caller passes
    // it.
    out.report.written.push_back(saveAnnotatedPicture(st, ui, picture));
    out.imageCaption = "TAVELON Image: " + st.lastGeneratedName;
  }
  out.done = true;
  view.changed = 0;
  return out;
}

AnnotationSave BnApplyClick(AppState& st, UserPort& ui, ImageViewState& view, bool all,
                            const Bitmap& clip, Bitmap& picture) {
  AnnotationSave out;
  if (clip.empty()) return out;
  if (all) {
    // The clip is captured by reference, which is enough because the callback runs only during the
    // call below.
    auto draw = [&clip](Bitmap& pic, int x, int y) { drawBitmapAt(pic, clip, x, y); };
    out.report = annotateAllMarked(st, ui, "enh#", static_cast<int32_t>(view.lastClickX),
                                   static_cast<int32_t>(view.lastClickY), draw, &picture);
  } else {
    out.report.ran = true;
    out.report.written.push_back(saveAnnotatedPicture(st, ui, picture));
    out.imageCaption = "TAVELON Image: " + st.lastGeneratedName;
    st.bm.current = picture;
  }
  out.done = true;
  view.changed = 0;
  return out;
}

int frameOffset(int newSize, int size) {
  // The added 1 gives an odd spare pixel to the left or top: a size of 100 in 205 gives 106 / 2 =
  // 53 before the picture and 52 after it.
  return (newSize - size + 1) / 2;
}

Bitmap framePicture(const Bitmap& img, int newW, int newH, int ox, int oy, Colour colour) {
  Bitmap out(newW, newH);
  fillbitmap(out, colour);
  drawBitmapAt(out, img, ox, oy);
  return out;
}

std::string frameDefaultWidth(int w) {
  // Together with frameOffset, the extra 100 gives a border of 50 on each side: (100 + 1) / 2 =
  // 50.
  return std::to_string(w + 100);
}

std::string markedImagesLabel(int marked) {
  return "Marked images: " + std::to_string(marked);
}

CorrectionReport largerFrame(const FrameParams& p, AppState& st, UserPort& ui, int pictureW,
                             int pictureH, Bitmap* picture) {
  CorrectionReport report;
  const int ew = strToInt(p.width), eh = strToInt(p.height);
  // This return comes before any state is changed, and report.ran stays false.
  if (ew < pictureW || eh < pictureH) return report;
  if (ew > 65535 || eh > 65535)
    throw SizeError("A frame of " + std::to_string(ew) + " x " + std::to_string(eh) +
                    " pixels is larger than 65535 pixels a side");
  report.ran = true;
  const std::string label = st.progressLabel;
  CorrectionProgress progress(st, ui, label, st.list.marked);
  st.scored = false;
  // The offsets fit the shown picture only. With a frame 200 wide and a shown width of 100, ox is
  // 50; a marked image 160 wide would then end at 210 and loses its last 10 columns.
  const int ox = frameOffset(ew, pictureW), oy = frameOffset(eh, pictureH);
  // The coloured frame is filled once and copied for each entry, so no pixels of one image remain
  // around the next.
  Bitmap frame(ew, eh);
  fillbitmap(frame, p.colour);
  for (int i = 0; i < st.list.count(); ++i) {
    if (!st.list.isMarked(i)) continue;
    const std::string name = st.list.nameAt(i);
    loadimage(st, name);
    Bitmap pic = frame;
    drawBitmapAt(pic, st.bm.current, ox, oy);
    // The prefix is added without a check, unlike in annotatedName, so framing "qva.jpg" again
    // asks for "qvqva.jpg".
    savejpg(st, pic, "qv" + name);
    st.list.lines[i] = "[X] " + st.lastGeneratedName;
    report.written.push_back(st.lastGeneratedName);
    ++report.frames;
    if (picture) *picture = std::move(pic);
    ui.listChanged();
  }
  st.list.recount();
  return report;
}

}  // namespace tavelon
