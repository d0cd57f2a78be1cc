// The completion signal.
#include "raster/toolkit.h"

namespace tavelon {

void beeptune() {}

}  // namespace tavelon
