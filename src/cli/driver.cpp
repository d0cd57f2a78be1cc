// The series-command driver: argument parsing, the file list rules, the output folder, the
// generated-file exclusion, the natural order, stdout and the exit codes.
#include "cli/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/imagefiles.h"
#include "app/tiffpages.h"
#include "base/error.h"

namespace tavelon::cli {

namespace fs = std::filesystem;

// Carries a command from its arguments to its exit code. runSeries adds rows of sharedTable to the
// command's own options and parses them, prepareFiles checks and orders the files, and
// splitStackFiles replaces TIFF stacks by their pages. Then a SeriesRun is built, whose AppState
// and port the command's body works on. The body reports outputs through SeriesRun::written, which
// prints each path at once or leaves it for the JSON object printed at the end. Splitting has to
// precede the SeriesRun, since the page names go into its list.
const FieldTable<SharedOptions>& sharedTable() {
  using S = SharedOptions;
  // Built on the first call and not changed later, so callers may keep references to its rows, as
  // the option slots in runSeries do.
  static const FieldTable<S> table = [] {
    // Callers test bit k for row k, so a row inserted in the middle would hand each later bit to
    // the wrong option.
    FieldTable<S> t;  // in the order of SharedOption's bits
    auto out = textField<S>("", "--out-dir", "DIR", "folder of the outputs, created when missing",
                            &S::outDir);
    // The default is empty text, which would tell nothing in the help, so a description is shown
    // instead.
    out.shownDefault = "the files' folder";
    t.push_back(out);
    auto prefix = textField<S>("", "--prefix", "TEXT", "output prefix", &S::prefix);
    // The prefix is joined to bare file names and compared with them; a separator in it would lead
    // outputs into another folder.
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
    t.push_back(boxField<S>("", "--quiet", "no progress bar on stderr", &S::quiet));
    t.push_back(boxField<S>("", "--json",
                            "print one JSON object on stdout at the end (written files,\n"
                            "frames, seconds, the options given) instead of the names",
                            &S::json));
    return t;
  }();
  return table;
}

// Goes through the arguments once from left to right and applies each option as soon as it is
// read, so a repeated option overwrites its earlier value. What is no option is returned in the
// given order.
std::vector<std::string> parseArguments(const std::vector<std::string>& args,
                                        const std::vector<OptionSlot>& slots) {
  std::vector<std::string> rest;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // A single "-" counts as a file name, and so does everything after "--".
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
    // Only long options are split, and at the first equals sign: "--prefix=a=b" gives the value
    // "a=b". "--prefix=" is a given but empty value, which inline_ tells apart from a missing one.
    if (a.rfind("--", 0) == 0) {
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
        inline_ = true;
      }
    }
    const OptionSlot* slot = nullptr;
    // There is no break, so the last slot with the name wins.
    for (const OptionSlot& s : slots)
      if (s.option == a) slot = &s;
    if (!slot) throw UsageError("unknown option '" + a + "'");
    if (slot->takesValue && !inline_) {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      // The next argument is taken whatever it looks like, so "--distance -3" works; the increment
      // keeps it from being read again as an option.
      value = args[++i];
    } else if (!slot->takesValue && inline_) {
      throw UsageError(a + " takes no value");
    }
    // Only these two kinds of error get the option's name in front; others pass through unchanged.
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

// Walks both names in step and compares digit runs by value and other characters by code, so
// "img2" comes before "img10". It is a strict order, as std::stable_sort requires: for equal names
// it returns false both ways.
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
      // The runs stay text, so a number of any length can be compared without overflow. With
      // leading zeros gone, the length decides first, and for equal lengths the order of the
      // characters is that of the values.
      const std::string na = a.substr(ia, i1 - ia), nb = b.substr(jb, j1 - jb);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      // Equal values of different length, as in "a01" and "a1", still need a fixed order; the
      // longer run goes first.
      if (i1 - i != j1 - j) return i1 - i > j1 - j;  // more leading zeros first
      i = i1;
      j = j1;
    } else {
      // Compared as unsigned, since char may be signed and bytes from 0x80 up, as in UTF-8 names,
      // would then sort before ASCII.
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  // One name is the beginning of the other, or both are equal; the one with less left comes first.
  return a.size() - i < b.size() - j;
}

namespace {

// The folder part of a bare file name is empty and must stay so, or the shown folder would become
// "/".
std::string withSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

void warn(const SeriesCommand& plan, const std::string& text) {
  std::fprintf(stderr, "tavelon-cli %s: %s\n", plan.name.c_str(), text.c_str());
}

// A file can be created in the folder (checked by creating and removing one).
bool writableFolder(const std::string& folder) {
  // O_EXCL makes open fail on an existing file, so the probe cannot damage one. Really creating a
  // file also notices a read-only file system, which permission bits do not show.
  const std::string probe = folder + ".tavelon-probe-" + std::to_string(getpid());
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

}  // namespace

// Checks the names first, then the files on disk, then the output folder, and throws at the first
// problem. Apart from a missing --out-dir, which it creates, and the short-lived probe, it leaves
// the disk as it was.
SeriesFiles prepareFiles(const std::vector<std::string>& files, const SharedOptions& shared,
                         const SeriesCommand& plan) {
  // A stack counts as its pages, which are known once it is split.
  const int minimum = plan.splitsStacks ? 1 : plan.minimumFiles;
  const auto tooFew = [&] {
    const std::string n = plan.minimumFiles == 2 ? "two" : std::to_string(plan.minimumFiles);
    return UsageError("at least " + n + " image files are needed" +
                      (plan.splitsStacks ? " (or a multi-page TIFF)" : ""));
  };
  if (static_cast<int>(files.size()) < minimum) throw tooFew();
  SeriesFiles s;
  fs::path resolved;
  std::vector<std::string> paths;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path p = fs::absolute(files[i]).lexically_normal();
    std::error_code ec;
    // Symbolic links are resolved for the comparison, so two spellings of one folder count as the
    // same; if that fails, the plain path is compared. The folder kept for later use is the
    // unresolved one.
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
    // A folder (or another thing that is no file) is named as such, whatever its name.
    std::error_code kindError;
    if (fs::is_directory(p, kindError)) throw FileError(p.string(), "not a regular file");
    if (!readableExtension(name))
      throw UsageError("'" + files[i] + "' is not a readable image type");
    // Comparing bare names is enough, because the folder was found equal above: "a.jpg" and
    // "./a.jpg" are recognised as the same file.
    if (std::find(s.names.begin(), s.names.end(), name) != s.names.end())
      throw UsageError("'" + files[i] + "' is given twice");
    s.names.push_back(name);
    paths.push_back(p.string());
  }
  // The files exist and are files (a fifo, a device or a folder is refused before reading).
  for (const std::string& p : paths) {
    std::error_code ec;
    // status follows symbolic links, so a link to a regular file is accepted.
    const fs::file_status st = fs::status(p, ec);
    if (!fs::exists(st)) throw FileError(p, "no such file");
    if (!fs::is_regular_file(st)) throw FileError(p, "not a regular file");
  }

  // Files the command itself writes are no frames of a stack: names with the output prefix and
  // the xy copies of given files.
  if (plan.stacksSeries && !shared.includeGenerated) {
    std::vector<std::string> kept, left;
    for (const std::string& n : s.names) {
      // The test for an empty prefix is needed, as empty text matches the start of any name.
      const bool prefixed = !shared.prefix.empty() && n.rfind(shared.prefix, 0) == 0;
      const bool copy = n.rfind("xy", 0) == 0 &&
                        std::find(s.names.begin(), s.names.end(), n.substr(2)) != s.names.end();
      (prefixed || copy ? left : kept).push_back(n);
    }
    if (!left.empty()) {
      warn(plan, "left out " + std::to_string(left.size()) +
                     " generated file(s) (--include-generated takes them): " + joined(left));
      s.names = kept;
      // Counted again, because leaving files out can bring the list below the minimum that the
      // given files reached.
      if (static_cast<int>(s.names.size()) < minimum) throw tooFew();
    }
  }

  if (shared.sort == "name") {
    std::stable_sort(s.names.begin(), s.names.end());
  } else if (shared.sort == "natural") {
    std::stable_sort(s.names.begin(), s.names.end(), naturalLess);
  } else {
    // Without sorting, the given order is kept. Neighbours are compared only to warn, and the
    // first pair out of order ends the search, so there is one message at most.
    for (size_t i = 1; i < s.names.size(); ++i)
      if (naturalLess(s.names[i], s.names[i - 1])) {
        warn(plan, "the files are not in natural order ('" + s.names[i - 1] + "' before '" +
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
      // Creates missing parent folders too. This comes after the checks of the files, so a
      // mistyped file name leaves no new folder behind.
      fs::create_directories(shared.outDir, ec);
      if (ec)
        throw FileError(shared.outDir,
                        "the output folder cannot be created (" + ec.message() + ")");
    }
    s.outFolder = withSlash(fs::absolute(shared.outDir).lexically_normal().string());
    s.shownOutFolder = withSlash(shared.outDir);
  }
  // Tested now, so that a folder without write access is noticed before any image is worked on.
  if (!writableFolder(s.outFolder))
    throw FileError(s.outFolder, "the output folder cannot be written");
  return s;
}

// Changes f in place, so that each stack is replaced by its pages at the same position, and
// returns the full paths of the pages. Without a stack the files stay as they are and the result
// is empty.
std::vector<std::string> splitStackFiles(SeriesFiles& f, const SeriesCommand& plan) {
  std::vector<bool> stack(f.names.size());
  bool anyStack = false, anyPlain = false;
  for (size_t i = 0; i < f.names.size(); ++i) {
    // All files are examined before any is split, so the refusals below happen while no page has
    // been written.
    stack[i] = isTiffStack(f.folder + f.names[i]);
    (stack[i] ? anyStack : anyPlain) = true;
  }
  std::vector<std::string> pages;
  const auto enough = [&] {
    if (static_cast<int>(f.names.size()) >= plan.minimumFiles) return;
    const std::string n = plan.minimumFiles == 2 ? "two" : std::to_string(plan.minimumFiles);
    if (!anyStack)
      throw UsageError("at least " + n + " image files are needed (or a multi-page TIFF)");
    throw UsageError("at least " + n + " frames are needed; the files give " +
                     std::to_string(f.names.size()));
  };
  if (!anyStack) {
    // Still needed without a stack: prepareFiles accepted a single file, as it could have held
    // several pages.
    enough();
    return pages;
  }
  const bool elsewhere = f.outFolder != f.folder;
  if (elsewhere && anyPlain)
    throw UsageError(
        "the pages of a multi-page TIFF go into --out-dir, where the other files are not: give "
        "the stack alone, or no --out-dir");
  std::vector<std::string> names;
  // Keeps each name once. When a stack is given together with pages split from it earlier, a page
  // would otherwise count as two frames.
  auto take = [&](const std::string& n) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  for (size_t i = 0; i < f.names.size(); ++i) {
    if (!stack[i]) {
      take(f.names[i]);
      continue;
    }
    const TiffStackSplit split = splitTiffStack(f.folder + f.names[i], f.outFolder);
    for (const std::string& n : split.names) {
      take(n);
      // Lists each page of the split, also one whose name take has dropped as a duplicate.
      pages.push_back(f.outFolder + n);
    }
    std::string text = f.names[i] + ": " + std::to_string(split.names.size()) + " pages as " +
                       split.names.front() + " ... " + split.names.back() + " (" +
                       std::to_string(split.written) + " written)";
    if (split.scaled)
      text += "; 16-bit samples " + std::to_string(split.low) + "..." + std::to_string(split.high) +
              " scaled to 0...255";
    warn(plan, text);
  }
  f.names = names;
  // The names now lie in the output folder, so the input folder has to follow. That is correct for
  // all of them, because plain files were refused above in this case.
  if (elsewhere) {
    f.folder = f.outFolder;
    f.shownFolder = f.shownOutFolder;
  }
  // Counts frames now, no longer files: three single images with one given twice as a page would
  // fall short here.
  enough();
  return pages;
}

SeriesRun::SeriesRun(const SeriesCommand& sp, const SharedOptions& sh, SeriesFiles f)
    : plan(sp), shared(sh), files(std::move(f)), port(&st.progressLabel) {
  port.setBar(!shared.quiet);
  // The list works in the output folder. Code that needs the files where they were given uses
  // files.folder. The parameter f has been moved from, so only the member is read here.
  st.list.folder = files.outFolder;
  for (const std::string& n : files.names) st.list.addMarked(n);
  st.outputPrefix = shared.prefix;
  st.addOriginalName = shared.addOriginalName;
  st.timeStamp = shared.timeStamp;
  st.saveAs = shared.saveAs == "original" ? "asis" : "." + shared.saveAs;
  st.metadata.enabled = !shared.noMetadata;
  // The port and the stop target get the same flag, so a stop from either side reaches code that
  // watches st.stop.
  port.setStopFlag(&st.stop);
  setStopFlagTarget(&st.stop);
}

// The flag is destroyed with st, so the target is cleared first; a later stop must not write
// through a stale pointer.
SeriesRun::~SeriesRun() {
  setStopFlagTarget(nullptr);
}

// The path is recorded in both modes, since the JSON object lists it. Otherwise it is printed and
// flushed at once, so a program reading a pipe sees each file as it is reported.
void SeriesRun::written(const std::string& path) {
  writtenPaths.push_back(path);
  if (shared.json) return;
  port.endLine();
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

// Closes the progress line first and writes to stderr, which leaves stdout to the paths or the
// JSON object.
void SeriesRun::note(const std::string& text) {
  port.endLine();
  warn(plan, text);
}

int runSeries(const SeriesCommand& plan, const std::vector<std::string>& args,
              const std::vector<OptionSlot>& commandSlots, SharedOptions& shared,
              const std::function<int(SeriesRun&)>& body) {
  // A copy, because each slot's apply function is wrapped below.
  std::vector<OptionSlot> slots = commandSlots;
  const FieldTable<SharedOptions>& table = sharedTable();
  for (size_t k = 0; k < table.size(); ++k)
    if ((plan.shared | kEveryCommand) & (1u << k)) {
      const Field<SharedOptions>& f = table[k];
      slots.push_back({f.option, f.takesValue(),
                       [&f, &shared](const std::string& v) { f.applyOption(shared, v); }});
    }
  // The options as given, for --json (a repeated option keeps its last value).
  RunSummary summary;
  summary.command = plan.name;
  for (OptionSlot& slot : slots)
    slot.apply = [apply = slot.apply, option = slot.option, sw = !slot.takesValue,
                  &summary](const std::string& v) {
      // The original function runs first; if it throws, the option is not recorded. The capture
      // has copied it before the slot is overwritten, so the wrapper does not call itself.
      apply(v);
      for (size_t i = 0; i < summary.parameters.size(); ++i)
        if (summary.parameters[i].first == option) {
          summary.parameters[i].second = v;
          return;
        }
      summary.parameters.emplace_back(option, v);
      // Grows together with parameters, so that index i means the same option in both; seriesJson
      // depends on this.
      summary.switches.push_back(sw);
    };
  // Outside the try block: a bad argument ends without a JSON object, as --json itself may not
  // have been read yet.
  summary.files = parseArguments(args, slots);
  const auto started = std::chrono::steady_clock::now();
  // Declared outside the try block, so that report can still list what was written before a
  // failure. It stays null if the preparation fails, and the lists in the summary are then empty.
  std::unique_ptr<SeriesRun> run;
  // The one object of --json, on every end once the arguments are read.
  auto report = [&](const std::string& status, int code, const std::string& error) {
    if (!shared.json) return;
    if (run) {
      run->port.endLine();
      summary.written = run->writtenPaths;
      summary.pages = run->pages;
      summary.frames = static_cast<int>(run->files.names.size());
    }
    summary.status = status;
    summary.exitCode = code;
    summary.error = error;
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%s\n", seriesJson(summary).c_str());
    std::fflush(stdout);
  };
  int code = kExitFailed;
  try {
    SeriesFiles files = prepareFiles(summary.files, shared, plan);
    std::vector<std::string> pages;
    if (plan.splitsStacks) pages = splitStackFiles(files, plan);
    run = std::make_unique<SeriesRun>(plan, shared, std::move(files));
    run->pages = pages;
    // The outputs' note of how they were made: the command line as given.
    run->st.metadata.note = "tavelon-cli " + plan.name;
    for (const std::string& a : args) run->st.metadata.note += " " + a;
    try {
      code = body(*run);
    } catch (...) {
      // Finishes the progress display before the error goes on to the outer handlers, which report
      // it.
      run->port.progressReady();
      throw;
    }
    run->port.progressReady();
  } catch (const UsageError& e) {
    // Handled apart from other errors to report the exit code for usage. Both handlers rethrow, so
    // the caller still receives the error.
    report("failed", kExitUsage, e.what());
    throw;
  } catch (const std::exception& e) {
    report(interrupted() ? "interrupted" : "failed", interrupted() ? kExitInterrupted : kExitFailed,
           e.what());
    throw;
  }
  // The body may return any code after a stop, even success, so the interruption is checked last
  // and wins.
  if (interrupted()) code = kExitInterrupted;
  report(code == kExitOk ? "ok" : (code == kExitInterrupted ? "interrupted" : "failed"), code, "");
  return code;
}

// Quotes text for JSON. File names can hold arbitrary bytes, so UTF-8 is checked and the output
// stays valid JSON even for a broken name.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned: with a signed char, bytes from 0x80 up would be negative and be taken for
  // control characters below.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // A whole UTF-8 sequence as it is; anything else as the replacement character.
      const int len = c >= 0xF0 && c <= 0xF4
                          ? 4
                          : (c >= 0xE0 && c <= 0xEF ? 3 : (c >= 0xC2 && c < 0xE0 ? 2 : 0));
      // A sequence cut off by the end of the text is refused before its missing bytes are read.
      bool ok = len > 0 && i + len <= n;
      for (int k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
      if (ok && len == 3) {
        // The last byte's six bits are left out, which is enough because the limits are multiples
        // of 64. Overlong forms fall below 0x800, and surrogates are refused: ED A0 80 gives
        // 0xD800.
        const unsigned v = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6);
        ok = v >= 0x800 && (v < 0xD800 || v > 0xDFFF);
      }
      if (ok && len == 4) {
        // Again without the low bits: F0 80 gives 0 and is overlong, while F4 90 gives 0x110000
        // and lies beyond the last code point.
        const unsigned v = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12);
        ok = v >= 0x10000 && v <= 0x10FFFF;
      }
      if (ok) {
        out.append(text, i, static_cast<size_t>(len));
        i += static_cast<size_t>(len);
      } else {
        out += "\\ufffd";
        // Advances by one byte only, so the following bytes are judged afresh: E2 82 followed by
        // "a" gives two replacements, and the "a" is kept.
        ++i;
      }
    }
  }
  return out + "\"";
}

std::string seriesJson(const RunSummary& r) {
  auto list = [](const std::vector<std::string>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + jsonString(v[i]);
    return out + "]";
  };
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  std::string out = "{\"command\": " + jsonString(r.command) +
                    ", \"status\": " + jsonString(r.status) +
                    ", \"exit_code\": " + std::to_string(r.exitCode);
  // The key appears only when there is a message, so its presence tells readers that the run ended
  // with an error text.
  if (!r.error.empty()) out += ", \"error\": " + jsonString(r.error);
  out += ", \"written\": " + list(r.written) + ", \"pages\": " + list(r.pages) +
         ", \"frames\": " + std::to_string(r.frames) + ", \"seconds\": " + seconds +
         ", \"parameters\": {";
  for (size_t i = 0; i < r.parameters.size(); ++i) {
    // A switch was recorded with an empty value and is written as true. Other values stay quoted
    // text as they were given, numbers too: "--z-length": "40".
    const bool sw = i < r.switches.size() && r.switches[i];
    out += (i ? ", " : "") + jsonString(r.parameters[i].first) + ": " +
           (sw ? std::string("true") : jsonString(r.parameters[i].second));
  }
  return out + "}, \"files\": " + list(r.files) + "}";
}

std::string seriesHelp(const SeriesCommand& plan, const std::vector<HelpRow>& own) {
  std::vector<HelpRow> rows = own;
  const FieldTable<SharedOptions>& table = sharedTable();
  const std::vector<HelpRow> shared = helpRows(table);
  // Relies on helpRows returning one row per field in table order. Only plan.shared is tested, so
  // stack-folders, which binds its options itself, lists just those shared options it accepts.
  for (size_t k = 0; k < shared.size(); ++k)
    if (plan.shared & (1u << k)) rows.push_back(shared[k]);
  rows.push_back({"--", "ends the options (for file names that begin with -)"});
  return plan.intro + "\nOptions (defaults in brackets):\n" + formatHelpRows(rows) +
         "\nExit codes: 0 done, 1 the operation failed, 2 bad arguments, 130 stopped by Ctrl+C\n"
         "(what was done so far is saved).\n";
}

}  // namespace tavelon::cli
