// tavelon-cli convert IN OUT: reads any readable image file and writes it in the format of the
// output name's extension, never replacing an existing file without --force.
#include <cstdio>
#include <filesystem>

#include "base/error.h"
#include "app/imagefiles.h"
#include "cli/driver.h"

namespace tavelon::cli {

namespace {

// The format written for an output name: ".jpg", ".png", ".gif" or ".bmp"; empty when none.
std::string outputFormat(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".jpeg") ext = ".jpg";
  if (ext == ".jpg" || ext == ".png" || ext == ".gif" || ext == ".bmp") return ext;
  return {};
}

int runConvert(const std::vector<std::string>& args) {
  bool force = false;
  const auto setForce = [&force](const std::string&) { force = true; };
  const std::vector<std::string> files =
      parseArguments(args, {{"--force", false, setForce}, {"-f", false, setForce}});
  if (files.size() != 2) throw UsageError("expects an input and an output file");
  const std::string& in = files[0];
  const std::string& out = files[1];
  const std::string format = outputFormat(out);
  if (format.empty())
    throw UsageError("cannot write '" + out +
                     "': the output name must end in .jpg, .jpeg, .png, .gif or .bmp");
  std::error_code ec;
  if (!force && std::filesystem::exists(out, ec)) {
    std::fprintf(stderr, "tavelon-cli convert: %s exists; use --force to replace it\n",
                 out.c_str());
    return kExitFailed;
  }
  const Bitmap image = decodeImageFile(in);
  writeImageFile(image, out, format);
  std::printf("%s\n", out.c_str());
  return kExitOk;
}

const Registrar reg(Command{
    "convert", "convert [--force] IN OUT",
    "converts an image file to the format of OUT's extension",
    "Reads IN (BMP, JPEG, PNG, GIF, TIFF, DNG, CR2, NEF) and writes OUT as JPEG (quality 90),\n"
    "PNG, GIF (at most 256 colours) or 24-bit BMP, chosen by OUT's extension (.jpg/.jpeg, .png,\n"
    ".gif, .bmp). Prints the written file name.\n\n"
    "  --force, -f   replace OUT when it exists (otherwise the command fails)\n"
    "  --            ends the options (for file names that begin with -)\n",
    runConvert});

}  // namespace

}  // namespace tavelon::cli
