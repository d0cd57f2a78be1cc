// Animated GIF output through giflib, and the slide show's dialog rules and step.
#include "depth3d/gifanim.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "app/codecs/codecs.h"
#include "app/imagefiles.h"
#include "app/timers.h"
#include "base/error.h"
#include "corrections/seriessupport.h"
#include "depth3d/rawfile.h"
#include "raster/arith.h"

namespace tavelon {

namespace {

// The output callback handed to EGifOpen. An Error must not travel through giflib's C code, so it
// becomes a count of 0, which giflib takes as a failed write and reports as GIF_ERROR to the
// calling method.
int writeToFile(GifFileType* gif, const GifByteType* in, int n) {
  auto* f = static_cast<StagedFile*>(gif->UserData);
  try {
    f->write(in, static_cast<size_t>(n));
  } catch (const Error&) {
    return 0;
  }
  return n;
}

// GifErrorString returns null for a code it does not know, and the number is shown instead.
std::string gifReason(int code) {
  const char* s = GifErrorString(code);
  return s ? s : "error " + std::to_string(code);
}

bool startsWith(const std::string& s, const char* head) {
  return s.compare(0, std::strlen(head), head) == 0;
}

}  // namespace

// giflib keeps a pointer to file for its callback, so an Impl must stay at one address while gif
// is open. A null gif marks the stream as closed.
struct GifAnimationWriter::Impl {
  std::string path;
  StagedFile file;
  GifFileType* gif = nullptr;
  uint16_t delay = 0;
  int width = 0, height = 0;
  explicit Impl(const std::string& p) : path(p), file(p) {}
  FileError fail(int code) const { return FileError(path, "GIF: " + gifReason(code)); }
};

GifAnimationWriter::GifAnimationWriter(const std::string& path, uint16_t delay)
    : impl_(new Impl(path)) {
  impl_->delay = delay;
  int err = 0;
  impl_->gif = EGifOpen(&impl_->file, writeToFile, &err);
  if (!impl_->gif) {
    // The destructor does not run for an object whose constructor throws, so Impl is released
    // here.
    delete impl_;
    impl_ = nullptr;
    throw FileError(path, "GIF: " + gifReason(err));
  }
  // The extensions written later belong to GIF89a, and the version has to be chosen before
  // EGifPutScreenDesc writes the header.
  EGifSetGifVersion(impl_->gif, true);
}

GifAnimationWriter::~GifAnimationWriter() {
  if (!impl_) return;
  if (impl_->gif) {
    int err = 0;
    // Reached when finish() did not close the stream. Closing can still write through the
    // callback, so it must come before Impl and its file are deleted.
    EGifCloseFile(impl_->gif, &err);
  }
  delete impl_;  // the staged file goes with it unless finish() put it in place
}

void GifAnimationWriter::addFrame(const Bitmap& source) {
  Impl& m = *impl_;
  if (!m.gif) throw FileError(m.path, "GIF: the file is closed");
  const Bitmap frame = source.format() == PixelFormat::Bgr24 ? source : toBgr24(source);
  if (frame.empty()) throw FileError(m.path, "GIF: an empty frame");
  GifFileType* gif = m.gif;
  // The screen size and the looping extension are written once, ahead of all images; the stored
  // size then limits later frames.
  if (frames_ == 0) {
    m.width = frame.width();
    m.height = frame.height();
    if (EGifPutScreenDesc(gif, m.width, m.height, 8, 0, nullptr) == GIF_ERROR)
      throw m.fail(gif->Error);
    // Netscape looping extension, loop count 0: endless.
    static const GifByteType kApp[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The first byte is the sub-block's id, the other two the loop count, low byte first.
    static const GifByteType kLoop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kApp, kApp) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kLoop, kLoop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR)
      throw m.fail(gif->Error);
  }
  GraphicsControlBlock gcb{};
  // Each image stays on the screen when the next is drawn, which is what lets a smaller frame show
  // the earlier one around it.
  gcb.DisposalMode = DISPOSE_DO_NOT;
  gcb.UserInputFlag = false;
  gcb.DelayTime = m.delay;
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType ext[4];
  const size_t extLength = EGifGCBToExtension(&gcb, ext);
  // A graphic control extension applies to the image that follows it, so it is written before each
  // image descriptor.
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLength), ext) == GIF_ERROR)
    throw m.fail(gif->Error);

  // A frame larger than the screen is cut to it; a smaller one leaves the rest of the one
  // before visible.
  const int w = std::min(frame.width(), m.width), h = std::min(frame.height(), m.height);
  Bitmap cut;
  const Bitmap* use = &frame;
  if (w != frame.width() || h != frame.height()) {
    cut.resizeUninitialised(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(cut.row(y), frame.row(y), static_cast<size_t>(w) * 3);
    use = &cut;
  }
  std::vector<uint8_t> rgb, indices;
  codecs::quantise(*use, rgb, indices);
  const int count = static_cast<int>(rgb.size() / 3);
  // A GIF colour table holds a power of two entries, at least 2: 5 colours give 8 and 256 stay
  // 256. The spare entries are black and no pixel index refers to them.
  int size = 2;
  while (size < count) size *= 2;
  std::vector<GifColorType> colours(static_cast<size_t>(size), GifColorType{0, 0, 0});
  for (int i = 0; i < count; ++i)
    colours[i] = GifColorType{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  if (!map) throw FileError(m.path, "GIF: out of memory");
  const bool ok = EGifPutImageDesc(gif, 0, 0, w, h, false, map) != GIF_ERROR;
  // giflib made its own copy of the map for the image, so this one is freed before the result is
  // tested and is not lost on failure.
  GifFreeMapObject(map);
  if (!ok) throw m.fail(gif->Error);
  for (int y = 0; y < h; ++y)
    if (EGifPutLine(gif, indices.data() + static_cast<size_t>(y) * w, w) == GIF_ERROR)
      throw m.fail(gif->Error);
  ++frames_;
}

void GifAnimationWriter::finish() {
  Impl& m = *impl_;
  if (!m.gif) throw FileError(m.path, "GIF: the file is closed");
  if (frames_ == 0) throw FileError(m.path, "GIF: no frame to write");
  int err = 0;
  const int rc = EGifCloseFile(m.gif, &err);
  // Cleared before the result is tested, so the destructor does not close the stream a second
  // time. commit() is reached only after a successful close.
  m.gif = nullptr;
  if (rc == GIF_ERROR) throw FileError(m.path, "GIF: " + gifReason(err));
  m.file.commit();
}

std::vector<int> gifFrameOrder(const ImageList& list, bool backwards) {
  std::vector<int> order;
  for (int i = 0; i < list.count(); ++i)
    if (startsWith(list.lines[i], "[X] ")) order.push_back(i);
  if (backwards) {
    // With five marked entries at 0 to 4, toMatch falls from 5 to 2 while 4, 3 and 2 are added,
    // giving 0 1 2 3 4 4 3 2: 2 * 5 - 2 = 8 frames. Two marked entries add nothing.
    int toMatch = static_cast<int>(order.size());
    for (int i = list.count() - 1; i >= 0 && toMatch > 2; --i)
      if (startsWith(list.lines[i], "[X] ")) {
        order.push_back(i);
        --toMatch;
      }
  }
  return order;
}

uint16_t gifDelay(const std::string& intervalText) {
  // Milliseconds become hundredths: "100" gives 10, "25" gives 2 and "5" gives 0.
  return toword(idiv(strToInt(intervalText), 10));
}

std::string MakeGIF(AppState& st, UserPort& ui, const std::string& name, const GifParams& params,
                    const std::string& frameFolder) {
  // Parsed before the progress display starts and the file is opened, so a bad interval text
  // throws with nothing to undo.
  const uint16_t delay = gifDelay(params.intervalText);
  const std::vector<int> order = gifFrameOrder(st.list, params.backwards);
  st.progressLabel = "Generating animated GIF";
  st.progressTotal = toword(params.backwards ? 2 * int(st.list.marked) - 2 : int(st.list.marked));
  ui.progressStart();
  const std::string path = st.list.folder + name;
  try {
    // The writer lives inside the try block, so on an exception it is destroyed, and its
    // unfinished file with it, before the handler closes the progress display.
    GifAnimationWriter writer(path, delay);
    int done = 0;
    for (int index : order) {
      // Every frame passes through the shared current image, which holds the last frame
      // afterwards.
      loadFrom(st, frameFolder, st.list.nameAt(index));
      writer.addFrame(st.bm.current);
      ui.progressAdvance(++done, static_cast<int>(order.size()));
      ui.pump();
    }
    writer.finish();
  } catch (...) {
    ui.progressReady();
    throw;
  }
  // Done only after finish() succeeded, so a failed run adds no list entry.
  if (st.list.addGenerated(name, 0)) ui.listChanged();
  st.gifFlag = true;
  ui.progressReady();
  return path;
}

std::string generateAnimatedGif(AppState& st, UserPort& ui, const std::string& name,
                                const GifParams& params, const std::string& frameFolder) {
  if (st.list.marked < 2) {
    ui.inform("No marked images (at least 2)...");
    return {};
  }
  return MakeGIF(st, ui, name, params, frameFolder);
}

std::string slideIntervalText(const std::string& text) {
  // The comparison goes character by character: "abc" sorts after "9999" and becomes "100", while
  // "250" lies between the bounds and is kept.
  if (text.compare("1") < 0 || text.compare("9999") > 0) return "100";
  return text;
}

SlideToggle toggleSlideShow(const AppState& st, UserPort& ui, bool running,
                            const std::string& intervalText) {
  SlideToggle t;
  t.running = running;
  if (st.list.marked < 2) {
    ui.inform("No marked images (at least 2)...");
    return t;
  }
  // Converted before allowed is set. st is const and the timer is not touched here, so the caller
  // has to apply the returned state and interval.
  t.interval = strToInt(intervalText);
  t.allowed = true;
  t.running = !running;
  return t;
}

int slideShowStep(AppState& st, UserPort& ui) {
  const SlideStep s = timer1Step(st);
  if (s.index < 0) return -1;
  if (s.loaded)
    ui.showImage(st.bm.current, "TAVELON: I m a g e  " + s.name);
  else
    ui.showError(s.error);
  // An entry that failed to load still returns its index; -1 means only that the step selected
  // nothing.
  return s.index;
}

}  // namespace tavelon
