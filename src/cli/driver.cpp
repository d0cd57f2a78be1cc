// The series-command driver: argument parsing, the file list rules, the output folder, the
// generated-file exclusion, the natural order, stdout and the exit codes.
#include "cli/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/imagefiles.h"
#include "base/error.h"

namespace tavelon::cli {

namespace fs = std::filesystem;

const FieldTable<SharedOptions>& sharedTable() {
  using S = SharedOptions;
  static const FieldTable<S> table = [] {
    FieldTable<S> t;  // in the order of SharedOption's bits
    auto out = textField<S>("", "--out-dir", "DIR", "folder of the outputs, created when missing",
                            &S::outDir);
    out.shownDefault = "the files' folder";
    t.push_back(out);
    auto prefix = textField<S>("", "--prefix", "TEXT", "output prefix", &S::prefix);
    prefix.parse = [](S& s, const std::string& v) {
      if (v.find('/') != std::string::npos || v.find('\\') != std::string::npos)
        throw FieldError("the prefix may not contain a folder separator");
      s.prefix = v;
    };
    t.push_back(prefix);
    auto saveAs = textField<S>("", "--save-as", "FORMAT", "original|bmp|jpg|gif|png", &S::saveAs);
    saveAs.parse = [](S& s, const std::string& v) {
      if (v != "original" && v != "bmp" && v != "jpg" && v != "gif" && v != "png")
        throw FieldError("'" + v + "' is not original, bmp, jpg, gif or png");
      s.saveAs = v;
    };
    t.push_back(saveAs);
    t.push_back(boxField<S>("", "--add-original-name",
                            "put the topmost file's name into the result name",
                            &S::addOriginalName));
    t.push_back(
        boxField<S>("", "--time-stamp", "start the names with a time stamp", &S::timeStamp));
    auto sort = textField<S>("", "--sort", "ORDER",
                             "name|natural|none: the order of the FILEs (natural: numbers in\n"
                             "the names compared as numbers)",
                             &S::sort);
    sort.parse = [](S& s, const std::string& v) {
      if (v != "name" && v != "natural" && v != "none")
        throw FieldError("'" + v + "' is not name, natural or none");
      s.sort = v;
    };
    t.push_back(sort);
    t.push_back(boxField<S>("", "--include-generated",
                            "also take files whose names begin with the output prefix\n"
                            "(and xy copies of given files)",
                            &S::includeGenerated));
    t.push_back(boxField<S>("", "--no-metadata",
                            "write no Exif, XMP, IPTC or colour profile of the source picture\n"
                            "into the JPEG and PNG outputs",
                            &S::noMetadata));
    return t;
  }();
  return table;
}

std::vector<std::string> parseArguments(const std::vector<std::string>& args,
                                        const std::vector<OptionSlot>& slots) {
  std::vector<std::string> rest;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (!options || a.size() < 2 || a[0] != '-') {
      rest.push_back(a);
      continue;
    }
    if (a == "--") {
      options = false;
      continue;
    }
    std::string value;
    bool inline_ = false;
    if (a.rfind("--", 0) == 0) {
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        inline_ = true;
      }
    }
    const OptionSlot* slot = nullptr;
    for (const OptionSlot& s : slots)
      if (s.option == a) slot = &s;
    if (!slot) throw UsageError("unknown option '" + a + "'");
    if (slot->takesValue && !inline_) {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      value = args[++i];
    } else if (!slot->takesValue && inline_) {
      throw UsageError(a + " takes no value");
    }
    try {
      slot->apply(value);
    } catch (const ConversionError& e) {
      throw UsageError(a + ": " + e.what());
    } catch (const FieldError& e) {
      throw UsageError(a + ": " + e.what());
    }
  }
  return rest;
}

bool naturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t i1 = i, j1 = j;
      while (i1 < a.size() && digit(a[i1])) ++i1;
      while (j1 < b.size() && digit(b[j1])) ++j1;
      // Compare the runs as numbers: without leading zeros, the longer one is larger.
      size_t ia = i, jb = j;
      while (ia + 1 < i1 && a[ia] == '0') ++ia;
      while (jb + 1 < j1 && b[jb] == '0') ++jb;
      const std::string na = a.substr(ia, i1 - ia), nb = b.substr(jb, j1 - jb);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      if (i1 - i != j1 - j) return i1 - i > j1 - j;  // more leading zeros first
      i = i1;
      j = j1;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

namespace {

std::string withSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

void warn(const SeriesCommandSpec& spec, const std::string& text) {
  std::fprintf(stderr, "tavelon-cli %s: %s\n", spec.name.c_str(), text.c_str());
}

// A file can be created in the folder (checked by creating and removing one).
bool writableFolder(const std::string& folder) {
  const std::string probe = folder + ".tavelon-probe-" + std::to_string(getpid());
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

}  // namespace

SeriesFiles prepareFiles(const std::vector<std::string>& files, const SharedOptions& shared,
                         const SeriesCommandSpec& spec) {
  const auto tooFew = [&] {
    const std::string n = spec.minimumFiles == 2 ? "two" : std::to_string(spec.minimumFiles);
    return UsageError("at least " + n + " image files are needed");
  };
  if (static_cast<int>(files.size()) < spec.minimumFiles) throw tooFew();
  SeriesFiles s;
  fs::path resolved;
  std::vector<std::string> paths;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path p = fs::absolute(files[i]).lexically_normal();
    std::error_code ec;
    fs::path dir = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) dir = p.parent_path();
    if (i == 0) {
      resolved = dir;
      s.folder = withSlash(p.parent_path().string());
      s.shownFolder = withSlash(fs::path(files[i]).parent_path().string());
    } else if (dir != resolved) {
      throw UsageError("all files must lie in one folder (" + resolved.string() + " and " +
                       dir.string() + ")");
    }
    const std::string name = p.filename().string();
    if (!readableExtension(name))
      throw UsageError("'" + files[i] + "' is not a readable image type");
    if (std::find(s.names.begin(), s.names.end(), name) != s.names.end())
      throw UsageError("'" + files[i] + "' is given twice");
    s.names.push_back(name);
    paths.push_back(p.string());
  }
  // The files exist and are files (a fifo, a device or a folder is refused before reading).
  for (const std::string& p : paths) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (!fs::exists(st)) throw FileError(p, "no such file");
    if (!fs::is_regular_file(st)) throw FileError(p, "not a regular file");
  }

  // Files the command itself writes are no frames of a stack: names with the output prefix and
  // the xy copies of given files.
  if (spec.stacksSeries && !shared.includeGenerated) {
    std::vector<std::string> kept, left;
    for (const std::string& n : s.names) {
      const bool prefixed = !shared.prefix.empty() && n.rfind(shared.prefix, 0) == 0;
      const bool copy = n.rfind("xy", 0) == 0 &&
                        std::find(s.names.begin(), s.names.end(), n.substr(2)) != s.names.end();
      (prefixed || copy ? left : kept).push_back(n);
    }
    if (!left.empty()) {
      warn(spec, "left out " + std::to_string(left.size()) +
                     " generated file(s) (--include-generated takes them): " + joined(left));
      s.names = kept;
      if (static_cast<int>(s.names.size()) < spec.minimumFiles) throw tooFew();
    }
  }

  if (shared.sort == "name") {
    std::stable_sort(s.names.begin(), s.names.end());
  } else if (shared.sort == "natural") {
    std::stable_sort(s.names.begin(), s.names.end(), naturalLess);
  } else {
    for (size_t i = 1; i < s.names.size(); ++i)
      if (naturalLess(s.names[i], s.names[i - 1])) {
        warn(spec, "the files are not in natural order ('" + s.names[i - 1] + "' before '" +
                       s.names[i] + "'); --sort natural orders them");
        break;
      }
  }

  if (shared.outDir.empty()) {
    s.outFolder = s.folder;
    s.shownOutFolder = s.shownFolder;
  } else {
    std::error_code ec;
    if (fs::exists(shared.outDir, ec) && !fs::is_directory(shared.outDir, ec))
      throw UsageError("--out-dir: '" + shared.outDir + "' is not a folder");
    if (!fs::exists(shared.outDir, ec)) {
      fs::create_directories(shared.outDir, ec);
      if (ec)
        throw FileError(shared.outDir,
                        "the output folder cannot be created (" + ec.message() + ")");
    }
    s.outFolder = withSlash(fs::absolute(shared.outDir).lexically_normal().string());
    s.shownOutFolder = withSlash(shared.outDir);
  }
  if (!writableFolder(s.outFolder))
    throw FileError(s.outFolder, "the output folder cannot be written");
  return s;
}

SeriesRun::SeriesRun(const SeriesCommandSpec& sp, const SharedOptions& sh, SeriesFiles f)
    : spec(sp), shared(sh), files(std::move(f)), port(&st.progressLabel) {
  st.list.folder = files.outFolder;
  for (const std::string& n : files.names) st.list.addMarked(n);
  st.outputPrefix = shared.prefix;
  st.addOriginalName = shared.addOriginalName;
  st.timeStamp = shared.timeStamp;
  st.saveAs = shared.saveAs == "original" ? "asis" : "." + shared.saveAs;
  st.metadata.enabled = !shared.noMetadata;
  port.setStopFlag(&st.stop);
  setStopFlagTarget(&st.stop);
}

SeriesRun::~SeriesRun() {
  setStopFlagTarget(nullptr);
}

void SeriesRun::written(const std::string& path) {
  port.endLine();
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

void SeriesRun::note(const std::string& text) {
  port.endLine();
  warn(spec, text);
}

int runSeries(const SeriesCommandSpec& spec, const std::vector<std::string>& args,
              const std::vector<OptionSlot>& commandSlots, SharedOptions& shared,
              const std::function<int(SeriesRun&)>& body) {
  std::vector<OptionSlot> slots = commandSlots;
  const FieldTable<SharedOptions>& table = sharedTable();
  for (size_t k = 0; k < table.size(); ++k)
    if ((spec.shared | kNoMetadata) & (1u << k)) {
      const Field<SharedOptions>& f = table[k];
      slots.push_back({f.option, f.takesValue(),
                       [&f, &shared](const std::string& v) { f.applyOption(shared, v); }});
    }
  const std::vector<std::string> files = parseArguments(args, slots);
  SeriesRun run(spec, shared, prepareFiles(files, shared, spec));
  // The outputs' note of how they were made: the command line as given.
  run.st.metadata.note = "tavelon-cli " + spec.name;
  for (const std::string& a : args) run.st.metadata.note += " " + a;
  int code = kExitFailed;
  try {
    code = body(run);
  } catch (...) {
    run.port.progressReady();
    throw;
  }
  run.port.progressReady();
  return interrupted() ? kExitInterrupted : code;
}

std::string seriesHelp(const SeriesCommandSpec& spec, const std::vector<HelpRow>& own) {
  std::vector<HelpRow> rows = own;
  const FieldTable<SharedOptions>& table = sharedTable();
  const std::vector<HelpRow> shared = helpRows(table);
  for (size_t k = 0; k < shared.size(); ++k)
    if ((spec.shared | kNoMetadata) & (1u << k)) rows.push_back(shared[k]);
  rows.push_back({"--", "ends the options (for file names that begin with -)"});
  return spec.intro + "\nOptions (defaults in brackets):\n" + formatHelpRows(rows) +
         "\nExit codes: 0 done, 1 the operation failed, 2 bad arguments, 130 stopped by Ctrl+C\n"
         "(what was done so far is saved).\n";
}

}  // namespace tavelon::cli
