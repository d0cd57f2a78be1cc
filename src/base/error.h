// The one error model of the core: every failure is a tavelon::Error whose message names the
// file or field and the reason. The GUI and the CLI catch it at the operation boundary.
#pragma once
#include <stdexcept>
#include <string>

namespace tavelon {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be read, decoded or written: names the file and the reason.
class FileError : public Error {
 public:
  FileError(const std::string& path, const std::string& reason)
      : Error(path + ": " + reason), path_(path), reason_(reason) {}
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_, reason_;
};

// A field text that is not a number: "'abc' is not a valid integer value".
class ConversionError : public Error {
 public:
  using Error::Error;
};

// Two frames of a series whose sizes differ.
class SizeError : public Error {
 public:
  using Error::Error;
};

// Reads a field text as an integer the way the panels do (surrounding blanks allowed, optional
// sign, decimal digits only); anything else throws ConversionError.
int strToInt(const std::string& text);

}  // namespace tavelon
