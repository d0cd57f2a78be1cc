// Mounting and splitting side-by-side pictures, their names and the two list commands.
#include "depth3d/sidebyside.h"

#include <algorithm>
#include <cstring>

#include "app/imagefiles.h"
#include "base/error.h"

namespace tavelon {
namespace {

// Copies the w x h block at (sx, sy) of src to (dx, dy) of dst; both of one format, the block
// inside both.
void copyBlock(const Bitmap& src, int sx, int sy, Bitmap& dst, int dx, int dy, int w, int h) {
  const int bpp = src.bytesPerPixel();
  for (int y = 0; y < h; ++y)
    std::memcpy(dst.row(dy + y) + static_cast<size_t>(dx) * bpp,
                src.row(sy + y) + static_cast<size_t>(sx) * bpp, static_cast<size_t>(w) * bpp);
}

// Replaces the list by the files, all marked.
void markedList(AppState& st, const std::vector<std::string>& files) {
  st.list.lines.clear();
  for (const std::string& f : files) st.list.lines.push_back("[X] " + f);
  st.list.recount();
  st.invalidateCache();
}

}  // namespace

std::string mountName(const std::string& a, const std::string& b) {
  std::string s = a;
  for (size_t p = s.find('.'); p != std::string::npos; p = s.find('.')) s.erase(p, 4);
  return "SBS_" + s + "_" + b;
}

Bitmap mountPicture(const Bitmap& a, const Bitmap& b) {
  const Bitmap a24 = a.format() == PixelFormat::Bgr24 ? a : toBgr24(a);
  const Bitmap b24 = b.format() == PixelFormat::Bgr24 ? b : toBgr24(b);
  const int w = std::min(a24.width(), b24.width());
  const int h = std::min(a24.height(), b24.height());
  Bitmap out(2 * w, h);
  copyBlock(a24, 0, 0, out, 0, 0, w, h);
  copyBlock(b24, 0, 0, out, w, 0, w, h);
  return out;
}

std::string splitName(const std::string& name, char side) {
  size_t at = name.size() >= 4 ? name.size() - 4 : 0;
  // Inside a longer extension the mark would be cut off with the extension when the file is
  // saved, and both halves would get one name: it goes before the extension then.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && at > dot) at = dot;
  std::string out = name;
  out.insert(at, std::string("_") + side);
  return out;
}

Bitmap splitLeftHalf(const Bitmap& pic) {
  const int hw = (pic.width() + 1) / 2;
  Bitmap out(hw, pic.height(), pic.format());
  copyBlock(pic, 0, 0, out, 0, 0, hw, pic.height());
  return out;
}

Bitmap splitRightHalf(const Bitmap& pic) {
  const int w = pic.width(), hw = (w + 1) / 2;
  const int h = pic.height() > 0 ? pic.height() - 1 : 0;
  Bitmap out(hw, h, pic.format());
  const int inside = w - hw;  // columns of the source rectangle that lie in the picture
  copyBlock(pic, hw, 0, out, 0, 0, inside, h);
  if (inside < hw) copyBlock(pic, inside, 0, out, inside, 0, hw - inside, h);
  return out;
}

CorrectionReport Mountimagessidebyside1Click(const MountParams&, AppState& st, UserPort& ui,
                                             const std::string& frameFolder) {
  CorrectionReport report;
  if (st.list.marked <= 1) return report;
  const int ia = nextMarked(st.list, 0);
  const int ib = ia < 0 ? -1 : nextMarked(st.list, ia + 1);
  if (ib < 0) throw Error("Mount side by side: the list holds fewer than two marked images");
  report.ran = true;
  const std::string a = st.list.nameAt(ia), b = st.list.nameAt(ib);
  loadFrom(st, frameFolder, a);
  Bitmap left = st.bm.current;
  loadFrom(st, frameFolder, b);
  savejpg(st, mountPicture(left, st.bm.current), mountName(a, b));
  report.written.push_back(st.lastGeneratedName);
  report.frames = 2;
  st.list.addGenerated(st.lastGeneratedName, 0);
  ui.listChanged();
  return report;
}

CorrectionReport SplitallmarkedLRimages1Click(const SplitParams&, AppState& st, UserPort& ui,
                                              Bitmap* picture, Bitmap* work,
                                              const std::string& frameFolder) {
  CorrectionReport report;
  // The entries marked now, bottom first; every insertion at the top moves them down.
  std::vector<int> todo = st.list.markedIndices();
  std::reverse(todo.begin(), todo.end());
  CorrectionProgress progress(st, ui, "Splitting LR images", st.list.marked);
  report.ran = true;
  int inserted = 0;
  for (int index : todo) {
    const int i = index + inserted;
    const std::string n = st.list.nameAt(i);
    st.lastGeneratedName = n;
    loadFrom(st, frameFolder, n);
    const Bitmap& pic = st.bm.current;
    if (picture) *picture = pic;
    if (pic.height() < 2)
      throw SizeError(st.list.folder + n + ": a side-by-side picture needs at least two rows");
    savejpg(st, splitRightHalf(pic), splitName(n, 'R'));
    report.written.push_back(st.lastGeneratedName);
    if (st.list.addGenerated(st.lastGeneratedName, 0)) ++inserted;
    Bitmap left = splitLeftHalf(pic);
    savejpg(st, left, splitName(n, 'L'));
    report.written.push_back(st.lastGeneratedName);
    if (st.list.addGenerated(st.lastGeneratedName, 0)) ++inserted;
    if (work) *work = std::move(left);
    ++report.frames;
    ui.listChanged();
    progress.step();
  }
  return report;
}

std::vector<std::string> sbsMount(AppState& st, UserPort& ui,
                                  const std::vector<std::string>& files) {
  if (files.size() < 2) throw Error("sbs-mount needs two images");
  markedList(st, files);
  return Mountimagessidebyside1Click(MountParams{}, st, ui).written;
}

std::vector<std::string> sbsSplit(AppState& st, UserPort& ui,
                                  const std::vector<std::string>& files) {
  markedList(st, files);
  return SplitallmarkedLRimages1Click(SplitParams{}, st, ui).written;
}

}  // namespace tavelon
