// Crop ratio, the held rectangle drag, the selection copy, clip names and the two crop commands.
#include "editing/selection.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/enhnames.h"
#include "app/imagefiles.h"
#include "corrections/seriessupport.h"

namespace tavelon {

// Holds a dragged rectangle to the picture, cuts it out and saves the cut as a new file.
// dragSelection moves the second corner, and copySelection makes the crop and then collapses the
// selection it was given. cropSelection runs that once on the view's own selection; cropAllMarked
// repeats it over the list and so hands in a fresh copy of the rectangle each time. Both take the
// written name from st.lastGeneratedName after savejpg.
const std::vector<CropRatioItem>& cropRatioMenu() {
  static const std::vector<CropRatioItem> items = {
      {"Manual", "Manual2Click", 0, "[Cropping ratio width:height]= Manual"},
      {"Fixed 1:1", "Fixed111Click", 1, "[Cropping ratio width:height]= 1:1"},
      {"Fixed 3:2", "Fixed321Click", 3, "[Cropping ratio width:height]= 3:2"},
      {"Fixed 4:3", "fixed431Click", 4, "[Cropping ratio width:height]= 4:3"},
      {"Fixed 16:9", "Fixed1691Click", 16, "[Cropping ratio width:height]= 16:9"},
  };
  return items;
}

std::string cropRatioCaption(uint8_t ratio) {
  for (const CropRatioItem& i : cropRatioMenu())
    if (i.ratio == ratio) return i.parentCaption;
  // Relies on "Manual" staying the first item of the menu.
  return cropRatioMenu().front().parentCaption;
}

int cropRatioWidth(uint8_t ratio, int d) {
  switch (ratio) {
    case 16:
      // Dividing first keeps the width in whole steps of 16: d = 20 gives 32, and d = -20 gives
      // -32.
      return (d / 9) * 16;
    case 4:
      return (d / 3) * 4;
    case 3:
      return (d / 2) * 3;
    default:
      return d;
  }
}

std::string dragSelection(Selection& s, int x, int y, uint8_t ratio, int w, int h) {
  // y2 is settled first because a fixed ratio derives x2 from it. Values are held to the picture
  // before the 16-bit cast, which would otherwise wrap a negative one.
  s.y2 = static_cast<uint16_t>(clampToImage(y, h));
  if (ratio == 0) {
    s.x2 = static_cast<uint16_t>(clampToImage(x, w));
  } else {
    // Signed, so an upward drag also goes left: y1 = 100, y2 = 80 and ratio 3 give -30.
    int d = static_cast<int>(s.y2) - static_cast<int>(s.y1);
    s.x2 =
        static_cast<uint16_t>(clampToImage(static_cast<int>(s.x1) + cropRatioWidth(ratio, d), w));
  }
  return "X/Y: " + std::to_string(s.x1) + "/" + std::to_string(s.y1) +
         " W/H: " + std::to_string(static_cast<int>(s.x2) - static_cast<int>(s.x1)) + "/" +
         std::to_string(static_cast<int>(s.y2) - static_cast<int>(s.y1));
}

Bitmap copySelection(const Bitmap& picture, Selection& s) {
  if (!s.exists()) {
    s = Selection{};
    return picture;
  }
  if (s.x1 > s.x2) std::swap(s.x1, s.x2);
  if (s.y1 > s.y2) std::swap(s.y1, s.y2);
  const int cw = s.x2 - s.x1, ch = s.y2 - s.y1;
  const int pw = picture.width(), ph = picture.height();
  const int bpp = picture.bytesPerPixel();
  Bitmap out(cw, ch, picture.format());
  for (int y = 0; y < ch; ++y) {
    uint8_t* d = out.row(y);
    const int sy = s.y1 + y;
    for (int x = 0; x < cw; ++x) {
      const int sx = s.x1 + x;
      const uint8_t* src = nullptr;
      // In a picture 100 wide with x1 = 80 and x2 = 120, output column 25 would need source column
      // 105, so it takes column 25 of the same picture instead.
      if (sx < pw && sy < ph)
        src = picture.row(sy) + static_cast<size_t>(sx) * bpp;  // the source rectangle
      else if (x < pw && y < ph)
        src = picture.row(y) + static_cast<size_t>(x) * bpp;  // the copy's own content
      if (src) std::memcpy(d + static_cast<size_t>(x) * bpp, src, bpp);
    }
  }
  s.x2 = s.x1;
  s.y2 = s.y1;
  return out;
}

std::string nextClipName(const AppState& st) {
  const std::string ext = saveExtension(st);
  std::string name = "clip-0";
  int i = 1;
  std::error_code ec;
  // With an error code, exists returns false on failure, which ends the search instead of
  // throwing.
  while (std::filesystem::exists(st.list.folder + name + std::to_string(i) + ext, ec)) {
    // Tested before the increment, so when clip-09 is taken the prefix loses its zero and the next
    // try is clip-10.
    if (i > 8) name = "clip-";
    ++i;
  }
  return name + std::to_string(i) + ext;
}

std::string cropSelection(AppState& st, ImageViewState& view, const Bitmap& picture) {
  const std::string name = nextClipName(st);
  view.work = copySelection(picture, view.selection);
  savejpg(st, view.work, name);
  loadimage(st, st.lastGeneratedName);
  st.list.addGenerated(st.lastGeneratedName, 0);
  return st.lastGeneratedName;
}

std::vector<std::string> cropAllMarked(AppState& st, UserPort& ui, const Selection& rect,
                                       Bitmap& work, const std::string& frameFolder) {
  st.progressLabel = "Cropping";
  st.progressTotal = st.list.marked;
  ui.progressStart();
  st.scored = false;
  std::vector<std::string> written;
  try {
    for (int i = 0; i < st.list.count(); ++i) {
      if (st.list.lines[i].compare(0, 3, "[X]") != 0) continue;
      // copySelection sorts and collapses its argument, so passing rect itself would leave nothing
      // for the second image.
      Selection s = rect;
      std::string name = st.list.nameAt(i);
      loadFrom(st, frameFolder, name);
      work = copySelection(st.bm.current, s);
      savejpg(st, work, "clip_" + name);
      // The new entry keeps its mark, so the loop leaves the number of marked lines unchanged.
      st.list.lines[i] = "[X] " + st.lastGeneratedName;
      written.push_back(st.lastGeneratedName);
      ui.listChanged();
      ui.pump();
    }
  } catch (...) {
    // The same closing steps as after a full run, needed here because the rethrow skips those
    // below.
    st.list.recount();
    ui.progressReady();
    throw;
  }
  st.list.recount();
  ui.progressReady();
  return written;
}

int firstMarkedEntry(const ImageList& list) {
  for (int i = 0; i < list.count(); ++i)
    if (list.isMarked(i)) return i;
  return -1;
}

}  // namespace tavelon
