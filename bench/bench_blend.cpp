// Quality and time of the two compositions on a generated focus series with a known all-sharp
// truth: the default stacking result and the multi-band blend, as PSNR over the inner area.
//   bench_blend [WIDTH HEIGHT FRAMES [DIR]]   (default 1600 1200 10; DIR keeps frames and truth)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "app/userport.h"
#include "stacking/blend.h"
#include "stacking/engine.h"
#include "stacking/stackrun.h"

using namespace tavelon;

namespace {

// Generates a focus series from a demo scene, writes the frames as PNG files, stacks them through
// the application's own stack command, then blends the same files with the level map that run left
// in the application state. Both pictures are scored against the scene's sharp truth. The order
// matters: the blend needs the level map, and the list of marked names turns a 1-based frame
// number into a file. The port struct lets the stack command run unattended, with errors going to
// stderr. Environment variables add a timing loop from memory and a set of comparisons between
// maps.
struct Quiet : UserPort {
  Answer confirm(const std::string&, Buttons) override { return Answer::No; }
  void inform(const std::string&) override {}
  void showError(const std::string& t) override { std::fprintf(stderr, "%s\n", t.c_str()); }
  void progressStart() override {}
  void progressReady() override {}
  void pump() override {}
};

// PSNR over the inner 90 % (the borders of a stack hold no detail either way).
double psnr(const Bitmap& a, const Bitmap& b) {
  // A margin of one twentieth on each side is left out: at 1600 x 1200 that is 80 columns and 60
  // rows.
  const int W = a.width(), H = a.height(), mx = W / 20, my = H / 20;
  double se = 0;
  long n = 0;
  for (int y = my; y < H - my; ++y)
    for (int x = 3 * mx; x < 3 * (W - mx); ++x, ++n) {
      // Widening to double first keeps the signed difference; x counts bytes, so the three
      // channels weigh the same.
      const double d = double(a.row(y)[x]) - b.row(y)[x];
      se += d * d;
    }
  // A mean squared error of 65.025 gives 65025 / 65.025 = 1000, so 30 dB; identical pictures
  // divide by zero and print as infinity.
  return 10 * std::log10(255.0 * 255.0 / (se / n));
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Size and frame count are read only when all three are given; with one or two arguments the
  // defaults hold.
  const int W = argc > 3 ? std::atoi(argv[1]) : 1600, H = argc > 3 ? std::atoi(argv[2]) : 1200;
  const int N = argc > 3 ? std::atoi(argv[3]) : 10;
  const bool keep = argc > 4;
  // File names are appended to this string directly, so it must end in a slash. The process id
  // keeps the temporary folders of parallel runs apart.
  const std::string dir = keep ? std::string(argv[4]) + "/"
                               : (std::filesystem::temp_directory_path() /
                                  ("tavelon-blend-" + std::to_string(::getpid())))
                                         .string() + "/";
  std::filesystem::create_directories(dir);
  DemoScene scene(W, H, N, 0.0);  // frames in register: the truth is the sharp scene
  AppState st;
  st.list.folder = dir;
  for (int k = 0; k < N; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03d.png", k + 1);
    writeImageFile(scene.frame(k), dir + name, ".png");
    st.list.addMarked(name);
  }
  // The truth lies beside the frames but is not put on the list, so it is not marked as a frame.
  writeImageFile(scene.sharp(), dir + "sharp.png", ".png");
  Quiet port;
  StackFields fields;
  auto t0 = std::chrono::steady_clock::now();
  BnGoStackClick(st, port, fields);
  const double tStack = seconds(t0);
  // Taken from the list after the stack, in list order: the blend asks for frame k from 1 up, and
  // names[k - 1] is its file.
  std::vector<std::string> names;
  for (int i = 0; i < st.list.count(); ++i)
    if (st.list.isMarked(i)) names.push_back(st.list.fileNameAt(i));
  BlendSettings s;
  if (std::getenv("LEVELS")) s.maxLevels = std::atoi(std::getenv("LEVELS"));
  s.frames = static_cast<int>(names.size());
  s.unknownScore = 3 * std::atoi(fields.minScore.c_str());
  t0 = std::chrono::steady_clock::now();
  double tDecode = 0;
  const Bitmap blended = multibandBlend(st.bm.levelMap, s, [&](int k, Bitmap& b) {
    const auto t1 = std::chrono::steady_clock::now();
    // Decoding happens inside the blend call, so tBlend contains tDecode; subtract it to get the
    // compute time.
    decodeImageFileInto(dir + names[k - 1], b);
    tDecode += seconds(t1);
  });
  std::printf("decoding in the blend %.2f s\n", tDecode);
  const double tBlend = seconds(t0);
  // REPEAT=n: the blend alone n times, from frames held in memory (no decoding, and the memory of
  // one run is reused by the next): the best and the median of its compute time.
  if (const char* rep = std::getenv("REPEAT")) {
    std::vector<Bitmap> held(names.size());
    for (size_t i = 0; i < names.size(); ++i) decodeImageFileInto(dir + names[i], held[i]);
    std::vector<double> times;
    // A REPEAT that is not a number counts as 0 and is raised to one run, so times is never empty
    // below.
    for (int r = 0; r < std::max(1, std::atoi(rep)); ++r) {
      const auto t1 = std::chrono::steady_clock::now();
      const Bitmap again = multibandBlend(st.bm.levelMap, s, [&](int k, Bitmap& b) { b = held[k - 1]; });
      times.push_back(seconds(t1));
    }
    std::sort(times.begin(), times.end());
    // With an even number of runs this is the upper of the two middle values: of 4 runs, the third
    // fastest.
    std::printf("blend from memory: best %.1f ms, median %.1f ms (%zu runs)\n", times.front() * 1e3,
                times[times.size() / 2] * 1e3, times.size());
  }
  if (keep) writeImageFile(blended, dir + "blended.png", ".png");
  if (std::getenv("ORACLE")) {
    Bitmap om(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The true depth replaces the measured map: depth 0 gives frame 1 and depth 1 gives frame
        // N.
        const int k = 1 + static_cast<int>(std::lround(scene.depthAt(x, y) * (N - 1)));
        om.row(y)[3 * x] = 255;
        // Byte 2 holds the frame number scaled to 255 / N, and byte 0 the score, here the highest
        // everywhere. With N = 10, frame 1 is stored as 26 (25.5 rounded to even) and frame 10 as
        // 255.
        om.row(y)[3 * x + 2] = static_cast<uint8_t>(std::nearbyint(k * (255.0 / N)));
      }
    const Bitmap ob = multibandBlend(om, s, [&](int k, Bitmap& b) { decodeImageFileInto(dir + names[k - 1], b); });
    std::printf("oracle blend PSNR %.2f\n", psnr(ob, scene.sharp()));
    // One level in place of the usual number, with the same map: the gap between this figure and
    // the one above is due to the level count alone.
    BlendSettings s1 = s; s1.maxLevels = 1;
    const Bitmap oh = multibandBlend(om, s1, [&](int k, Bitmap& b) { decodeImageFileInto(dir + names[k - 1], b); });
    std::printf("oracle hard pick PSNR %.2f\n", psnr(oh, scene.sharp()));
    // Same settings as the oracle hard pick but with the measured map, so the difference between
    // those two figures comes from the map.
    const Bitmap sh = multibandBlend(st.bm.levelMap, s1, [&](int k, Bitmap& b) { decodeImageFileInto(dir + names[k - 1], b); });
    std::printf("level-map hard pick PSNR %.2f\n", psnr(sh, scene.sharp()));
    auto& pk = scorePlanes(st);
    std::printf("packed filled %d size %d x %d\n", pk.filled, pk.level[0].width(), pk.level[0].height());
    // Tests each score scale by itself as a map; nothing is run when the planes were not filled.
    for (int sc = 0; sc < 3 && pk.filled; ++sc) {
      Bitmap m(W, H);
      const int pw = pk.level[sc].width(), ph = pk.level[sc].height();
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          // A plane may be smaller than the picture, so the nearest lower cell is read: with W =
          // 1600 and a plane 800 wide, x = 1599 reads column 799.
          const int px = std::min(pw - 1, x * pw / W), py = std::min(ph - 1, y * ph / H);
          m.row(y)[3 * x] = pk.best[sc].row(py)[px];
          m.row(y)[3 * x + 2] = pk.level[sc].row(py)[px];
        }
      const Bitmap hb = multibandBlend(m, s1, [&](int k, Bitmap& b) { decodeImageFileInto(dir + names[k - 1], b); });
      const Bitmap mb = multibandBlend(m, s, [&](int k, Bitmap& b) { decodeImageFileInto(dir + names[k - 1], b); });
      std::printf("scale %d: hard %.2f  blend %.2f\n", sc, psnr(hb, scene.sharp()), psnr(mb, scene.sharp()));
    }
    for (int thr : {2, 5, 10, 20}) {
      Bitmap m(W, H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          // Takes the first scale whose best score exceeds the threshold, and the last scale if
          // none does. For threshold 5, scores 3, 4, 9 choose scale 2 and mark the pixel 255;
          // scores 3, 4, 5 also choose scale 2 but mark it 0.
          int sc = 0;
          while (sc < 2 && pk.best[sc].row(y)[x] <= thr) ++sc;
          m.row(y)[3 * x] = pk.best[sc].row(y)[x] > thr ? 255 : 0;
          m.row(y)[3 * x + 2] = pk.level[sc].row(y)[x];
        }
      BlendSettings s2 = s; s2.unknownScore = 0;
      const Bitmap mb = multibandBlend(m, s2, [&](int k, Bitmap& b) { decodeImageFileInto(dir + names[k - 1], b); });
      // median 5x5 of the levels
      Bitmap md = m;
      // Reads from m and writes to md, so filtered levels do not feed into later windows. The
      // outer two rows and columns keep their levels, as a full window does not fit there, and the
      // score bytes stay as they were.
      for (int y = 2; y < H - 2; ++y)
        for (int x = 2; x < W - 2; ++x) {
          int v[25], n = 0;
          for (int dy = -2; dy <= 2; ++dy) for (int dx = -2; dx <= 2; ++dx) v[n++] = m.row(y + dy)[3 * (x + dx) + 2];
          // Puts the 13th smallest of the 25 levels at index 12 without sorting the rest.
          std::nth_element(v, v + 12, v + 25);
          md.row(y)[3 * x + 2] = v[12];
        }
      const Bitmap mm = multibandBlend(md, s2, [&](int k, Bitmap& b) { decodeImageFileInto(dir + names[k - 1], b); });
      std::printf("cascade thr %d: blend %.2f  median5 %.2f\n", thr, psnr(mb, scene.sharp()), psnr(mm, scene.sharp()));
    }
  }
  std::printf("series %d x %d, %d frames\n", W, H, N);
  std::printf("default result   PSNR %.2f dB   stack %.2f s\n", psnr(st.bm.result, scene.sharp()),
              tStack);
  std::printf("multi-band blend PSNR %.2f dB   blend %.2f s (after the stack)\n",
              psnr(blended, scene.sharp()), tBlend);
  // Only the temporary folder is deleted; a folder named on the command line may hold other files
  // and stays.
  if (!keep) std::filesystem::remove_all(dir);
  return 0;
}
