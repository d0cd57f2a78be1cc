// Whole-file reading and writing of byte streams (through the image files' own routines), and
// staged writing piece by piece (temporary name, then rename).
#include "depth3d/rawfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/imagefiles.h"
#include "base/error.h"

namespace tavelon {

namespace {

std::string reason(int err) {
  return std::strerror(err);
}

}  // namespace

ByteBuffer readFileBytes(const std::string& path) { return readFileContents(path); }

StagedFile::StagedFile(const std::string& path) : path_(path) {
  // Shared by every StagedFile in the process, so two of them writing into one folder get
  // different names; the process id keeps separate processes apart.
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash, and is empty for a bare file name. The temporary file must sit in
  // the target's folder because rename cannot cross file systems.
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ =
        dir + ".tavelon-" + std::to_string(getpid()) + "-s" + std::to_string(counter++) + ".tmp";
    // O_EXCL refuses a name that already exists; only that failure (EEXIST) moves on to the next
    // counter value.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) throw FileError(path_, "cannot create the file (" + reason(errno) + ")");
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

void StagedFile::write(const uint8_t* data, size_t n) {
  if (fd_ < 0) throw FileError(path_, "the file is closed");
  size_t done = 0;
  while (done < n) {
    // write may take fewer bytes than asked, so the loop resumes at done; an interrupted call is
    // simply repeated.
    const ssize_t k = ::write(fd_, data + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0)
      throw FileError(path_, "cannot write the file (" + reason(k < 0 ? errno : ENOSPC) + ")");
    done += static_cast<size_t>(k);
  }
  written_ += n;
}

void StagedFile::commit() {
  if (fd_ < 0) throw FileError(path_, "the file is closed");
  const int fd = fd_;
  // Cleared before closing, so the destructor neither closes the descriptor again nor removes the
  // renamed file. From here the failure branches must unlink the temporary file themselves.
  fd_ = -1;
  if (::close(fd) != 0) {
    // Saved first, as unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp_.c_str());
    throw FileError(path_, "cannot write the file (" + reason(err) + ")");
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    throw FileError(path_, "cannot replace the file (" + reason(err) + ")");
  }
}

void writeFileBytes(const std::string& path, const ByteBuffer& bytes) {
  writeFileContents(path, bytes);  // flushed, renamed into place, the old file's mode kept
}

}  // namespace tavelon
