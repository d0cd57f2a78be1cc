// The progress guard, the marked walk, the name rules and the factor text of the corrections.
#include "corrections/seriessupport.h"

#include <cctype>
#include <charconv>

#include "app/imagefiles.h"
#include "base/error.h"
#include "raster/arith.h"
#include "raster/toolkit.h"

namespace tavelon {

// Supplies the series corrections with their walk over marked entries, their file naming, their
// number parsing and a stream that overlaps decoding, correcting and writing. In the stream, ahead
// decodes into a private state on another thread, load moves that result into the run's state, and
// save hands the corrected frame to a writer thread. At most one decode and one write are pending,
// and each new save first collects the write before it. Errors from the writer surface on the
// run's own thread through finishWrite.
int nextMarked(const ImageList& list, int from) {
  for (int i = from < 0 ? 0 : from; i < list.count(); ++i)
    if (list.isMarked(i)) return i;
  return -1;
}

std::string withoutLastFour(const std::string& name) {
  // Cuts by count, not by dot: "pcb.jpg" gives "pcb", but "pcb.jpeg" gives "pcb.".
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

std::string originalNameOf(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  return "_" + (dot == std::string::npos ? fileName : fileName.substr(0, dot));
}

std::string savedName(const AppState& st, const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string ext = st.saveAs;
  if (ext == "asis") {
    std::string s = base;
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A name with none of these extensions falls to ".jpg", so "scan.tif" is saved as "scan.jpg".
    ext = s.find(".bmp") != std::string::npos   ? ".bmp"
          : s.find(".png") != std::string::npos ? ".png"
          : s.find(".gif") != std::string::npos ? ".gif"
                                                : ".jpg";
  }
  std::string stem = base;
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) stem.erase(stem.find(base.substr(dot)), base.size() - dot);
  return stem + ext;
}

void loadFrom(AppState& st, const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == st.list.folder) {
    loadimage(st, name);
    return;
  }
  const std::string listFolder = st.list.folder;
  // The list folder is switched only for the load and put back on both the normal and the failing
  // path, because outputs are written to it.
  st.list.folder = folder;
  try {
    loadimage(st, name);
  } catch (...) {
    st.list.folder = listFolder;
    throw;
  }
  st.list.folder = listFolder;
}

// ---------------------------------------------------------------- streamed frames

struct FrameStream::Decode {
  std::string path, name;
  AppState io;  // loadimage's effects, taken over by load
  std::future<void> job;
};

FrameStream::FrameStream(AppState& st, std::string frameFolder)
    : st_(st), folder_(std::move(frameFolder)) {}

FrameStream::~FrameStream() {
  // The decode job writes into this object through a raw pointer, so it has to end before the
  // object is destroyed.
  if (ahead_ && ahead_->job.valid()) ahead_->job.wait();
  if (write_.valid()) {
    // get rethrows the writer's error, and an exception must not leave a destructor.
    try {
      write_.get();
    } catch (...) {
      // Another error ends the run: the failed output leaves the list as it was.
      if (listBefore_) st_.list = *listBefore_;
    }
  }
}

void FrameStream::dropAhead() {
  if (ahead_ && ahead_->job.valid()) ahead_->job.wait();
  ahead_.reset();
}

void FrameStream::finishWrite() {
  // get leaves the future invalid, so a second call returns here and an error is reported once.
  if (!write_.valid()) return;
  try {
    write_.get();
  } catch (...) {
    writePath_.clear();
    // Putting the snapshot back also undoes every other list change made since startWrite took it.
    if (listBefore_) st_.list = *listBefore_;
    listBefore_.reset();
    throw;
  }
  writePath_.clear();
  listBefore_.reset();
}

bool FrameStream::writing(const std::string& file) const {
  // The path is cleared only by finishWrite, so this stays true after the thread has ended until
  // its result is collected.
  return !writePath_.empty() && writePath_ == st_.list.folder + file;
}

void FrameStream::ahead(const std::string& name) {
  dropAhead();
  const std::string folder = folder_.empty() ? st_.list.folder : folder_;
  const size_t slash = name.rfind('/');
  const std::string path = folder + (slash == std::string::npos ? name : name.substr(slash + 1));
  // A file still being replaced is read when the run loads it.
  if (!readableExtension(path) || path == writePath_) return;
  auto d = std::make_unique<Decode>();
  d->path = path;
  d->name = name;
  // The job gets a state of its own, so the run can go on using st_ while the frame is decoded.
  d->io.list.folder = folder;
  Decode* raw = d.get();
  d->job = std::async(std::launch::async, [raw] { loadimage(raw->io, raw->name); });
  ahead_ = std::move(d);
}

void FrameStream::load(const std::string& name) {
  // Without a matching decode the frame is loaded here directly, waiting for the pending write
  // only if that write targets the same file.
  if (!ahead_ || ahead_->name != name) {
    dropAhead();
    try {
      if (write_.valid()) {
        const std::string folder = folder_.empty() ? st_.list.folder : folder_;
        const size_t slash = name.rfind('/');
        if (folder + (slash == std::string::npos ? name : name.substr(slash + 1)) == writePath_)
          finishWrite();
      }
      loadFrom(st_, folder_, name);
    } catch (...) {
      // If the pending write failed too, its error is thrown from here in place of the load's.
      finishWrite();
      throw;
    }
    return;
  }
  std::unique_ptr<Decode> d = std::move(ahead_);
  try {
    d->job.get();
  } catch (...) {
    finishWrite();
    throw;
  }
  // The swap avoids copying pixels; the previous frame's bitmap goes into d and is released with
  // it.
  st_.bm.current.swap(d->io.bm.current);
  st_.gifFlag = d->io.gifFlag;
  st_.metadata.source = d->io.metadata.source;
  st_.imageWidth = d->io.imageWidth;
  st_.imageHeight = d->io.imageHeight;
  st_.loadedName = d->io.loadedName;
}

void FrameStream::save(const Bitmap& bmp, const std::string& name) {
  // The writer thread reads saved_, so the write before must end before saved_ is overwritten.
  finishWrite();
  saved_ = bmp;
  startWrite(name);
}

void FrameStream::save(Bitmap&& bmp, const std::string& name) {
  finishWrite();
  saved_ = std::move(bmp);
  startWrite(name);
}

void FrameStream::startWrite(const std::string& name) {
  const std::string file = savedName(st_, name);
  // The state savejpg reads, as it is now.
  auto io = std::make_unique<AppState>();
  // Copied before the "asis" replacement below, so savejpg sees the setting as the caller left it.
  io->saveAs = st_.saveAs;
  io->list.folder = st_.list.folder;
  io->metadata = st_.metadata;
  io->progressLabel = st_.progressLabel;
  // Under "asis" the first output fixes the extension for the later ones: after "scan.png" the
  // setting is ".png". savedName yields four-character extensions in this case, hence the 4.
  if (st_.saveAs == "asis") st_.saveAs = file.substr(file.size() - 4);
  st_.lastGeneratedName = file;
  writePath_ = st_.list.folder + file;
  // A frame decoded ahead from the file this write replaces is read again after it.
  if (ahead_ && ahead_->path == writePath_) dropAhead();
  listBefore_ = std::make_unique<ImageList>(st_.list);
  writeState_ = std::move(io);
  AppState* ws = writeState_.get();
  // saved_ and writeState_ belong to the thread from here until finishWrite returns. An exception
  // from savejpg is kept in the future.
  write_ = std::async(std::launch::async, [this, ws, name] { savejpg(*ws, saved_, name); });
}

void FrameStream::finish() {
  finishWrite();
}

void saveAsBmpWhenOriginal(AppState& st) {
  if (st.saveAs == "asis") st.saveAs = ".bmp";
}

// Copies the accepted characters into s with "." as separator, then converts that. With
// decimalComma, " +1,5e2" becomes "1.5e2" and gives 150.
double strToFloat(const std::string& text, bool decimalComma) {
  auto fail = [&]() -> double {
    throw ConversionError("'" + text + "' is not a valid floating point value");
  };
  const std::string t = decimalsep(text, decimalComma);
  const char sep = decimalComma ? ',' : '.';
  size_t i = 0, n = t.size();
  while (i < n && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(t[n - 1]))) --n;
  // Checked by hand so that only plain decimal notation passes ("inf", "0x1p3" do not).
  std::string s;
  size_t k = i;
  if (k < n && (t[k] == '+' || t[k] == '-')) {
    // A plus sign is accepted but not copied, since from_chars rejects a leading one.
    if (t[k] == '-') s += '-';
    ++k;
  }
  int digits = 0;
  for (; k < n && std::isdigit(static_cast<unsigned char>(t[k])); ++k, ++digits) s += t[k];
  if (k < n && t[k] == sep) {
    s += '.';
    for (++k; k < n && std::isdigit(static_cast<unsigned char>(t[k])); ++k, ++digits) s += t[k];
  }
  // Digits on either side of the separator are enough: "5." and ".5" pass, a lone separator does
  // not.
  if (digits == 0) return fail();
  if (k < n && (t[k] == 'e' || t[k] == 'E')) {
    s += 'e';
    ++k;
    if (k < n && (t[k] == '+' || t[k] == '-')) s += t[k++];
    int expDigits = 0;
    for (; k < n && std::isdigit(static_cast<unsigned char>(t[k])); ++k, ++expDigits) s += t[k];
    if (expDigits == 0) return fail();
  }
  if (k != n) return fail();
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // Also catches values outside the range of double, such as "1e999".
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return fail();
  return v;
}

}  // namespace tavelon
