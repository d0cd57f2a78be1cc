// The image list as a core model: entries "[X] name" / "[_] name" of one list folder, the
// marked count, and the rules every operation uses to read entries and add generated files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tavelon {

class ImageList {
 public:
  // Entry texts in list order. While empty the GUI shows its hint lines; they are never stored.
  std::vector<std::string> lines;
  // The one folder of all entries, ending in '/' (or empty).
  std::string folder;
  // Kept equal to the number of marked entries (16-bit, as the list box's counter).
  uint16_t marked = 0;
  // The caption of the list panel, written by listcaption and the clearing commands.
  std::string caption = "0 file(s)  ";

  int count() const { return static_cast<int>(lines.size()); }
  // The mark is the second character of the entry.
  bool isMarked(int i) const { return lines[i].size() > 1 && lines[i][1] == 'X'; }
  // The file name of an entry: from its fifth character, at most 249 characters.
  std::string nameAt(int i) const;
  // The whole file name of an entry (from its fifth character, not cut): the name that file
  // deletion and renaming act on, so that a cut name never reaches another file.
  std::string fileNameAt(int i) const { return lines[i].size() > 4 ? lines[i].substr(4) : ""; }
  // list folder + name of entry i.
  std::string pathAt(int i) const { return folder + nameAt(i); }
  // Indices of the marked entries in list order.
  std::vector<int> markedIndices() const;

  // True when no entry has this entry's name (its text from the fifth character, at most 250
  // characters) starting at the fifth character, whatever the mark.
  bool istneu(const std::string& entry) const;
  // A generated file: inserted unmarked ("[_] " + name) at position pos unless already there.
  // Returns whether it was inserted.
  bool addGenerated(const std::string& name, int pos = 0);
  // Appends "[X] " + name when istneu; counts it. Returns whether it was added.
  bool addMarked(const std::string& name);
  // Recounts the marks (after direct edits of lines).
  void recount();
};

}  // namespace tavelon
