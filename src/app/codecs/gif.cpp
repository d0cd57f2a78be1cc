// GIF through giflib: the first frame of a file on its logical screen, transparent pixels left
// in the background colour; written as one frame with at most 256 colours (quantise()).
#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "app/codecs/codecs.h"
#include "base/error.h"

namespace tavelon::codecs {

namespace {

// Screens up to this many pixels are taken whatever the size of the image on them.
constexpr long long kScreenFree = 4096LL * 4096;

// Read position in a buffer it does not own. giflib hands it back through UserData, and pos also
// tells the decoder how many bytes are left.
struct Reader {
  const Bytes* data;
  size_t pos;
};

int readGif(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  size_t left = r->data->size() - r->pos;
  // Near the end of the data fewer bytes than asked are returned, which is how giflib learns that
  // the file is cut short.
  size_t take = n < 0 ? 0 : std::min(left, static_cast<size_t>(n));
  if (take == 0) return 0;  // an empty file has no data pointer to copy from
  std::memcpy(out, r->data->data() + r->pos, take);
  r->pos += take;
  return static_cast<int>(take);
}

// Appends to the caller's buffer and reports all n bytes as written.
int writeGif(GifFileType* gif, const GifByteType* in, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), in, in + n);
  return n;
}

std::string gifReason(int code) {
  const char* s = GifErrorString(code);
  // giflib has no text for codes it does not know, so the number is shown instead.
  return s ? s : "error " + std::to_string(code);
}

// Closes the file when the decoder leaves, by any path.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    // A close error is dropped: the image is already decoded or another error is on its way.
    if (gif) DGifCloseFile(gif, &err);
  }
};

}  // namespace

// Walks the records until the first image, remembering a transparent index from any graphics
// control extension on the way, then paints the background, draws the image over it and returns.
// Records after that image are not read.
Bitmap decodeGif(const Bytes& data, const std::string& name) {
  Reader reader{&data, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, readGif, &err);
  if (!gif) throw FileError(name, "GIF: " + gifReason(err));
  // Declared after reader, so it is destroyed first and giflib's source outlives the close.
  GifCloser closer{gif};
  // Reads the error code at the moment of the throw, before unwinding closes the file.
  auto fail = [&]() { return FileError(name, "GIF: " + gifReason(gif->Error)); };

  // No colour index is negative, so -1 means that nothing is transparent.
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) throw fail();
    if (record == TERMINATE_RECORD_TYPE) throw FileError(name, "GIF: the file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) throw fail();
      // ext[0] is the length of the block, ext[1] holds the flags, whose lowest bit says that a
      // transparent index is given, and ext[4] is that index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1))
        transparent = ext[4];
      // The remaining sub-blocks must be read through before the next record can be; ext becomes
      // null after the last.
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) throw fail();
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) throw fail();
    const GifImageDesc& d = gif->Image;
    // The image's own colour table goes before the one of the screen.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) throw FileError(name, "GIF: no colour table");
    checkSize(name, d.Width, d.Height);
    // A code of b bits stands for at most 2^b pixels, so the data hold at most 4096 pixels for
    // every 12 bits.
    checkHeld(name, d.Width, d.Height, data.size() - reader.pos, 4096.0 * 8 / 12, "GIF");
    // A screen without a size is taken just large enough to reach the image's right and bottom
    // edges.
    const int w = gif->SWidth > 0 ? gif->SWidth : d.Left + d.Width;
    const int h = gif->SHeight > 0 ? gif->SHeight : d.Top + d.Height;
    checkBudget(name, w, h);
    // The screen beyond the image is only background: a screen far larger than the image it
    // shows is not taken.
    const long long screenPixels = static_cast<long long>(w) * h,
                    image = static_cast<long long>(d.Width) * d.Height;
    // A screen of 8192 x 8192 is above the free size, so its image must have at least 67108864 /
    // 64 = 1048576 pixels, such as 1024 x 1024.
    if (screenPixels > kScreenFree && screenPixels > 64 * image)
      throw FileError(name, "GIF: the screen of " + std::to_string(w) + " x " + std::to_string(h) +
                                " pixels is far larger than its image of " +
                                std::to_string(d.Width) + " x " + std::to_string(d.Height));
    Bitmap out(w, h);
    // The logical screen in its background colour first.
    const ColorMapObject* screen = gif->SColorMap ? gif->SColorMap : map;
    // A background index outside the table is ignored, and the new bitmap is left as constructed.
    if (gif->SBackGroundColor < screen->ColorCount) {
      const GifColorType& bg = screen->Colors[gif->SBackGroundColor];
      for (int y = 0; y < h; ++y) {
        uint8_t* t = out.row(y);
        for (int x = 0; x < w; ++x, t += 3) {
          t[0] = bg.Blue;
          t[1] = bg.Green;
          t[2] = bg.Red;
        }
      }
    }
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Draws the decoded line as the given image row, clipped to the screen because the image may
    // reach beyond it. Transparent pixels keep the background, and indices past the colour table
    // become black.
    auto put = [&](int row) {
      const int y = d.Top + row;
      if (y < 0 || y >= h) return;
      uint8_t* t = out.row(y);
      for (int x = 0; x < d.Width; ++x) {
        const int px = d.Left + x;
        const int index = line[x];
        if (px < 0 || px >= w || index == transparent) continue;
        uint8_t* p = t + px * 3;
        if (index < map->ColorCount) {
          p[0] = map->Colors[index].Blue;
          p[1] = map->Colors[index].Green;
          p[2] = map->Colors[index].Red;
        } else {
          p[0] = p[1] = p[2] = 0;
        }
      }
    };
    if (d.Interlace) {
      // For 10 rows the passes deliver 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9. Lines
      // must be read in this order, as the data are one continuous stream.
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = start[pass]; row < d.Height; row += step[pass]) {
          if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) throw fail();
          put(row);
        }
    } else {
      for (int row = 0; row < d.Height; ++row) {
        if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) throw fail();
        put(row);
      }
    }
    return out;
  }
}

void encodeGif(const Bitmap& src, Bytes& out) {
  const Bitmap bmp = toBgr24(src);
  std::vector<uint8_t> rgb, indices;
  quantise(bmp, rgb, indices);
  const int count = static_cast<int>(rgb.size() / 3);
  // GIF colour tables hold a power of two entries, at least 2. Five colours give size 8 and bits
  // 3, and the unused entries stay black.
  int size = 2, bits = 1;
  while (size < count) {
    size *= 2;
    ++bits;
  }
  std::vector<GifColorType> colours(static_cast<size_t>(size), GifColorType{0, 0, 0});
  for (int i = 0; i < count; ++i)
    colours[i] = GifColorType{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
  int err = 0;
  GifFileType* gif = EGifOpen(&out, writeGif, &err);
  if (!gif) throw Error("GIF encoder: " + gifReason(err));
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  // The first failing step ends the chain, and no lines are written after it.
  bool ok = map && EGifPutScreenDesc(gif, bmp.width(), bmp.height(), bits, 0, map) != GIF_ERROR &&
            EGifPutImageDesc(gif, 0, 0, bmp.width(), bmp.height(), false, nullptr) != GIF_ERROR;
  for (int y = 0; ok && y < bmp.height(); ++y)
    ok = EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * bmp.width(), bmp.width()) !=
         GIF_ERROR;
  // Fetched before closing, which frees gif.
  const int code = gif->Error;
  if (map) GifFreeMapObject(map);
  int closeErr = 0;
  // The close runs even after a failure, to release the encoder. Its own error counts only if all
  // went well before; otherwise the earlier code is reported.
  if (EGifCloseFile(gif, &closeErr) == GIF_ERROR && ok) {
    ok = false;
    err = closeErr;
  } else {
    err = code;
  }
  if (!ok) throw Error("GIF encoder: " + gifReason(err));
}

}  // namespace tavelon::codecs
