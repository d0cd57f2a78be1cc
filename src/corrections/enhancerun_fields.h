// The field table of the enhancement window: one entry per operation, which checks the
// operation's box and sets its fields; read by the window's command-line twin.
#pragma once
#include "base/fieldtable.h"
#include "corrections/enhancerun.h"

namespace tavelon {

// --median CUT,RADIUS,STRENGTH, --sharpen AMOUNT,RADIUS, --gamma G, --brightness N,
// --shadows N, --light-contrast N, --dark-contrast N, --saturation P, --offset R,G,B,
// --gain R,G,B, --rotate A, --flip horizontal|vertical, --negative, --resize P|width=N|height=N.
// Each checks its box; a text that is not a number is refused (ConversionError / FieldError)
// before anything is read. The rotation angle and gamma take "." or "," as the decimal mark.
const FieldTable<EnhanceParams>& enhanceTable();

}  // namespace tavelon
