// Writes the synthetic demo focus series with a chosen drift, for the alignment benchmark.
//   make_drift_series FOLDER [width height frames drift]
// Prints the written paths.
#include <cstdio>
#include <cstdlib>

#include "app/demoseries.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_drift_series FOLDER [width height frames drift]\n");
    return 2;
  }
  const int w = argc > 2 ? std::atoi(argv[2]) : 2048;
  const int h = argc > 3 ? std::atoi(argv[3]) : 1536;
  const int frames = argc > 4 ? std::atoi(argv[4]) : 10;
  const double drift = argc > 5 ? std::atof(argv[5]) : 4.0;
  for (const auto& p : tavelon::writeDemoSeries(argv[1], w, h, frames, drift))
    std::printf("%s\n", p.c_str());
  return 0;
}
