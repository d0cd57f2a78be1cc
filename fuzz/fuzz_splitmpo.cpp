// Fuzz target: the MPO split and the JPEG body search on arbitrary bytes must stay inside the
// data and give pictures that open with a start marker and close with an end marker; an MPO
// built from the bytes splits again.
#include <cstddef>
#include <cstdint>

#include "base/error.h"
#include "depth3d/mpo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavelon;
  const MpoParts parts = splitMpoBytes(data, size);
  for (const auto* part : {&parts.first, &parts.second}) {
    if (!*part) continue;
    const ByteBuffer& p = **part;
    // FF D8, at most the source's bytes and the JFIF block, FF D9.
    if (p.size() < 4 || p[0] != 0xFF || p[1] != 0xD8 || p[p.size() - 2] != 0xFF ||
        p[p.size() - 1] != 0xD9 || p.size() > size + jfifBlock().size() + 4)
      __builtin_trap();
  }
  const ByteBuffer copy(data, data + size);
  ByteBuffer body;
  appendjpegbody(copy, body);
  if (body.size() > size + 1) __builtin_trap();
  // The input as both pictures of an MPO, split again.
  try {
    const ByteBuffer mpo = buildMpo(copy, copy);
    splitMpoBytes(mpo);
  } catch (const Error&) {
  }
  return 0;
}
