// The enhancement window's commands and its place among the program's windows.
#include "corrections/ui/enhance_commands.h"

#include "app/ui/image_window_link.h"
#include "app/ui/main_window.h"
#include "app/ui/result_window.h"
#include "corrections/ui/enhance_window.h"

namespace tavelon {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// The tested picture in the result window, the histogram beside it.
void showTested(Shell& shell, TFormparam& form, const TestOutcome& out) {
  // Windows are raised from back to front: the result first, then the enhancement window, then the
  // resize dialog, so the result does not cover the controls.
  TForm4& result = shell.resultWindow();
  result.setZoom(out.resized ? 100 : shell.state().zoom);
  result.showPicture(form.work);
  result.show();
  result.raise();
  form.showHistogram(form.histogram);
  form.raise();
  if (form.CBResize->isChecked()) form.resizeDialog().raise();
}

}  // namespace

// Has no busy check of its own before it touches the slide show and the resize dialog; callers
// make that check first.
bool BnTestClick(Shell& shell, TFormparam& form) {
  AppState& st = shell.state();
  shell.mainWindow().Timer1->stop();
  ImageWindowLink& image = shell.imageWindow();
  TestOutcome out;
  form.resizeDialog().setImageSize(st.imageWidth, st.imageHeight);
  // The fields are read once before the run, so the test works on a fixed set of values.
  const EnhanceParams p = form.params();
  bool done = shell.runCommand([&] {
    Bitmap undo;
    out = enhancetest(p, st.decimalComma, image.pictureBitmap(), form.work,
                      p.flip ? &undo : nullptr, &form.histogram);
    // The undo picture is handed over just for a flip, and after enhancetest has returned, so a
    // test that throws leaves the image window's undo alone.
    if (p.flip) image.setUndo(undo);
  });
  if (!done) return false;
  // The test may return a replacement for the gamma text, which goes back into the field.
  if (out.gammaText) form.Edgamma->setText(qs(*out.gammaText));
  showTested(shell, form, out);
  return true;
}

void BnApplyClick(Shell& shell, TFormparam& form) {
  if (shell.busy()) return;
  AppState& st = shell.state();
  TForm1& m = shell.mainWindow();
  m.Timer1->stop();
  // Hiding also hides the resize dialog, through the window's hideEvent.
  form.hide();
  EnhanceReport report;
  bool done;
  if (form.CBAll->isChecked()) {
    EnhanceBitmaps into{&form.work, &form.undo, &form.histogram};
    const EnhanceParams p = form.params();
    done = shell.runCommand([&] { report = applyAllMarked(p, st, shell.port(), into); });
    // The loop showed each image in the image window; it ends on the last one, as loaded.
    if (!report.written.empty()) {
      ImageWindowLink& image = shell.imageWindow();
      image.showImage1();
      image.setCaption(kImageCaptionPrefix + st.loadedName);
      report.caption = kEnhanceResultCaption + report.written.back();
    }
    // The box is cleared once something was written or the report asks for it, so the next "Apply"
    // works on one image. Otherwise the tick stays.
    if (report.uncheckApplyToAll || !report.written.empty()) form.CBAll->setChecked(false);
  } else {
    // "Enhance" always tests first; an empty work picture means nothing was tested yet.
    if (form.work.empty() && !BnTestClick(shell, form)) return;
    // Saves the picture in form.work without reading the fields again. Values changed since the
    // last "Test" are therefore not in the saved file.
    done = shell.runCommand([&] { report = applyOne(st, shell.port(), form.work); });
  }
  if (!done || report.cancelled) return;
  if (m.ListBox1->count() > 0) m.ListBox1->setCurrentRow(0);
  TForm4& result = shell.resultWindow();
  // An empty caption means the title stays as it is.
  if (!report.caption.empty()) result.setWindowTitle(qs(report.caption));
  result.show();
  result.raise();
  for (const char* n : {"SaveResult1", "Print1"})
    if (QAction* a = m.action(n)) a->setEnabled(true);
}

void BnCancelClick(Shell& shell, TFormparam& form) {
  shell.mainWindow().Timer1->stop();
  form.hide();
  shell.imageWindow().raiseWindow();
}

void Enhanceimage1Click(Shell& shell, TFormparam& form) {
  if (shell.busy()) return;
  shell.mainWindow().BnBack1Click();
  shell.port().progressReady();
  TForm4& result = shell.resultWindow();
  result.show();
  result.setWindowTitle(kEnhanceTestCaption);
  form.show();
  form.raise();
  // The result is not needed here: if the first test fails, the window stays open so that the
  // field can be corrected.
  BnTestClick(shell, form);
}

void registerEnhanceCommands(CommandRegistry& r, Shell& shell) {
  TForm1& m = shell.mainWindow();
  // The resize dialog is made first because the enhancement window keeps a reference to it and
  // shows and hides it.
  auto* resize = new TForm6(&m);
  auto* form = new TFormparam(*resize, &m);
  shell.addToolWindow(form);
  shell.addToolWindow(resize);
  form->activated = [&m] { m.BnBack1Click(); };
  // The busy check stands here because BnTestClick does not make one; BnApplyClick has its own.
  QObject::connect(form, &TFormparam::testRequested, form, [&shell, form] {
    if (!shell.busy()) BnTestClick(shell, *form);
  });
  QObject::connect(form, &TFormparam::applyRequested, form,
                   [&shell, form] { BnApplyClick(shell, *form); });
  QObject::connect(form, &TFormparam::backRequested, form,
                   [&shell, form] { BnCancelClick(shell, *form); });
  shell.imageWindow().setEnhanceCommand([&shell, form] { Enhanceimage1Click(shell, *form); });
  // "InfoChangeimageparameters1Click"
  r.add(
      {"InfoChangeimageparameters1", [&shell] { shell.port().inform(kEnhanceInfoText); }, nullptr});
}

}  // namespace tavelon
