// Helpers of the stacking benchmark (bench/stack_vs_enfuse.sh):
//   bench_stack decode FILE...          decodes the frames alone with all cores: the floor
//   bench_stack generate DIR W H N      writes a generated focus series as JPEG files
//   bench_stack stack FILE...           the frame pass and composition in memory, with timers
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/appstate.h"
#include "app/demoseries.h"
#include "app/imagefiles.h"
#include "raster/parallel.h"
#include "stacking/stackrun.h"

using namespace tavelon;
using Clock = std::chrono::steady_clock;

static double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

static int decodeAll(const std::vector<std::string>& files) {
  auto t0 = Clock::now();
  std::atomic<size_t> next{0};
  std::atomic<long long> pixels{0};
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < n; ++i)
    pool.emplace_back([&] {
      for (size_t k; (k = next++) < files.size();) {
        Bitmap b = decodeImageFile(files[k]);
        pixels += static_cast<long long>(b.width()) * b.height();
      }
    });
  for (auto& t : pool) t.join();
  std::printf("decoded %zu frames, %.1f MP, in %.3f s\n", files.size(), pixels / 1e6, since(t0));
  return 0;
}

static int generate(const std::string& dir, int w, int h, int n) {
  std::filesystem::create_directories(dir);
  DemoScene scene(w, h, n, 1.0);
  for (int k = 0; k < n; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "/gen_%03d.jpg", k + 1);
    writeImageFile(scene.frame(k), dir + name, ".jpg");
    std::printf("%s%s\n", dir.c_str(), name);
  }
  return 0;
}

struct TimedPort : SilentPort {
  Clock::time_point last = Clock::now();
  void pump() override {
    std::fprintf(stderr, "frame %.3f s\n", since(last));
    last = Clock::now();
  }
};

static int stackTimed(const std::vector<std::string>& files) {
  AppState st;
  std::filesystem::path first(files.front());
  st.list.folder = first.parent_path().string() + "/";
  for (const auto& f : files) st.list.addMarked(std::filesystem::path(f).filename().string());
  st.list.folder = std::filesystem::temp_directory_path().string() + "/";
  StackRunOptions o;
  o.frameFolder = first.parent_path().string() + "/";
  st.saveAs = ".bmp";
  StackFields fields;
  TimedPort port;
  auto t0 = Clock::now();
  BnGoStackClick(st, port, fields, o);
  std::printf("stacked %zu frames in %.3f s (result in %s%s)\n", files.size(), since(t0),
              st.list.folder.c_str(), st.lastGeneratedName.c_str());
  return 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "decode") return decodeAll({args.begin() + 1, args.end()});
  if (args.size() == 5 && args[0] == "generate")
    return generate(args[1], std::stoi(args[2]), std::stoi(args[3]), std::stoi(args[4]));
  if (args.size() >= 3 && args[0] == "stack") return stackTimed({args.begin() + 1, args.end()});
  std::fprintf(stderr, "usage: bench_stack decode FILE... | generate DIR W H N | stack FILE...\n");
  return 2;
}
