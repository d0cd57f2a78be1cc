// The 3D display window joined to the program: "3D view" of the result window opens it, "Go"
// runs the projection with the stereo outputs, and the depth-map commands and the anaglyph
// mode are registered.
#include "depth3d/ui/view3d_commands.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include "app/coloursource.h"
#include "app/resultview.h"
#include "app/ui/image_window_link.h"
#include "app/ui/main_window.h"
#include "app/ui/result_window.h"
#include "depth3d/depthmaps.h"
#include "depth3d/hologram.h"
#include "depth3d/stereo.h"
#include "depth3d/ui/multi_output_commands.h"
#include "depth3d/ui/multi_output_dialogs.h"
#include "depth3d/ui/view3d_window.h"
#include "depth3d/view3d.h"
#include "raster/arith.h"

namespace tavelon {

namespace {

// A field of the stacking panel in the main window, by its control name (def without one).
std::string stackField(Shell& shell, const char* name, const char* def) {
  if (auto* e = shell.mainWindow().findChild<QLineEdit*>(name)) return e->text().toStdString();
  return def;
}
bool stackBox(Shell& shell, const char* name) {
  auto* b = shell.mainWindow().findChild<QCheckBox*>(name);
  return b && b->isChecked();
}

// The hologram group's fields with the stacking panel's as they are at "Go".
HologramParams hologramParams(Shell& shell, const TForm3d& w) {
  HologramParams h = w.GBSkeleton->params();
  h.patch = stackField(shell, "EdSmooth", "0");
  h.preference = stackField(shell, "Edpref", "30");
  h.preferLow = stackBox(shell, "Cblow");
  h.preferHigh = stackBox(shell, "Cbhigh");
  h.autoEnhance = stackBox(shell, "CBAutoenhance");
  return h;
}

// The animated-GIF dialog's interval and order (the dialog's defaults without one).
GifParams gifDialogParams(Shell& shell) {
  if (auto* d = shell.mainWindow().findChild<TForm14*>()) return d->params();
  return GifParams{};
}

// The result window's zoom for what a stereo step shows.
double stereoZoom(const TForm4& r, const AppState& st, StereoZoom z, int resultWidth,
                  int bitmapWidth) {
  const int ww = r.frameGeometry().width(), wh = r.frameGeometry().height();
  auto fit = [&] {
    return bitmapWidth > 0 ? double(Round((ww - 28) * 100.0 / bitmapWidth)) : 100.0;
  };
  switch (z) {
    case StereoZoom::Keep:
      return r.zoom();
    case StereoZoom::FitWhenLarger:
      return ww < resultWidth || wh < st.imageHeight ? fit() : 100;
    case StereoZoom::Fit:
      return fit();
    case StereoZoom::Hundred:
      return 100;
    case StereoZoom::ImageWindow:
      return st.zoom;
  }
  return r.zoom();
}

// The stereo step of a pass: the layout panel's outputs, then the windows as they say.
std::vector<std::string> stereoStep(Shell& shell, TForm3d& w, AppState& st, UserPort& ui,
                                    StereoPass& pass) {
  TForm4& r = shell.resultWindow();
  StereoOptions o = w.stereoOptions();
  o.anaglyph = anaglyphMode(shell.mainWindow());
  StereoOutcome out = stereoOutput(st, ui, pass, o, gifDialogParams(shell), r.pictureBitmap());
  ImageWindowLink& image = shell.imageWindow();
  if (out.showImage) {
    image.setPicture(out.imagePicture);
    image.raiseWindow();
  }
  if (!out.gifPath.empty()) image.ShowGIF(out.gifPath);
  if (!out.imageCaption.empty()) image.setCaption(out.imageCaption);
  if (out.showResult) {
    r.Image1->hide();
    r.setZoom(stereoZoom(r, st, out.zoom, pass.resultWidth, out.resultPicture.width()));
    r.showPicture(out.resultPicture);
    if (!out.resultCaption.empty()) r.setWindowTitle(QString::fromStdString(out.resultCaption));
  }
  if (out.resultToFront) r.raise();
  ui.listChanged();
  return out.written;
}

// The result window at the image window's zoom, showing what it shows now, in front.
void resultAtImageZoom(Shell& shell) {
  TForm4& r = shell.resultWindow();
  r.setZoom(shell.state().zoom);
  r.grosskleinr();
  r.show();
  r.raise();
}

}  // namespace

void goView3d(Shell& shell, TForm3d& w, TFormRelief& relief, Random& rng) {
  if (shell.busy()) return;
  AppState& st = shell.state();
  View3dParams p = w.params();
  p.reliefFields = relief.fields();
  p.minScore = stackField(shell, "EdMinCont", "1");
  const bool holo = w.hologramMode();
  const HologramParams h = holo ? hologramParams(shell, w) : HologramParams{};
  shell.runCommand([&] {
    if (view3dEnabled(st) && (!holo || st.list.marked >= 2)) {
      view3dValues(p);  // a text that is not a number stops before the windows change
      if (holo) hologramValues(h);
      shell.mainWindow().Timer1->stop();
      TForm4& r = shell.resultWindow();
      r.show();
      r.Image1->hide();  // the views are shown in the result window's picture
    }
    StereoOutput hook = [&shell, &w](AppState& s, UserPort& ui, const View3dParams&,
                                     StereoPass& pass) {
      return stereoStep(shell, w, s, ui, pass);
    };
    try {
      if (holo)
        hologramRun(st, shell.port(), p, h, rng, hook);
      else
        BnGo3DClick(st, shell.port(), p, rng, hook);
    } catch (...) {
      w.setParams(p);
      throw;
    }
    w.setParams(p);
    shell.resultWindow().raise();
  });
}

View3dWindows registerView3dCommands(CommandRegistry& r, Shell& shell, Random& rng) {
  TForm1& m = shell.mainWindow();
  AppState& st = shell.state();
  View3dWindows out;
  auto* w = new TForm3d(st, &m);
  auto* relief = new TFormRelief(&m);
  out.form3d = w;
  out.relief = relief;
  shell.addToolWindow(w);

  w->go = [&shell, w, relief, &rng] { goView3d(shell, *w, *relief, rng); };
  w->reliefToggled = [relief](bool on) { relief->setVisible(on); };
  w->paintColour = [] { return colourSource().paintColour(); };
  // Choosing "Hologram stacking" copies the stacking panel's fixed mix and minimum score.
  w->hologramChosen = [&shell, w] {
    w->GBSkeleton->modeChosen(stackField(shell, "EdWA", "2"), stackField(shell, "EdMinCont", "1"));
  };
  w->pickTarget = [w, &st] {
    w->GBSkeleton->setTarget(colourSource().paintColour());
    colourSource().requestColour(st.lastOperationKind, [guard = QPointer(w)] {
      if (guard) guard->GBSkeleton->setTarget(colourSource().paintColour());
    });
  };
  // The colour bar takes the colour dialog's paint colour now and when the editing ends.
  w->pickBackground = [w, &st] {
    w->PNbg->setColour(colourSource().paintColour());
    colourSource().requestColour(st.lastOperationKind, [guard = QPointer(w)] {
      if (guard) guard->PNbg->setColour(colourSource().paintColour());
    });
  };
  // "N3Dview1Click": the result window has stored the result width; the window at width 760.
  shell.resultWindow().show3D = [w](int) {
    w->resize(760, w->height());
    w->show();
  };

  // "Info: Depth maps and 3D views ".
  r.add({"Generate3Dviews1",
         [&shell] { shell.runCommand([&] { Generate3Dviews1Click(shell.port()); }); }, nullptr});

  // "Flip depth map": the result window follows when it shows the depth map.
  r.add({"Flipdepthmap1",
         [&shell] {
           shell.runCommand([&] {
             AppState& s = shell.state();
             if (!Flipdepthmap1Click(s)) return;
             TForm4& res = shell.resultWindow();
             if (flipTarget(res.Showcomposition1->text().toStdString()) == FlipTarget::ToResult)
               res.showPicture(s.bm.colourDepth);
           });
         },
         nullptr});
  // "Export depth map as grey bitmap" (also the image window's item of that caption).
  auto exportGrey = [&shell] {
    shell.runCommand([&] { Setdepthmaptogreyscale1Click(shell.state(), shell.port()); });
  };
  r.add({"Setdepthmaptogreyscale1", exportGrey, nullptr});

  // The image window's "Edit" items that make a depth map or a stacked image of its picture.
  auto* imageWidget = dynamic_cast<QWidget*>(&shell.imageWindow());
  auto imageItem = [imageWidget](const char* caption, const char* name) -> QAction* {
    if (!imageWidget) return nullptr;
    for (QAction* a : imageWidget->findChildren<QAction*>())
      if (a->text() == caption) {
        a->setObjectName(name);
        return a;
      }
    return nullptr;
  };
  auto connectItem = [&](const char* caption, const char* name, std::function<void()> fn) {
    if (QAction* a = imageItem(caption, name)) QObject::connect(a, &QAction::triggered, &m, fn);
  };
  connectItem("Copy to right window (= stacked image) ", "Copytoresultwindow1", [&shell, &m] {
    shell.runCommand([&] {
      AppState& s = shell.state();
      TForm4& res = shell.resultWindow();
      res.setZoom(s.zoom);
      Copytoresultwindow1Click(s, shell.port(), shell.imageWindow().pictureBitmap());
      resultAtImageZoom(shell);
      m.action("Print1")->setEnabled(true);
      if (res.Showcomposition1->text().contains("map")) res.Showcomposition1Click();
      if (view3dEnabled(s)) res.enable3DView();
    });
  });
  auto toDepth = [&shell](bool darkness) {
    shell.runCommand([&] {
      AppState& s = shell.state();
      TForm4& res = shell.resultWindow();
      res.setZoom(s.zoom);
      const Bitmap picture = shell.imageWindow().pictureBitmap();
      if (darkness)
        ransformtodepthmap1Click(s, shell.port(), picture);
      else
        Copyto2Dmap1Click(s, shell.port(), picture);
      resultAtImageZoom(shell);
      if (view3dEnabled(s)) res.enable3DView();
    });
  };
  connectItem("Use as depth map (grey -> no detail)", "Copyto2Dmap1",
              [toDepth] { toDepth(false); });
  connectItem("Transform darkness -> depth map", "ransformtodepthmap1",
              [toDepth] { toDepth(true); });
  if (QAction* a = imageItem("Use as depth map (grey -> no detail)", "Copyto2Dmap1"))
    a->setToolTip("Grey -> background");
  if (QAction* a = imageItem("Transform darkness -> depth map", "ransformtodepthmap1"))
    a->setToolTip("Grey -> Green");
  connectItem("Export depth map as grey bitmap", "Exportdepthmapasgreyimage1", exportGrey);
  return out;
}

}  // namespace tavelon
