// The merge canvas, its layout and the "Merge" command.
#include "editing/merge.h"

#include <algorithm>

#include "app/imagefiles.h"
#include "base/error.h"
#include "editing/annotate.h"
#include "raster/toolkit.h"

namespace tavelon {

// Joins two pictures so that one chosen point in each lands on the same canvas pixel. Control runs
// from text to picture: mergeFiles checks the fields and decodes both files, mergeImages turns the
// fields into numbers, mergeLayout works out the canvas size and offsets, and mergeCanvas draws.
// The size is tested between layout and drawing, so no canvas is allocated for a refused size. The
// written name passes through st.lastGeneratedName, which is read only after savejpg has run.
int min16(int a, int b) {
  return static_cast<uint16_t>(a) <= static_cast<uint16_t>(b) ? a : b;
}

MergeLayout mergeLayout(int x1, int y1, int x2, int y2, int w1, int h1, int w2, int h2) {
  MergeLayout m;
  // Each subtraction removes an overlap counted twice, once on either side of the shared point.
  // With both widths 100, x1 = 80 and x2 = 10 this is 200 - 10 - 20 = 170, and rightX = 70 makes
  // the right picture end exactly at 170.
  m.width = w1 + w2 - min16(x1, x2) - min16(w1 - x1, w2 - x2);
  m.height = h1 + h2 - min16(y1, y2) - min16(h1 - y1, h2 - y2);
  if (x1 < x2)
    m.leftX = x2 - x1;
  else
    m.rightX = x1 - x2;
  if (y1 < y2)
    m.leftY = y2 - y1;
  else
    m.rightY = y1 - y2;
  return m;
}

Bitmap mergeCanvas(const Bitmap& left, const Bitmap& right, const MergeLayout& m) {
  Bitmap out(std::max(m.width, 0), std::max(m.height, 0));
  fillbitmap(out, 0x7F7F7F);
  drawBitmapAt(out, left, m.leftX, m.leftY);
  drawBitmapAt(out, right, m.rightX, m.rightY);
  return out;
}

std::string mergeImages(const MergeParams& p, AppState& st, UserPort& ui, const Bitmap& left,
                        const Bitmap& right, Bitmap& merged) {
  const int x1 = strToInt(p.x1), x2 = strToInt(p.x2);
  const int y1 = strToInt(p.y1), y2 = strToInt(p.y2);
  const MergeLayout m =
      mergeLayout(x1, y1, x2, y2, left.width(), left.height(), right.width(), right.height());
  if (m.width <= 0 || m.height <= 0 || m.width > 65535 || m.height > 65535)
    throw Error("The merged picture would be " + std::to_string(m.width) + " x " +
                std::to_string(m.height) + " pixels: choose points inside both images");
  merged = mergeCanvas(left, right, m);
  savejpg(st, merged, "merged");
  const std::string& n = st.lastGeneratedName;
  const auto& lines = st.list.lines;
  if (std::find(lines.begin(), lines.end(), "[X] " + n) == lines.end() &&
      std::find(lines.begin(), lines.end(), "[_] " + n) == lines.end()) {
    st.list.lines.insert(st.list.lines.begin(), "[_] " + n);
    ui.listChanged();
  }
  return n;
}

MergeParams mergePointsFromText(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // A comma at the end leaves an empty last part that still counts: "1,2,3," has four parts.
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(text.substr(start, comma - start));
  parts.push_back(text.substr(start));
  if (parts.size() != 4) throw ConversionError("'" + text + "' is not four numbers X1,Y1,X2,Y2");
  // Run for its exception alone; the numbers are dropped and the texts returned.
  for (const std::string& t : parts) strToInt(t);
  return {parts[0], parts[1], parts[2], parts[3]};
}

std::vector<std::string> mergeFiles(AppState& st, UserPort& ui, const std::string& a,
                                    const std::string& b, const MergeParams& p,
                                    const std::string& frameFolder) {
  // The fields are read before any file is touched.
  for (const std::string* f : {&p.x1, &p.y1, &p.x2, &p.y2}) strToInt(*f);
  const std::string& folder = frameFolder.empty() ? st.list.folder : frameFolder;
  const Bitmap left = decodeImageFile(folder + a);
  const Bitmap right = decodeImageFile(folder + b);
  Bitmap merged;
  return {mergeImages(p, st, ui, left, right, merged)};
}

}  // namespace tavelon
