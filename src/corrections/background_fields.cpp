// The field table of the background panel.
#include "corrections/background_fields.h"

namespace tavelon {

const FieldTable<BackgroundParams>& backgroundTable() {
  using P = BackgroundParams;
  static const FieldTable<P> t = {
      textField<P>("EdFactor", "--factor", "F",
                   "the factor of the correction, in 1/256 steps (\".\" or \",\" as the\n"
                   "decimal mark)",
                   &P::factorText,
                   [](const std::string& v) {
                     factorFromText(v, true);  // "." and "," both stand for the decimal mark
                     return v;
                   }),
  };
  return t;
}

}  // namespace tavelon
