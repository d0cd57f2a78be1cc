// The brush rules, the colour fields, calculate_colours and EdbrushExit.
#include "editing/retouch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/enhnames.h"
#include "app/imagefiles.h"
#include "base/error.h"
#include "raster/arith.h"
#include "raster/toolkit.h"

namespace tavelon {
namespace {

// Round(sqrt(i*i + j*j)) for i, j in -r .. r, row-major, computed once per brush width.
const std::vector<uint16_t>& distances(int r) {
  // One table per thread, kept between strokes. The returned reference shows the new contents once
  // the same thread asks for another radius, so it must not be held across such a call.
  thread_local int cachedR = -1;
  thread_local std::vector<uint16_t> table;
  if (cachedR != r) {
    const int n = 2 * r + 1;
    table.assign(static_cast<size_t>(n) * n, 0);
    for (int i = -r; i <= r; ++i)
      for (int j = -r; j <= r; ++j)
        table[static_cast<size_t>(i + r) * n + (j + r)] =
            static_cast<uint16_t>(Round(std::sqrt(static_cast<double>(i * i + j * j))));
    // Set after the table is filled, so the radius on record always matches a finished table.
    cachedR = r;
  }
  return table;
}

// Visits the pixels (px, py) = (x + j, y + i) of the brush square with their distance d, rows
// i = -r .. r, columns j = -r .. jEnd, that lie inside a w x h picture and pass keep(d).
template <class Keep, class Fn>
void forDisc(int x, int y, int r, int jEnd, int w, int h, Keep keep, Fn fn) {
  // A radius of -1 would match the initial cachedR and return the empty table, so negative radii
  // stop here.
  if (r < 0) return;
  const std::vector<uint16_t>& dist = distances(r);
  const int n = 2 * r + 1;
  // The loop bounds are cut to the picture beforehand, so fn needs no test of its own for (px,
  // py). With x = 2 and r = 5, j starts at -2, which is column 0; a brush wholly outside leaves an
  // empty range.
  const int i0 = std::max(-r, -y), i1 = std::min(r, h - 1 - y);
  const int j0 = std::max(-r, -x), j1 = std::min(jEnd, w - 1 - x);
  for (int i = i0; i <= i1; ++i) {
    // Points at the middle column of the table row, so that j can index it directly from -r to r.
    const uint16_t* drow = dist.data() + static_cast<size_t>(i + r) * n + r;
    for (int j = j0; j <= j1; ++j) {
      const int d = drow[j];
      if (keep(d)) fn(x + j, y + i, d);
    }
  }
}

inline uint8_t* px(Bitmap& b, int x, int y) {
  return b.row(y) + static_cast<size_t>(x) * 3;
}
inline const uint8_t* px(const Bitmap& b, int x, int y) {
  return b.row(y) + static_cast<size_t>(x) * 3;
}
inline bool inside(const Bitmap& b, int x, int y) {
  return x >= 0 && y >= 0 && x < b.width() && y < b.height();
}
// px steps three bytes per pixel, so the strokes return early on any other format.
inline bool bgr(const Bitmap& b) {
  return b.format() == PixelFormat::Bgr24 && !b.empty();
}
inline bool sameSize(const Bitmap& a, const Bitmap& b) {
  return a.width() == b.width() && a.height() == b.height() && a.format() == b.format();
}
inline int channelDistance(const uint8_t* a, const uint8_t* b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}
// Round(q * q * f + c) with q = d / r.
inline int weight(int d, int r, double f, double c) {
  // Divided as double, since an integer quotient would be 0 for every d below r. r must not be 0;
  // the strokes that call this return early for r <= 0.
  const double q = static_cast<double>(d) / r;
  return static_cast<int>(Round(q * q * f + c));
}

}  // namespace

Box strokeBox(int x, int y, int r, int w, int h) {
  const int m = r + 3;
  // The far edges get one more because they are exclusive: x = 10 and r = 4 in a wide picture give
  // columns 3 up to but not including 18.
  Box b{std::max(0, x - m), std::max(0, y - m), std::min(w, x + m + 1), std::min(h, y + m + 1)};
  // A brush far outside would give an end before its start, such as 0 to -42; it becomes an empty
  // box instead of one with negative width.
  if (b.x2 < b.x1) b.x2 = b.x1;
  if (b.y2 < b.y1) b.y2 = b.y1;
  return b;
}

void paintbrushStroke(Bitmap& pic, int x, int y, int r, Colour paint) {
  if (!bgr(pic) || r <= 0) return;
  const int s = brushInner(r);
  // A Colour holds blue in bits 16 to 23 and red in the lowest byte, while the pixel bytes run
  // blue, green, red.
  const uint8_t p[3] = {static_cast<uint8_t>((paint >> 16) & 0xFF),
                        static_cast<uint8_t>((paint >> 8) & 0xFF),
                        static_cast<uint8_t>(paint & 0xFF)};
  // v by distance (d never exceeds 2 r).
  std::vector<int> v(2 * r + 2);
  // The larger v is, the weaker the paint: 3 at the centre, 11 at half the radius and 35 at d = r.
  // Filling the table once avoids the floating-point work for each pixel.
  for (int d = 0; d < static_cast<int>(v.size()); ++d) v[d] = weight(d, r, 32, 3);
  // The columns end at r - 1 while the rows run to r. Brushes up to r = 5 have s < 4 and paint
  // this whole rectangle instead of a disc.
  forDisc(
      x, y, r, r - 1, pic.width(), pic.height(), [&](int d) { return s < 4 || d <= s; },
      [&](int cx, int cy, int d) {
        uint8_t* c = px(pic, cx, cy);
        const int vv = v[d];
        // A weighted mean that moves the channel 1/v of the way: old 100, paint 200 and v = 3 give
        // 400 / 3, so 133.
        for (int k = 0; k < 3; ++k) c[k] = tobyte(roundDiv((vv - 1) * c[k] + p[k], vv));
        // Near the paint colour the mean alone would stall, because a gap of 10 at v = 35 is a
        // step of 0.29 and is lost in rounding. The quarter step carries the pixel closer.
        if (channelDistance(c, p) < 24)
          for (int k = 0; k < 3; ++k) c[k] = tobyte((3 * c[k] + p[k] + 2) >> 2);
      });
}

void blurStroke(Bitmap& pic, int x, int y, int r, Random& rnd) {
  if (!bgr(pic) || r < 0) return;
  const int w = pic.width(), h = pic.height();
  // A centre within r of a border ends the stroke before any random number is drawn, so the
  // generator is left as it was.
  if (!(r < y && y < h - r && r < x && x < w - r)) return;
  const int s = brushInner(r);
  // The sample count grows with the brush: r = 20 gives s = 15 and 7 * 7 = 49 samples.
  const int n = (s / 4 + 4) * (s / 4 + 4);
  const int half = s >> 1;
  for (int k = 0; k < n; ++k) {
    // The four draws come in a fixed order and before the skip tests, so each sample uses up four
    // numbers whether or not it is applied. Moving a draw or testing earlier would change every
    // later sample for the same seed.
    const int sy = y + rnd(s) - half;
    const int sx = x + rnd(s) - half;
    const int t = rnd(s) - half;
    const int u = rnd(s) - half;
    // Every tap must lie inside: the own pixel, (x' +- 2, y' +- 2), (x' + u +- 2, y' +- t).
    if (sx - 2 < 0 || sx + 2 >= w || sy - 2 < 0 || sy + 2 >= h) continue;
    // The rows sy - t and sy + t mirror each other, so testing with the absolute value of t covers
    // both signs.
    if (sx + u - 2 < 0 || sx + u + 2 >= w || sy - std::abs(t) < 0 || sy + std::abs(t) >= h)
      continue;
    const uint8_t* a = px(pic, sx - 2, sy - 2);
    const uint8_t* b = px(pic, sx + 2, sy - 2);
    const uint8_t* c = px(pic, sx - 2, sy + 2);
    const uint8_t* d = px(pic, sx + 2, sy + 2);
    const uint8_t* e = px(pic, sx + u - 2, sy - t);
    const uint8_t* f = px(pic, sx + u + 2, sy - t);
    const uint8_t* g = px(pic, sx + u - 2, sy + t);
    const uint8_t* hh = px(pic, sx + u + 2, sy + t);
    uint8_t* o = px(pic, sx, sy);
    // Channel by channel: a tap that is the own pixel sees only its own channel's old value.
    for (int ch = 0; ch < 3; ++ch) {
      // The weights add up to 12, four for the pixel and one for each of eight taps, and the 6
      // rounds to nearest. Own value 100 with all taps 112 gives 1302 / 12 = 108.
      const int sum =
          4 * o[ch] + a[ch] + b[ch] + c[ch] + d[ch] + e[ch] + f[ch] + g[ch] + hh[ch] + 6;
      o[ch] = tobyte(sum / 12);
    }
  }
}

void makeSharpenedCopy(const Bitmap& pic, Bitmap& sharp) {
  unsharpmask(pic, sharp, 2, 90);
}

void sharpenStroke(Bitmap& pic, const Bitmap& sharp, int x, int y, int r) {
  if (!bgr(pic) || r <= 0 || !sameSize(pic, sharp)) return;
  const int s = brushInner(r);
  std::vector<int> uw(2 * r + 2);
  // The pull toward the sharpened copy is gentle: 1/16 of the gap at the centre, and 1/21 at half
  // the radius.
  for (int d = 0; d < static_cast<int>(uw.size()); ++d) uw[d] = weight(d, r, 20, 16);
  forDisc(
      x, y, r, r - 1, pic.width(), pic.height(), [&](int d) { return s < 4 || d < r; },
      [&](int cx, int cy, int d) {
        uint8_t* c = px(pic, cx, cy);
        const uint8_t* q = px(sharp, cx, cy);
        const int u = uw[d];
        // The target is a fixed copy, so repeated strokes approach it and do not sharpen their own
        // output again.
        for (int k = 0; k < 3; ++k) c[k] = tobyte(roundDiv((u - 1) * c[k] + q[k], u));
      });
}

CleanColours calculate_colours(Colour selected, Colour background, const std::string& tolBright,
                               const std::string& tolColour) {
  CleanColours c;
  c.selected = selected;
  c.sB = static_cast<uint8_t>((selected >> 16) & 0xFF);
  c.sG = static_cast<uint8_t>((selected >> 8) & 0xFF);
  c.sR = static_cast<uint8_t>(selected & 0xFF);
  c.sY = tobyte((30 * c.sB + 59 * c.sG + 11 * c.sR) / 100);
  c.tolBright = toword(strToInt(tolBright));
  c.tolColour = toword(strToInt(tolColour));
  c.background = background;
  c.kB = static_cast<uint8_t>((background >> 16) & 0xFF);
  c.kG = static_cast<uint8_t>((background >> 8) & 0xFF);
  c.kR = static_cast<uint8_t>(background & 0xFF);
  return c;
}

void cleanBackgroundStroke(Bitmap& pic, const Bitmap& undo, int x, int y, int r,
                           const CleanColours& cc) {
  if (!bgr(pic) || r <= 0 || !sameSize(pic, undo)) return;
  const int s = brushInner(r);
  std::vector<int> gw(2 * r + 2);
  // The replacement is full near the centre and fades outward: r = 20 and d = 10 give 255 - 64 =
  // 191. The weight can go below zero only for brushes with s < 4, whose square corners lie beyond
  // r.
  for (int d = 0; d < static_cast<int>(gw.size()); ++d)
    gw[d] = d <= 3 ? 255 : 255 - weight(d, r, 255, 0);
  const int kc[3] = {cc.kB, cc.kG, cc.kR};
  forDisc(
      x, y, r, r, pic.width(), pic.height(), [&](int d) { return s < 4 || d <= s; },
      [&](int cx, int cy, int d) {
        const uint8_t* u = px(undo, cx, cy);
        // The match is tested on the undo pixel, so pixels already shifted by this stroke still
        // qualify on the next pass. A sum equal to the tolerance passes: with 45, differences of
        // 20, 15 and 10 are accepted.
        if (std::abs(u[0] - cc.sB) + std::abs(u[1] - cc.sG) + std::abs(u[2] - cc.sR) > cc.tolColour)
          return;
        if (std::abs((30 * u[0] + 59 * u[1] + 11 * u[2]) / 100 - cc.sY) > cc.tolBright) return;
        const int g = gw[d];
        uint8_t* p = px(pic, cx, cy);
        for (int k = 0; k < 3; ++k) {
          // With K = 200, pixel 100 and g = 191 the sum is 38200 + 6400 = 44600, and shifting by 8
          // gives 174. The sum may be negative, hence the unsigned cast before the shift.
          const int32_t v = kc[k] * g + p[k] * (255 - g);
          p[k] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> 8) & 0xFF);
        }
      });
}

void cloneWithinStroke(Bitmap& pic, const Bitmap& undo, int x, int y, int r, int offX, int offY) {
  if (!bgr(pic) || r <= 0 || !sameSize(pic, undo)) return;
  const int s = brushInner(r);
  const int w = pic.width(), h = pic.height();
  forDisc(
      x, y, r, r - 1, w, h, [&](int d) { return d < s; },
      [&](int cx, int cy, int d) {
        const int tx = cx - offX, ty = cy - offY;
        // forDisc has clipped only the brush position; the shifted target needs its own test.
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) return;
        // Reading from undo keeps pixels written earlier in the stroke from being copied again
        // where source and target overlap.
        const uint8_t* o = px(undo, cx, cy);
        uint8_t* t = px(pic, tx, ty);
        const int wt = static_cast<int>(Round(13.0 * d / r + 4));
        for (int k = 0; k < 3; ++k) t[k] = tobyte(roundDiv((wt - 1) * t[k] + o[k], wt));
        if (channelDistance(t, o) < 24)
          for (int k = 0; k < 3; ++k) t[k] = tobyte((t[k] + o[k]) >> 1);
      });
}

int clonePaletteIndex(int m, int marked) {
  // Also keeps the division below from a zero divisor. Otherwise the last image, m = marked, gets
  // 255, and m = 3 of 4 gets 191.
  if (marked <= 0) return -1;
  return m * 255 / marked;
}

void cloneToResultStroke(const Bitmap& image, Bitmap& result, Bitmap* depth, int x, int y, int r,
                         int dx, int dy, const std::array<uint8_t, 3>& pal) {
  if (!bgr(image) || !bgr(result) || r <= 0) return;
  // An unusable depth map is dropped and the result is still painted.
  if (depth && !bgr(*depth)) depth = nullptr;
  const int s = brushInner(r);
  forDisc(
      x, y, r, r - 1, image.width(), image.height(), [&](int d) { return d < s; },
      [&](int cx, int cy, int d) {
        const int tx = cx + dx, ty = cy + dy;
        if (!inside(result, tx, ty)) return;
        const uint8_t* o = px(image, cx, cy);
        uint8_t* t = px(result, tx, ty);
        // The depth map is addressed by the brush position in the image, not by the target in the
        // result. It may differ in size from the image, so it is tested separately.
        uint8_t* z = depth && inside(*depth, cx, cy) ? px(*depth, cx, cy) : nullptr;
        const int w = static_cast<int>(Round(13.0 * d / r + 4));
        for (int k = 0; k < 3; ++k) t[k] = tobyte(roundDiv((w - 1) * t[k] + o[k], w));
        if (z)
          for (int k = 0; k < 3; ++k) z[k] = tobyte(roundDiv((w - 1) * z[k] + pal[k] + 1, w));
        // Once close, the result takes the source pixel exactly, unlike the half step of
        // cloneWithinStroke. The depth pixel's extra half step depends on this same test, not on
        // its own distance.
        if (channelDistance(t, o) < 24) {
          for (int k = 0; k < 3; ++k) t[k] = o[k];
          if (z)
            for (int k = 0; k < 3; ++k) z[k] = tobyte((z[k] + pal[k] + 1) >> 1);
        }
      });
}

std::string switchedChannelText(const std::string& text) {
  return text == "0" ? "255" : "0";
}

std::optional<Colour> paintFromFields(const std::string& r, const std::string& g,
                                      const std::string& b) {
  // A string comparison, so an empty field or "-5" returns nothing before strToInt can throw.
  if (!(r >= "0" && g >= "0" && b >= "0")) return std::nullopt;
  // Channels are summed without a limit, so a red of 300 becomes 44 and carries 1 into green. The
  // 64-bit sum keeps a large blue from overflowing int.
  const int64_t v = static_cast<int64_t>(strToInt(r)) + 256 * static_cast<int64_t>(strToInt(g)) +
                    65536 * static_cast<int64_t>(strToInt(b));
  return static_cast<Colour>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
}

int brushArrowUp(int v) {
  return v < 256 ? 2 * v : v;
}
// Stops at 1, so the arrow cannot bring a positive width to 0.
int brushArrowDown(int v) {
  return v > 1 ? v / 2 : v;
}

std::string extensionOfName(const std::string& name) {
  std::string s = name;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends = [&](const char* e) {
    const std::string x(e);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
  };
  if (ends(".jpg")) return ".jpg";
  if (ends(".png")) return ".png";
  if (ends(".gif")) return ".gif";
  // Any other ending lands here, ".jpeg" included.
  return ".bmp";
}

BrushExit edbrushExit(AppState& st, ImageViewState& view, UserPort& ui, int exmod,
                      const Bitmap& picture, const Bitmap& resultPicture) {
  BrushExit out;
  const uint8_t tool = view.mouseTool;
  if (exmod != 0 && view.changed) {
    std::string name;
    if (exmod == 1) {
      name = nextenhname(st);
      st.loadedName = name;
      out.labelName = name;
    } else {
      name = st.loadedName;
      st.saveAs = extensionOfName(name);
      // The question is asked only when tavelonname does not accept the name and the tool is not
      // clone to result, which writes under other names.
      if (!tavelonname(st, name) && tool != kToolCloneToResult &&
          ui.confirm("Overwrite " + name + "?", Buttons::YesCancel) != Answer::Yes)
        out.cancelled = true;
      if (!out.cancelled) {
        const std::string entry = "[X] " + name;
        // Only a marked entry of this name drops the cache; an unmarked one leaves it.
        if (std::find(st.list.lines.begin(), st.list.lines.end(), entry) != st.list.lines.end())
          st.invalidateCache();
      }
    }
    if (!out.cancelled) {
      if (tool == kToolCloneToResult) {
        // The depth map is saved before the result because both saves use st.lastGeneratedName;
        // this way the captions and the final list entry name the result.
        if (st.saveDepthMap) {
          savejpg(st, st.bm.colourDepth, st.outputPrefix + "mapclone");
          st.list.addGenerated(st.lastGeneratedName, 0);
        }
        st.bm.result = resultPicture;
        savejpg(st, resultPicture, st.outputPrefix + "sharpclone.bmp");
        out.resultCaption = "TAVELON Image: " + st.lastGeneratedName;
      } else {
        savejpg(st, picture, name);
      }
      out.imageCaption = "TAVELON Image: " + st.lastGeneratedName;
      out.saved = true;
      st.list.addGenerated(st.lastGeneratedName, 0);
      ui.listChanged();
    }
  } else {
    out.hideColourDialog = true;
  }
  // A save that throws never gets here, which is how the changed flag survives a failure.
  view.changed = 0;
  return out;
}

}  // namespace tavelon
