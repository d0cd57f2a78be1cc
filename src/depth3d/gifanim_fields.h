// The field table of the animated-GIF dialog (interval and "Go backwards"), read by the
// dialog's command-line twin.
#pragma once
#include "base/fieldtable.h"
#include "depth3d/gifanim.h"

namespace tavelon {

// edInterval "--interval MS" (an integer, else ConversionError); RBSlideback "--backwards".
const FieldTable<GifParams>& gifTable();

}  // namespace tavelon
