// The window-side functions of the main window's commands: showing, sizing, saving, printing.
#include "app/ui/result_io.h"

#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <filesystem>

#include "base/error.h"
#include "app/imagefiles.h"
#include "app/resultview.h"
#include "app/timers.h"
#include "app/ui/main_window.h"
#include "app/ui/result_window.h"

namespace tavelon {

namespace {
// Carries out the main window's commands on the result and image windows: sizing, synopsis, list
// entries, saving and printing. Both save commands go through one dialog helper into saveBitmapAs,
// which asks about overwriting and borrows the list folder while savejpg runs. An Error thrown on
// the way is caught in the helper and shown through the port. The menu bodies are run through the
// shell's runCommand.
std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The file name that savejpg writes for a typed name under a save-as extension.
std::string writtenName(std::string saveAs, const std::string& name) {
  // With "asis" the typed name picks the format: "a.PNG" gives ".png", and a name containing none
  // of the three extensions gets ".jpg".
  if (saveAs == "asis") {
    std::string s = lowerCase(name);
    saveAs = s.find(".bmp") != std::string::npos   ? ".bmp"
             : s.find(".png") != std::string::npos ? ".png"
             : s.find(".gif") != std::string::npos ? ".gif"
                                                   : ".jpg";
  }
  // "photo.tif" under ".jpg" becomes "photo.jpg"; a name without a dot just gets the extension
  // appended.
  std::string stem = name;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    std::string ext = name.substr(dot);
    stem.erase(stem.find(ext), ext.size());
  }
  return stem + saveAs;
}

bool saveWithDialog(AppState& st, UserPort& ui, const Bitmap& bmp, const QString& title,
                    QWidget* parent) {
  QString chosen =
      QFileDialog::getSaveFileName(parent, title, QString::fromStdString(st.lastSaveFolder),
                                   "Images (*.jpg *.jpeg *.bmp *.png *.gif);;All files (*)");
  if (chosen.isEmpty()) return false;
  if (bmp.empty()) {
    ui.showError("There is no image to save.");
    return false;
  }
  try {
    return saveBitmapAs(st, ui, bmp, chosen.toStdString());
  } catch (const Error& e) {
    ui.showError(e.what());
  }
  return false;
}
}  // namespace

void stretch_res_image(TForm4& result, ImageWindowLink& image, double zoom) {
  result.show();
  result.setZoom(zoom);
  result.setPictureSize(scaledSize(image.pictureBitmap().width(), zoom),
                        scaledSize(image.pictureBitmap().height(), zoom));
  result.raise();
  QRect g = result.geometry();
  result.setGeometry(g.x(), g.y(), g.width(), image.clientHeight());
  // The scroll bars clamp values to their range, which depends on the picture size and window
  // height, so both are set first.
  result.setScroll(image.scrollH(), image.scrollV());
  result.Edit1->setEnabled(true);
  result.enable3DView();
}

bool synopsisTick(AppState& st, TForm4& result, ImageWindowLink& image) {
  if (!timer2NeedsRedraw(st, result.scrollH(), result.scrollV(), image.scrollH(), image.scrollV()))
    return false;
  image.malgrossklein(st.zoom);
  return true;
}

void showListEntry(AppState& st, UserPort& ui, ImageWindowLink& image, int index) {
  if (index < 0 || index >= st.list.count()) return;
  image.kreisweg();
  image.keepmidpoint();
  std::string name = st.list.nameAt(index);
  try {
    loadimage(st, name);
  } catch (const Error& e) {
    ui.showError(e.what());
    return;
  }
  std::string low = lowerCase(name);
  // The length test comes first because size() - 4 would wrap around for a shorter name and make
  // compare throw.
  if (low.size() >= 4 && low.compare(low.size() - 4, 4, ".gif") == 0)
    image.ShowGIF(st.list.pathAt(index));
  else
    image.showImage1();
  image.setCaption(kImageCaptionPrefix + name);
  image.malgrossklein(st.zoom);
}

bool saveBitmapAs(AppState& st, UserPort& ui, const Bitmap& bmp, const std::string& path) {
  // The comparison is by character order, so a lone blank is refused while " a" passes.
  if (path.empty() || !(path > " ")) return false;
  std::filesystem::path p(path);
  std::string folder = p.parent_path().string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string name = p.filename().string();
  if (name.empty()) return false;
  // The question is about the file that is really written (the save-as extension may replace
  // the typed one).
  if (dateida(ui, folder + writtenName(st.saveAs, name))) return false;
  // savejpg is given only a bare file name, so the list folder points to the chosen folder during
  // the call. It is put back on both exits, whereas lastSaveFolder keeps the new folder even if
  // writing throws.
  const std::string listFolder = st.list.folder;
  st.lastSaveFolder = folder;
  st.list.folder = folder;
  try {
    savejpg(st, bmp, name);
  } catch (...) {
    st.list.folder = listFolder;
    throw;
  }
  st.list.folder = listFolder;
  return true;
}

void SaveResult1Click(AppState& st, UserPort& ui, TForm4& result, QWidget* parent) {
  saveWithDialog(st, ui, result.pictureBitmap(), "Save  R E S U L T as", parent);
}

void Save3Dmap1Click(AppState& st, UserPort& ui, QWidget* parent) {
  saveWithDialog(st, ui, st.bm.colourDepth, "Save depth map as", parent);
}

PagePlace centreOnPage(int pageW, int pageH, int w, int h) {
  // A picture of 1000 on a page of 4000 starts at 1500. One of 3000 on a page of 1000 starts at
  // -1000, so both sides are cut equally.
  return {(pageW - w) / 2, (pageH - h) / 2};
}

void Print1Click(TForm4& result, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dlg(&printer, parent);
  if (dlg.exec() != QDialog::Accepted) return;
  QImage img = toQImage(result.pictureBitmap());
  // Checked before the painter exists, because constructing a QPainter on the printer starts the
  // print job.
  if (img.isNull()) return;
  QPainter p(&printer);
  QRect page = p.viewport();
  PagePlace at = centreOnPage(page.width(), page.height(), img.width(), img.height());
  p.drawImage(at.left, at.top, img);
}

void registerResultCommands(CommandRegistry& r, Shell& shell) {
  // Each body is copied into the stored function, but the shell is held by reference and must
  // outlive the registered commands.
  auto command = [&shell](auto body) {
    return [&shell, body] { shell.runCommand([&] { body(shell); }); };
  };
  r.add({"SaveResult1", command([](Shell& s) {
           SaveResult1Click(s.state(), s.port(), s.resultWindow(), &s.mainWindow());
         }),
         nullptr});
  r.add({"Save3Dmap1",
         command([](Shell& s) { Save3Dmap1Click(s.state(), s.port(), &s.mainWindow()); }),
         nullptr});
  r.add({"Print1", command([](Shell& s) { Print1Click(s.resultWindow(), &s.mainWindow()); }),
         nullptr});
}

}  // namespace tavelon
