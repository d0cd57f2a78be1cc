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
  // The file name of an entry: its whole text from the fifth character. Names are never cut
  // on reading, so that a long name can never reach another file whose name it begins with.
  std::string nameAt(int i) const;
  // The same (the name that file deletion and renaming act on).
  std::string fileNameAt(int i) const { return nameAt(i); }
  // list folder + name of entry i.
  std::string pathAt(int i) const { return folder + nameAt(i); }
  // Indices of the marked entries in list order.
  std::vector<int> markedIndices() const;

  // True when no entry has this entry's name (its whole text from the fifth character) as its
  // own name, whatever the mark: the file is not yet in the list.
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
