// The stacking panel and commands joined to the main window and the result window.
#include "stacking/ui/stacking_commands.h"

#include "app/resultview.h"
#include "app/ui/image_window_link.h"
#include "app/ui/main_window.h"
#include "app/ui/result_io.h"
#include "app/ui/result_window.h"
#include "stacking/stackrun.h"
#include "stacking/ui/stacking_panel.h"

namespace tavelon {

namespace {

// The windows and menus as a finished run leaves them: the flip view on the result, the File
// menu's saving and printing, the first list line selected.
void afterStackRun(Shell& shell) {
  AppState& st = shell.state();
  TForm1& m = shell.mainWindow();
  TForm4& result = shell.resultWindow();
  m.refreshList();
  if (!st.stackResultPresent) return;  // stopped before the first frame: nothing to show
  result.Showcomposition1->setText(kFlipResult);
  result.Showcomposition1->setEnabled(true);
  for (const char* n : {"SaveResult1", "Print1", "Save3Dmap1"}) m.action(n)->setEnabled(true);
  if (m.ListBox1->count() > 0) m.ListBox1->setCurrentRow(0);
  result.enable3DView();
}

}  // namespace

void goStack(Shell& shell, StackingPanel& panel) {
  AppState& st = shell.state();
  if (shell.busy() || st.list.marked <= 1) return;
  bool done = shell.runCommand([&] {
    paramsFromFields(panel.fields());  // a text that is not a number stops before the windows
    stretch_res_image(shell.resultWindow(), shell.imageWindow(), st.zoom);
    panel.runWithFields([&](StackFields& f) { BnGoStackClick(st, shell.port(), f); });
  });
  if (done) afterStackRun(shell);
}

StackingPanel* registerStackingCommands(CommandRegistry& r, Shell& shell) {
  TForm1& m = shell.mainWindow();
  auto* panel = new StackingPanel(shell.state(), m.GBSharp);
  m.sharpLayout()->addWidget(panel);
  QObject::connect(panel, &StackingPanel::goRequested, panel,
                   [&shell, panel] { goStack(shell, *panel); });
  QObject::connect(panel, &StackingPanel::backRequested, &m, &TForm1::BnBack1Click);
  QObject::connect(panel, &StackingPanel::conversionError, panel,
                   [&shell](const QString& message) { shell.port().showError(message.toStdString()); });
  panel->setSlideShowRunning([&m] { return m.Timer1->isActive(); });

  // "Setstackingparameters1Click": the panel in front at left 406, "Go" enabled with two marked.
  r.add({"Setstackingparameters1",
         [&m, panel] {
           m.showPanel(m.GBSharp);
           panel->prepareForParameters();
         },
         nullptr});
  // "Selectsharpareas1Click": the panel in front and its "Go".
  r.add({"Selectsharpareas1",
         [&m, panel] {
           m.showPanel(m.GBSharp);
           panel->BnGoStackClick();
         },
         nullptr});
  return panel;
}

}  // namespace tavelon
