// The series corrections joined to the main window, the result window and the colour picker.
#include "corrections/ui/correction_commands.h"

#include <QPushButton>
#include <chrono>

#include "app/coloursource.h"
#include "app/ui/image_window_link.h"
#include "app/ui/main_window.h"
#include "app/ui/result_io.h"
#include "app/ui/result_window.h"
#include "corrections/averaging.h"
#include "corrections/background.h"
#include "corrections/brightness.h"
#include "corrections/ui/background_panel.h"

namespace tavelon {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

int markedCount(AppState& st) {
  st.list.recount();
  return st.list.marked;
}

// The result window in front with its result picture (not the 3D picture).
void resultInFront(TForm4& result) {
  result.Image1->hide();
  result.Image0->show();
  result.show();
  result.raise();
}

void averageMarked(Shell& shell) {
  AppState& st = shell.state();
  if (shell.busy() || markedCount(st) < 1) return;
  TForm1& m = shell.mainWindow();
  TForm4& result = shell.resultWindow();
  CorrectionReport report;
  bool done = shell.runCommand([&] {
    stretch_res_image(result, shell.imageWindow(), st.zoom);
    report = Averagemarked1Click({}, st, shell.port());
  });
  if (!done || report.written.empty()) return;
  m.refreshList();
  if (m.ListBox1->count() > 0) m.ListBox1->setCurrentRow(0);
  for (const char* n : {"SaveResult1", "Print1"}) m.action(n)->setEnabled(true);
  resultInFront(result);
}

}  // namespace

uint64_t clockSeed() {
  return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

void openBackground(Shell& shell, BackgroundPanel& panel, Random& rng, uint8_t mode) {
  if (shell.busy()) return;
  AppState& st = shell.state();
  const BackgroundOpening o = openBackgroundPanel(st, mode);
  if (!o.opens) return;
  TForm1& m = shell.mainWindow();
  m.GBbackground->setTitle(qs(o.caption));
  panel.setMode(mode);
  if (mode != kOpAddSubtract) {
    // The guess becomes the colour picker's current colour; the panel takes it from there.
    if (o.guessTarget)
      colourSource().setPaintColour(searchbgcolour(shell.imageWindow().pictureBitmap(), rng));
    panel.setTarget(colourSource().paintColour());
  }
  m.showPanel(m.GBbackground);
  panel.BnGoSetBG->setFocus();
}

void goBackground(Shell& shell, BackgroundPanel& panel) {
  AppState& st = shell.state();
  if (shell.busy() || markedCount(st) < 1) return;
  const BackgroundParams p = panel.params(st.lastOperationKind);
  TForm4& result = shell.resultWindow();
  CorrectionReport report;
  bool done = shell.runCommand([&] {
    // A factor text that is not a number, or a target too dark to balance, stops the run
    // before any window or file changes.
    factorFromText(p.factorText, st.decimalComma);
    if (p.mode == kOpWhiteBalance) whiteBalanceFor(p.target);
    result.show();
    report = BnGObgClick(p, st, shell.port());
  });
  if (!done || !report.ran) return;
  result.Edit1->setEnabled(true);
  result.Showcomposition1->setEnabled(false);
  resultInFront(result);
}

BackgroundPanel* registerCorrectionCommands(CommandRegistry& r, Shell& shell, Random& rng) {
  TForm1& m = shell.mainWindow();
  auto* panel = new BackgroundPanel(m.GBbackground);
  m.backgroundLayout()->addWidget(panel);
  QObject::connect(panel, &BackgroundPanel::goRequested, panel,
                   [&shell, panel] { goBackground(shell, *panel); });
  QObject::connect(panel, &BackgroundPanel::backRequested, &m, &TForm1::BnBack1Click);
  // PnBgColorClick: the colour dialog with its colour group in front; when it closes in mode 5
  // or 10, the matching opener runs again and copies the new colour (no new guess).
  QObject::connect(panel, &BackgroundPanel::colourWanted, panel, [&shell, panel, &rng] {
    AppState& st = shell.state();
    colourSource().requestColour(st.lastOperationKind, [&shell, panel, &rng] {
      const uint8_t mode = shell.state().lastOperationKind;
      if (mode == kOpSetBackground || mode == kOpWhiteBalance)
        openBackground(shell, *panel, rng, mode);
    });
  });

  // "Averagemarked1Click"
  r.add({"Averagemarked1", [&shell] { averageMarked(shell); }, nullptr});
  // "Insertintermediateimages1Click"
  r.add({"Insertintermediateimages1",
         [&shell] {
           AppState& st = shell.state();
           if (shell.busy() || markedCount(st) < 2) return;
           shell.runCommand([&] { Insertintermediateimages1Click({}, st, shell.port()); });
         },
         nullptr});
  // "Autoadjustbrightness1Click": the mean is shown in the result window as it is made.
  r.add({"Autoadjustbrightness1",
         [&shell, &rng] {
           AppState& st = shell.state();
           if (shell.busy() || markedCount(st) < 1) return;
           shell.runCommand([&] { Autoadjustbrightness1Click({}, st, shell.port(), rng); });
         },
         nullptr});
  // "Setwhitebalance1Click", "Addsubtract1stimage1Click", "Setbackground1Click"
  auto opener = [&shell, panel, &rng](uint8_t mode) {
    return [&shell, panel, &rng, mode] { openBackground(shell, *panel, rng, mode); };
  };
  r.add({"Setwhitebalance1", opener(kOpWhiteBalance), nullptr});
  r.add({"Addsubtract1stimage1", opener(kOpAddSubtract), nullptr});
  r.add({"Setbackground1", opener(kOpSetBackground), nullptr});
  // "Divideby1stimage1Click": the last written file is shown in the image window.
  r.add({"Divideby1stimage1",
         [&shell] {
           AppState& st = shell.state();
           if (shell.busy() || markedCount(st) < 1) return;
           shell.runCommand([&] { Divideby1stimage1Click({}, st, shell.port()); });
         },
         nullptr});
  return panel;
}

}  // namespace tavelon
