// Image input and output: the extension test, loading into the current image, the naming and
// writing of generated files (through a temporary file renamed into place), the time stamp of
// generated names and the overwrite question.
#include "app/imagefiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>

#include "app/codecs/codecs.h"
#include "base/error.h"
#include "raster/arith.h"

namespace tavelon {

namespace {

enum class Format { None, Bmp, Jpeg, Png, Gif, Tiff, Raw };

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The extension test: the first occurrence of the extension text must stand at the end of the
// lower-case path; ".tif" may start at any of the last five characters (".tif", ".tiff").
Format formatOf(const std::string& path) {
  static const struct {
    const char* ext;
    Format format;
  } kTable[] = {{".bmp", Format::Bmp}, {".jpg", Format::Jpeg}, {".jpeg", Format::Jpeg},
                {".png", Format::Png}, {".gif", Format::Gif},  {".dng", Format::Raw},
                {".cr2", Format::Raw}, {".nef", Format::Raw}};
  const std::string s = lower(path);
  for (const auto& e : kTable) {
    // The extension is the name's end: "a.jpg_mpo1.jpg" is a JPEG file too.
    const size_t at = s.rfind(e.ext);
    if (at != std::string::npos && at + std::strlen(e.ext) == s.size()) return e.format;
  }
  const size_t at = s.rfind(".tif");
  if (at != std::string::npos && at + 5 >= s.size()) return Format::Tiff;
  return Format::None;
}

// What the first bytes say, for files whose name does not tell the truth.
Format signatureOf(const codecs::Bytes& d) {
  auto starts = [&](const char* sig, size_t n) {
    return d.size() >= n && std::memcmp(d.data(), sig, n) == 0;
  };
  if (starts("\xFF\xD8\xFF", 3)) return Format::Jpeg;
  if (starts("\x89PNG\r\n\x1A\n", 8)) return Format::Png;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::Gif;
  if (starts("BM", 2)) return Format::Bmp;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return Format::Tiff;
  return Format::None;
}

std::string systemReason(int err) {
  return std::strerror(err);
}

codecs::Bytes readWholeFile(const std::string& path) {
  // Non-blocking, so that a pipe or device under an image name cannot make the open hang.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileError(path, "cannot open the file (" + systemReason(errno) + ")");
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError(path, "not a regular file");
  }
  codecs::Bytes data(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw FileError(path, "cannot read the file (" + systemReason(err) + ")");
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

// The temporary files of writeFileAtomically: ".tavelon-<pid>-<n>.tmp".
constexpr const char* kTempPrefix = ".tavelon-";
constexpr const char* kTempSuffix = ".tmp";

// The process id of a temporary file name of ours, or 0.
pid_t tempOwner(const char* name) {
  const size_t prefix = std::strlen(kTempPrefix), n = std::strlen(name);
  if (n <= prefix + std::strlen(kTempSuffix) || std::strncmp(name, kTempPrefix, prefix) != 0 ||
      std::strcmp(name + n - std::strlen(kTempSuffix), kTempSuffix) != 0)
    return 0;
  const char* p = name + prefix;
  long long pid = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if ((pid = pid * 10 + (*p - '0')) > 1LL << 31) return 0;
  if (*p != '-' || p[1] < '0' || p[1] > '9') return 0;
  for (++p; *p >= '0' && *p <= '9'; ++p) {
  }
  if (std::strcmp(p, kTempSuffix) != 0) return 0;
  return static_cast<pid_t>(pid);
}

// Removes the temporary files that runs killed while writing left in folder dir (""
// for the current folder): ours by name, regular, of the same user, and of a process that no
// longer exists. A file of a live process is never touched.
void removeStaleTemps(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  const pid_t self = getpid();
  while (const dirent* e = ::readdir(d)) {
    const pid_t pid = tempOwner(e->d_name);
    if (pid <= 0 || pid == self) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive (or not ours to judge)
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Writes bytes to a temporary file in the target's folder, flushes it to the disk and renames it
// into place, then flushes the folder; a file it replaces keeps its permissions. On any failure
// the temporary file is removed and the target is left as it was.
void writeFileAtomically(const std::string& path, const codecs::Bytes& bytes) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  removeStaleTemps(dir);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + kTempPrefix + std::to_string(getpid()) + "-" + std::to_string(counter++) +
           kTempSuffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw FileError(path, "cannot create the file (" + systemReason(errno) + ")");
  auto fail = [&](const std::string& what, int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return FileError(path, what + " (" + systemReason(err) + ")");
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw fail("cannot write the file", n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  // The permissions of the file replaced (not its set-id bits: this is an image).
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd, old.st_mode & 0777) != 0)
    throw fail("cannot keep the permissions of the file", errno);
  if (::fsync(fd) != 0) throw fail("cannot write the file", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    fd = -1;
    throw fail("cannot write the file", err);
  }
  fd = -1;
  if (std::rename(temp.c_str(), path.c_str()) != 0) throw fail("cannot replace the file", errno);
  // The new name reaches the disk with the folder (some file systems cannot flush a folder).
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

char stampChar(int v) {
  if (v < 10) return static_cast<char>('0' + v);
  if (v < 36) return static_cast<char>('A' + v - 10);
  return static_cast<char>('a' + v - 36);
}

}  // namespace

std::vector<uint8_t> readFileContents(const std::string& path) {
  return readWholeFile(path);
}

void writeFileContents(const std::string& path, const std::vector<uint8_t>& bytes) {
  writeFileAtomically(path, bytes);
}

bool readableExtension(const std::string& path) {
  return formatOf(path) != Format::None;
}

bool imageFileSize(const std::string& path, int& width, int& height) {
  if (formatOf(baseName(path)) != Format::Jpeg) return false;
  try {
    const codecs::Bytes data = readWholeFile(path);
    return signatureOf(data) == Format::Jpeg && codecs::jpegSize(data, width, height);
  } catch (const Error&) {
    return false;
  }
}

void decodeImageFileInto(const std::string& path, Bitmap& out) {
  const Format byName = formatOf(baseName(path));
  if (byName == Format::None) throw FileError(path, "unsupported file type");
  const codecs::Bytes data = readWholeFile(path);
  if (data.empty()) throw FileError(path, "empty file");
  Format format = byName;
  if (byName != Format::Raw) {
    const Format bySignature = signatureOf(data);
    if (bySignature != Format::None) format = bySignature;
  }
  try {
    switch (format) {
      case Format::Bmp:
        out = codecs::decodeBmp(data, path);
        return;
      case Format::Jpeg:
        codecs::decodeJpegInto(data, path, out);
        return;
      case Format::Png:
        out = codecs::decodePng(data, path);
        return;
      case Format::Gif:
        out = codecs::decodeGif(data, path);
        return;
      case Format::Tiff:
        out = codecs::decodeTiff(data, path);
        return;
      case Format::Raw:
        out = codecs::decodeRaw(data, path);
        return;
      case Format::None:
        break;
    }
  } catch (const std::bad_alloc&) {
    throw FileError(path, "not enough memory to decode the image");
  }
  throw FileError(path, "unsupported file type");
}

Bitmap decodeImageFile(const std::string& path) {
  Bitmap out;
  decodeImageFileInto(path, out);
  return out;
}

void loadimage(AppState& st, const std::string& name) {
  const std::string base = baseName(name);
  const std::string path = st.list.folder + base;
  if (readableExtension(path)) {
    Bitmap image = decodeImageFile(path);
    st.bm.current.swap(image);
    st.gifFlag = endsWith(lower(path), ".gif");
    st.metadata.source = path;
  }
  st.imageWidth = toword(st.bm.current.width());
  st.imageHeight = toword(st.bm.current.height());
  st.loadedName = base;
}

void savejpg(AppState& st, const Bitmap& bmp, const std::string& name) {
  const std::string base = baseName(name);
  if (st.saveAs == "asis") {
    const std::string s = lower(base);
    if (s.find(".bmp") != std::string::npos)
      st.saveAs = ".bmp";
    else if (s.find(".png") != std::string::npos)
      st.saveAs = ".png";
    else if (s.find(".gif") != std::string::npos)
      st.saveAs = ".gif";
    else
      st.saveAs = ".jpg";
  }
  // The name's own extension (from its last dot) is removed where it first occurs.
  std::string stem = base;
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) {
    const std::string ext = base.substr(dot);
    stem.erase(stem.find(ext), ext.size());
  }
  const std::string file = stem + st.saveAs;
  MetadataSettings meta = st.metadata;
  // Without a command line (the windows), the note names the operation that is running.
  if (meta.note.empty() && !st.progressLabel.empty()) meta.note = "TAVELON: " + st.progressLabel;
  writeImageFile(bmp, st.list.folder + file, st.saveAs, &meta);
  st.lastGeneratedName = file;
}

void writeImageFile(const Bitmap& bmp, const std::string& path, const std::string& ext,
                    const MetadataSettings* metadata) {
  if (bmp.empty()) throw FileError(path, "nothing to write (the image is empty)");
  const size_t nameLength = baseName(path).size();
  if (nameLength > NAME_MAX)
    throw FileError(path, "the file name is too long (" + std::to_string(nameLength) +
                              " characters; at most " + std::to_string(NAME_MAX) + ")");
  const std::string e = lower(ext);
  codecs::Bytes bytes;
  try {
    if (e == ".jpg" || e == ".jpeg")
      codecs::encodeJpeg(bmp, bytes, 90);
    else if (e == ".png")
      codecs::encodePng(toBgr24(bmp), bytes);
    else if (e == ".gif")
      codecs::encodeGif(bmp, bytes);
    else
      codecs::encodeBmp(bmp, bytes);
  } catch (const FileError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw FileError(
        path, "cannot encode the file: " + codecs::outOfMemoryReason(bmp.width(), bmp.height()));
  } catch (const std::exception& err) {
    throw FileError(path, err.what());
  }
  if (metadata) addMetadata(bytes, e, bmp.width(), bmp.height(), *metadata);
  writeFileAtomically(path, bytes);
}

std::string timestamp5(int day, int hour, int minute, int second, int millisecond) {
  const int fraction = millisecond * 61 / 999;
  return {stampChar(day), stampChar(hour), stampChar(minute), stampChar(second),
          stampChar(fraction)};
}

std::string timestamp5(UserPort& ui) {
  ui.pump();
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return timestamp5(local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(ms % 1000));
}

bool dateida(UserPort& ui, const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) return false;
  return ui.confirm("Overwrite existing file?", Buttons::YesNo) != Answer::Yes;
}

}  // namespace tavelon
