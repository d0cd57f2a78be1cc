// What the correction and output commands of tavelon-cli share: number lists, colours and the
// seed read from option texts, the --threads and --seed fields, the printing of written names
// and the check that no output replaces one of the given files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/imagelist.h"
#include "base/error.h"
#include "base/fieldtable.h"
#include "cli/driver.h"
#include "raster/bitmap.h"

namespace tavelon::cli {

// count integers separated by commas ("10,20,30"); throws FieldError for another count and
// ConversionError for a part that is not an integer.
std::vector<int> intList(const std::string& text, size_t count, const std::string& what);
// "R,G,B", each 0...255 (red in the low byte of the result); throws FieldError / ConversionError.
Colour colourText(const std::string& text);
// A seed: any integer, taken modulo 2^32; throws ConversionError.
uint32_t seedText(const std::string& text);

// The --seed N [1] and --threads N [0] fields over string members of the command's arguments.
template <class A>
void addSeedField(FieldTable<A>& t, std::string A::*seed) {
  auto f = textField<A>("", "--seed", "N", "seed of the random samples (taken modulo 2^32)", seed,
                        [](const std::string& v) {
                          seedText(v);
                          return v;
                        });
  t.push_back(f);
}
template <class A>
void addThreadsField(FieldTable<A>& t, std::string A::*threads) {
  auto f = textField<A>("", "--threads", "N", "threads for the pixel loops, 0 = all", threads,
                        [](const std::string& v) {
                          if (strToInt(v) < 0)
                            throw FieldError("the thread count is 0 (all) or more");
                          return v;
                        });
  t.push_back(f);
}
// Sets the pixel loops' thread count from the --threads text.
void applyThreads(const std::string& threads);

// Prints list folder + name for each written name, as the run reports them.
void printWritten(SeriesRun& run, const std::vector<std::string>& names);

// True (and a message naming them) when a name the run will write is one of the given files in
// the folder they are read from: the source files are never changed. fileNames are the names
// as the save routine makes them.
bool replacesInput(SeriesRun& run, const std::vector<std::string>& fileNames);
// The names the save routine gives names when they are saved in this order under the run's
// save-as setting ("asis" taken from the first name, as the first save fixes it).
std::vector<std::string> savedNamesOf(const std::vector<std::string>& names,
                                      const std::string& saveAs);

// The names of the list's entries that are not among before (the entries when the run began),
// in list order: what a run that stopped with an error had written and listed so far.
std::vector<std::string> newEntries(const ImageList& list, const std::vector<std::string>& before);

}  // namespace tavelon::cli
