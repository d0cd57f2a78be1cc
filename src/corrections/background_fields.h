// The field table of the "Set background etc." panel's text fields (the factor), read by the
// panel's command-line twins.
#pragma once
#include "base/fieldtable.h"
#include "corrections/background.h"

namespace tavelon {

// EdFactor "--factor F": the text as typed; one that is not a number (with "." or "," as the
// decimal mark) is refused.
const FieldTable<BackgroundParams>& backgroundTable();

}  // namespace tavelon
