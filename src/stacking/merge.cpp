// Merging one frame into the running results of the frame pass where it is sharper.
#include <cstdint>
#include <vector>

#include "raster/arith.h"
#include "raster/parallel.h"
#include "stacking/engine.h"

namespace tavelon {

void updatebest(SharedBitmaps& bm, const Bitmap& frame, const Bitmap& S, int level, int minScore,
                int b) {
  const int Wf = frame.width(), Hf = frame.height();
  const int64_t limit = 3 * static_cast<int64_t>(minScore);
  static constexpr int kF[3] = {51, 64, 85};
  // A = Round(B * F / s) where the frame is sharper (B + 1 < s), one table per scale, so there
  // is no division per pixel.
  static const std::vector<uint8_t> shares = [] {
    std::vector<uint8_t> t(3 * 65536, 255);
    for (int i = 0; i < 3; ++i)
      for (int B = 0; B < 256; ++B)
        for (int si = B + 2; si < 256; ++si)
          t[(i << 16) | (B << 8) | si] = static_cast<uint8_t>(roundDiv(B * kF[i], si));
    return t;
  }();
  const int x0 = 3 * b, x1 = Wf - 4 * b;
  const int sh = b == 2 ? 1 : 0;  // the score map's coordinate is x div b
  parallelRows(3 * b, Hf - 3 * b + 1, [&](int ya, int yb) {
    for (int y = ya; y < yb; ++y) {
      const uint8_t* sc = S.row(y >> sh);
      const uint8_t* fr = frame.row(y);
      uint8_t* res[3] = {bm.filter[0].row(y), bm.filter[1].row(y), bm.filter[2].row(y)};
      uint8_t* best[3] = {bm.best[0].row(y), bm.best[1].row(y), bm.best[2].row(y)};
      uint8_t* thr = bm.threshold.row(y);
      uint8_t* last = bm.lastScore.row(y);
      for (int x = x0; x <= x1; ++x) {
        const uint8_t* s = sc + 3 * (x >> sh);
        const int px = 3 * x;
        for (int i = 0; i < 3; ++i) {
          const int B = best[i][px], si = s[i];
          if (B + 1 >= si) continue;  // not sharper here
          const int A = shares[(i << 16) | (B << 8) | si], C = 255 - A;
          uint8_t* r = res[i] + px;
          for (int k = 0; k < 3; ++k)
            r[k] = static_cast<uint8_t>((r[k] * A + fr[px + k] * C + 127) / 255);
          best[i][px] = static_cast<uint8_t>((A * B + C * si + 127) / 255);
          best[i][px + 2] = static_cast<uint8_t>((A * best[i][px + 2] + C * level + 127) / 255);
        }
        int comb = roundDiv(2 * s[0] + s[1], 3);
        if (comb > limit && comb >= last[px]) {
          thr[px] = fr[px];
          thr[px + 1] = fr[px + 1];
          thr[px + 2] = fr[px + 2];
          last[px + 2] = static_cast<uint8_t>(level);
        }
        last[px] = static_cast<uint8_t>(comb);
      }
    }
  });
}

}  // namespace tavelon
