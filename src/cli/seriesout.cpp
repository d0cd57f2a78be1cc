// Shared option readers and output checks of the correction and output commands.
#include "cli/seriesout.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "app/series.h"
#include "base/error.h"
#include "raster/parallel.h"

namespace tavelon::cli {

// Splits at each comma and keeps empty pieces, so "1,,3" counts as three parts and an empty text
// as one. The count is checked before any conversion: "1,2" with count 3 is reported with the
// wording in what, not as a bad number.
std::vector<int> intList(const std::string& text, size_t count, const std::string& what) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    parts.push_back(
        text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (parts.size() != count) throw FieldError("'" + text + "' is not " + what);
  std::vector<int> out;
  for (const std::string& p : parts) out.push_back(strToInt(p));
  return out;
}

Colour colourText(const std::string& text) {
  const std::vector<int> v = intList(text, 3, "a colour R,G,B");
  for (int c : v)
    if (c < 0 || c > 255) throw FieldError("'" + text + "': each of R, G and B is 0 to 255");
  // The casts rely on the range check above; without it 256 would silently become 0.
  return makeColour(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                    static_cast<uint8_t>(v[2]));
}

// Takes a decimal integer of any length and keeps its low 32 bits: "4294967297" gives 1 and "-1"
// gives 4294967295. Spaces are skipped at both ends but not after the sign.
uint32_t seedText(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Reached by an empty text, by spaces alone and by a sign without digits.
  if (i == n) throw ConversionError("'" + text + "' is not a valid integer value");
  uint32_t v = 0;  // the digits modulo 2^32
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9')
      throw ConversionError("'" + text + "' is not a valid integer value");
    v = v * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  // Unsigned subtraction wraps by definition, so this is the two's complement of v.
  return negative ? 0u - v : v;
}

void applyThreads(const std::string& threads) {
  setThreadCount(strToInt(threads));
}

void printWritten(SeriesRun& run, const std::vector<std::string>& names) {
  for (const std::string& n : names) run.written(run.st.list.folder + n);
}

// To be asked before the first output is written, since the note it prints says that nothing was.
// True means the caller has to stop.
bool replacesInput(SeriesRun& run, const std::vector<std::string>& fileNames) {
  std::error_code ec;
  // Compares the directories themselves, not their spelling, so a symbolic link to the input
  // folder counts as the same folder.
  if (!std::filesystem::equivalent(run.files.folder, run.files.outFolder, ec)) return false;
  std::vector<std::string> hit;
  for (const std::string& n : fileNames)
    if (std::find(run.files.names.begin(), run.files.names.end(), n) != run.files.names.end() &&
        std::find(hit.begin(), hit.end(), n) == hit.end())
      hit.push_back(n);
  if (hit.empty()) return false;
  std::string text;
  for (const std::string& n : hit) text += (text.empty() ? "" : ", ") + n;
  run.note("the output would replace given file(s): " + text +
           "; nothing was written (--out-dir writes elsewhere)");
  return true;
}

std::vector<std::string> savedNamesOf(const std::vector<std::string>& names,
                                      const std::string& saveAs) {
  // A temporary state with only the format set: the naming rules stay in Series, and the state of
  // the current run is not touched.
  AppState st;
  st.saveAs = saveAs;
  CliPort quiet(nullptr, true);
  Series s(st, quiet, SeriesPlan{});
  return s.savedNames(names);
}

// The names must be collected before the operation. One that was already there is left out, even
// if its file has been rewritten since.
std::vector<std::string> newEntries(const ImageList& list, const std::vector<std::string>& before) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) {
    const std::string n = list.nameAt(i);
    if (std::find(before.begin(), before.end(), n) == before.end()) out.push_back(n);
  }
  return out;
}

}  // namespace tavelon::cli
