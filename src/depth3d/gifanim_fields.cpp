// The field table of the animated-GIF dialog.
#include "depth3d/gifanim_fields.h"

#include "base/error.h"

namespace tavelon {

// Ties two dialog fields and their command-line options to members of GifParams, in one table
// built on the first call and returned by reference each time.
const FieldTable<GifParams>& gifTable() {
  using P = GifParams;
  static const FieldTable<P> t = {
      textField<P>("edInterval", "--interval", "MS", "milliseconds per frame", &P::intervalText,
                   [](const std::string& v) {
                     // Only the ConversionError for a non-integer matters here; the number is
                     // dropped and the text goes on as typed.
                     strToInt(v);
                     return v;
                   }),
      boxField<P>("RBSlideback", "--backwards",
                  "go backwards: after the last image the series returns to the third",
                  &P::backwards),
  };
  return t;
}

}  // namespace tavelon
