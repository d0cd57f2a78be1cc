// Colour-based stacking: channel order of the target, the per-frame merge, the recolouring,
// the names, saving and the list entries.
#include "corrections/colourstack.h"

#include <cstdlib>

#include "app/imagefiles.h"
#include "base/error.h"
#include "raster/arith.h"
#include "raster/parallel.h"

namespace tavelon {
namespace {

// Picks, for every interior pixel, the marked frame whose weighted neighbourhood lies nearest a
// target colour, then saves the composite and, if wanted, a depth map. BnColorStartClick checks
// the texts, resets the run state in AppState and calls StackColours, which brings one frame at a
// time into st.bm.current and merges it. The score map carries the best distances from frame to
// frame, so startColourMaps must run before the first merge, and stripping waits until after the
// last. File names are built from AppState when saving, so name part and extension must be settled
// by then.
std::string sizeText(const Bitmap& b) {
  return std::to_string(b.width()) + " x " + std::to_string(b.height());
}

uint8_t channelValue(const std::string& text, const char* name) {
  const int v = strToInt(text);
  if (v < 0 || v > 255)
    throw Error(std::string("The target colour's ") + name + " value " + text +
                " lies outside 0..255");
  return static_cast<uint8_t>(v);
}

// "_" + the file name without its extension.
std::string namePart(const std::string& fileName) {
  // Cuts at the last dot only: "a.001.jpg" gives "_a.001".
  const size_t dot = fileName.rfind('.');
  return "_" + (dot == std::string::npos ? fileName : fileName.substr(0, dot));
}

std::string colourName(const AppState& st, const ColourStackParams& p, const char* code) {
  return st.outputPrefix + code + "_r" + p.red + "_g" + p.green + "_b" + p.blue +
         st.originalNamePart + st.saveAs;
}

}  // namespace

ChannelOrder channelOrder(const std::array<uint8_t, 3>& t) {
  ChannelOrder o;
  const uint8_t b = t[kBlue], g = t[kGreen], r = t[kRed];
  if (b < g) {
    if (r < g) {
      o.hi = kGreen;
      if (b < r) {
        o.mid = kRed, o.lo = kBlue;
      } else {
        o.mid = kBlue, o.lo = kRed;
      }
    } else {
      o.hi = kRed, o.mid = kGreen, o.lo = kBlue;
    }
  } else if (b < r) {
    o.hi = kRed, o.mid = kBlue, o.lo = kGreen;
  } else {
    o.hi = kBlue;
    if (g < r) {
      o.mid = kRed, o.lo = kGreen;
    } else {
      o.mid = kGreen, o.lo = kRed;
    }
  }
  // The branches above leave hi >= mid >= lo, so both differences fit a byte. Blue 50, green 200,
  // red 120 gives hi green, mid red, lo blue, dmid 80, dlo 150.
  o.dmid = tobyte(t[o.hi] - t[o.mid]);
  o.dlo = tobyte(t[o.hi] - t[o.lo]);
  return o;
}

int colourLevel(int i, int n) {
  // With n = 4 the levels start 0, 64 (from 63.75); i stays below n, so the level never passes
  // 255.
  return n > 0 ? roundDiv(i * 255, n) : 0;
}

void startColourMaps(const Bitmap& first, const ColourStackMaps& m) {
  *m.result = toBgr24(first);
  m.score->reset(first.width(), first.height());
  const int n = m.score->stride();
  for (int y = 0; y < m.score->height(); ++y) {
    uint8_t* p = m.score->row(y);
    // The starting score of 255 + 255 = 510 exceeds the largest possible distance, 255 + 127, so
    // the first merge wins every interior pixel. Border pixels are never merged and keep these
    // values.
    for (int k = 0; k < n; k += 3) p[k] = 255, p[k + 1] = 255, p[k + 2] = 0;
  }
  *m.depth = *m.score;
}

void mergeColourFrame(const Bitmap& frame, const std::array<uint8_t, 3>& t, const ChannelOrder& o,
                      int level, const std::array<std::array<uint8_t, 3>, 257>& palette,
                      const ColourStackMaps& m) {
  const int w = m.result->width(), h = m.result->height();
  if (frame.width() != w || frame.height() != h || frame.format() != PixelFormat::Bgr24)
    throw SizeError("The frame (" + sizeText(frame) + ") differs in size from the first frame (" +
                    sizeText(*m.result) + ")");
  if (w < 3 || h < 3) return;
  const int hi = o.hi, mid = o.mid;
  // The neighbourhood weights add up to 8 (centre 4, four neighbours 1 each), so the target is
  // scaled by 8 instead of dividing each sum.
  const int thi = 8 * t[hi], tmid = 8 * t[mid];
  const auto& colour = palette[static_cast<size_t>(level) & 0xFF];
  // Starting at row 1 and ending before h - 1 keeps the rows above and below inside the frame;
  // each row writes only its own row of the maps.
  parallelRows(1, h - 1, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* up = frame.row(y - 1);
      const uint8_t* cen = frame.row(y);
      const uint8_t* down = frame.row(y + 1);
      uint8_t* res = m.result->row(y);
      uint8_t* sc = m.score->row(y);
      uint8_t* dp = m.depth->row(y);
      for (int x = 1; x < w - 1; ++x) {
        const int k = 3 * x;
        auto sum = [&](int c) {
          return up[k + c] + cen[k - 3 + c] + 4 * cen[k + c] + cen[k + 3 + c] + down[k + c];
        };
        const int d = (std::abs(sum(hi) - thi) + 4) / 8;
        // The middle channel counts half as much as the strongest, and the weakest not at all.
        // Sums off by 50 in both channels give d = 54 / 8 = 6 and f = 54 / 16 = 3.
        const int f = (std::abs(sum(mid) - tmid) + 4) / 16;
        // Strictly smaller, so on a tie the earlier frame keeps the pixel.
        if (d + f < sc[k] + sc[k + 1]) {
          sc[k] = static_cast<uint8_t>(d);
          sc[k + 1] = static_cast<uint8_t>(f);
          sc[k + 2] = static_cast<uint8_t>(level);
          res[k] = cen[k], res[k + 1] = cen[k + 1], res[k + 2] = cen[k + 2];
          dp[k] = colour[0], dp[k + 1] = colour[1], dp[k + 2] = colour[2];
        }
      }
    }
  });
}

void stripNonTarget(Bitmap& result, const ChannelOrder& o) {
  const int n = result.stride();
  parallelRows(0, result.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = result.row(y);
      for (int k = 0; k < n; k += 3) {
        const uint8_t h = p[k + o.hi];
        // With dmid 80 and dlo 150, h = 180 gives mid 100 and lo 30, while h = 90 gives 10 and 0.
        // A grey target has both differences 0 and turns the picture grey.
        p[k + o.mid] = o.dmid < h ? static_cast<uint8_t>(h - o.dmid) : 0;
        p[k + o.lo] = o.dlo < h ? static_cast<uint8_t>(h - o.dlo) : 0;
      }
    }
  });
}

std::array<uint8_t, 3> colourTarget(const ColourStackParams& p) {
  std::array<uint8_t, 3> t;
  t[kRed] = channelValue(p.red, "red");
  t[kGreen] = channelValue(p.green, "green");
  t[kBlue] = channelValue(p.blue, "blue");
  return t;
}

std::string colourResultName(const AppState& st, const ColourStackParams& p) {
  return colourName(st, p, "col");
}
std::string colourDepthName(const AppState& st, const ColourStackParams& p) {
  return colourName(st, p, "map");
}

namespace {

// loadimage from another folder than the list folder (empty: the list folder).
void loadFrame(AppState& st, const std::string& folder, const std::string& name) {
  if (folder.empty()) return loadimage(st, name);
  std::string listFolder = folder;
  // loadimage takes its folder from the list, so the folder is exchanged for the call and put back
  // on both exits; the outputs saved later depend on it.
  std::swap(st.list.folder, listFolder);
  try {
    loadimage(st, name);
  } catch (...) {
    std::swap(st.list.folder, listFolder);
    throw;
  }
  std::swap(st.list.folder, listFolder);
}

}  // namespace

ColourStackReport StackColours(AppState& st, UserPort& ui, const ColourStackParams& p,
                               const std::string& frameFolder) {
  ColourStackReport rep;
  const std::array<uint8_t, 3> target = colourTarget(p);
  const std::vector<int> marked = st.list.markedIndices();
  if (marked.empty()) return rep;
  rep.ran = true;
  st.lastOperationKind = kOpColourStacking;
  loadFrame(st, frameFolder, st.list.nameAt(marked.front()));
  ui.showResult(st.bm.current, "TAVELON: Stacking in progress...");
  const ColourStackMaps maps{&st.bm.result, &st.bm.levelMap, &st.bm.colourDepth};
  startColourMaps(st.bm.current, maps);
  const ChannelOrder order = channelOrder(target);

  const int n = st.list.marked;
  for (size_t i = 0; i < marked.size(); ++i) {
    // The first frame is the one just loaded.
    if (i > 0) loadFrame(st, frameFolder, st.list.nameAt(marked[i]));
    const int level = colourLevel(static_cast<int>(i), n);
    if (st.bm.current.format() == PixelFormat::Bgr24) {
      mergeColourFrame(st.bm.current, target, order, level, st.depthPalette, maps);
    } else {
      mergeColourFrame(toBgr24(st.bm.current), target, order, level, st.depthPalette, maps);
    }
    ++rep.frames;
    ui.progressAdvance(rep.frames, static_cast<int>(marked.size()));
    ui.pump();
    // Polled after the merge, so at least one frame is always in the result, and a stopped run
    // still saves what it has. A stop during the last frame does not count as stopped.
    if (st.stop) {
      rep.stopped = i + 1 < marked.size();
      break;
    }
  }
  // Done once after the loop, since pixels won by a later frame would otherwise stay unstripped.
  if (p.strip) stripNonTarget(st.bm.result, order);
  // Must precede the name building, which appends saveAs as it stands; the change stays in st
  // after the run.
  if (st.saveAs == "asis") st.saveAs = ".bmp";

  savejpg(st, st.bm.result, colourResultName(st, p));
  // Read before the depth map is saved, because that save's name is taken from the same field.
  rep.resultFile = st.lastGeneratedName;
  if (st.list.addGenerated(st.lastGeneratedName, 0)) ui.listChanged();
  if (st.saveDepthMap) {
    savejpg(st, st.bm.colourDepth, colourDepthName(st, p));
    rep.depthFile = st.lastGeneratedName;
    if (st.list.addGenerated(st.lastGeneratedName, 1)) ui.listChanged();
  }
  ui.showResult(st.bm.result, "");
  st.bm.background = st.bm.result;
  st.depthMapPresent = true;
  st.stackResultPresent = true;
  return rep;
}

ColourStackReport BnColorStartClick(AppState& st, UserPort& ui, const ColourStackParams& p,
                                    Bitmap* work, const std::string& frameFolder) {
  if (st.list.marked == 0 || st.list.markedIndices().empty()) return {};
  colourTarget(p);  // the texts are checked before anything changes
  const std::vector<int> marked = st.list.markedIndices();
  if (st.addOriginalName)
    st.originalNamePart = namePart(st.list.nameAt(marked.front()));
  else
    st.originalNamePart.clear();
  // A stop flag left set from before would end the run after its first frame.
  st.stop = false;
  st.progressLabel = "Colour stacking";
  st.progressTotal = st.list.marked;
  ui.progressStart();
  ui.showResult(st.bm.result,
                "TAVELON: R e s u l t  " + (st.list.count() > 0 ? st.list.nameAt(0) : ""));
  ColourStackReport rep;
  try {
    rep = StackColours(st, ui, p, frameFolder);
  } catch (...) {
    ui.progressReady();
    throw;
  }
  if (work) *work = st.bm.result;
  ui.progressReady();
  // Takes the marked count even after an early stop; rep.frames holds the number actually merged.
  st.framesInLastStack = st.list.marked;
  return rep;
}

}  // namespace tavelon
