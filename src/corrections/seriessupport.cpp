// The progress guard, the marked walk, the name rules and the factor text of the corrections.
#include "corrections/seriessupport.h"

#include <cctype>
#include <charconv>

#include "app/imagefiles.h"
#include "base/error.h"
#include "raster/arith.h"
#include "raster/toolkit.h"

namespace tavelon {

CorrectionProgress::CorrectionProgress(AppState& st, UserPort& ui, const std::string& label, int total)
    : ui_(ui), total_(total) {
  st.progressLabel = label;
  st.progressTotal = toword(total);
  st.stop = false;
  ui_.progressStart();
}

CorrectionProgress::~CorrectionProgress() {
  if (open_) ui_.progressReady();
}

void CorrectionProgress::step() {
  ui_.progressAdvance(++done_, total_);
  ui_.pump();
}

void CorrectionProgress::ready() {
  if (!open_) return;
  open_ = false;
  ui_.progressReady();
}

int nextMarked(const ImageList& list, int from) {
  for (int i = from < 0 ? 0 : from; i < list.count(); ++i)
    if (list.isMarked(i)) return i;
  return -1;
}

std::string withoutLastFour(const std::string& name) {
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

std::string originalNameOf(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  return "_" + (dot == std::string::npos ? fileName : fileName.substr(0, dot));
}

std::string savedName(const AppState& st, const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string ext = st.saveAs;
  if (ext == "asis") {
    std::string s = base;
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    ext = s.find(".bmp") != std::string::npos   ? ".bmp"
          : s.find(".png") != std::string::npos ? ".png"
          : s.find(".gif") != std::string::npos ? ".gif"
                                                : ".jpg";
  }
  std::string stem = base;
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) stem.erase(stem.find(base.substr(dot)), base.size() - dot);
  return stem + ext;
}

void loadFrom(AppState& st, const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == st.list.folder) {
    loadimage(st, name);
    return;
  }
  const std::string listFolder = st.list.folder;
  st.list.folder = folder;
  try {
    loadimage(st, name);
  } catch (...) {
    st.list.folder = listFolder;
    throw;
  }
  st.list.folder = listFolder;
}

void saveAsBmpWhenOriginal(AppState& st) {
  if (st.saveAs == "asis") st.saveAs = ".bmp";
}

double strToFloat(const std::string& text, bool decimalComma) {
  auto fail = [&]() -> double {
    throw ConversionError("'" + text + "' is not a valid floating point value");
  };
  const std::string t = decimalsep(text, decimalComma);
  const char sep = decimalComma ? ',' : '.';
  size_t i = 0, n = t.size();
  while (i < n && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(t[n - 1]))) --n;
  // Checked by hand so that only plain decimal notation passes ("inf", "0x1p3" do not).
  std::string s;
  size_t k = i;
  if (k < n && (t[k] == '+' || t[k] == '-')) {
    if (t[k] == '-') s += '-';
    ++k;
  }
  int digits = 0;
  for (; k < n && std::isdigit(static_cast<unsigned char>(t[k])); ++k, ++digits) s += t[k];
  if (k < n && t[k] == sep) {
    s += '.';
    for (++k; k < n && std::isdigit(static_cast<unsigned char>(t[k])); ++k, ++digits) s += t[k];
  }
  if (digits == 0) return fail();
  if (k < n && (t[k] == 'e' || t[k] == 'E')) {
    s += 'e';
    ++k;
    if (k < n && (t[k] == '+' || t[k] == '-')) s += t[k++];
    int expDigits = 0;
    for (; k < n && std::isdigit(static_cast<unsigned char>(t[k])); ++k, ++expDigits) s += t[k];
    if (expDigits == 0) return fail();
  }
  if (k != n) return fail();
  double v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return fail();
  return v;
}

}  // namespace tavelon
