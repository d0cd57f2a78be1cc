// "Stack multiple subfolders" joined to the main window, the stacking panel and the result
// window.
#include "stacking/ui/stack_folders_commands.h"

#include "app/listcommands.h"
#include "app/ui/image_window_link.h"
#include "app/ui/main_window.h"
#include "app/ui/result_io.h"
#include "app/ui/result_window.h"
#include "stacking/stackfolders.h"
#include "stacking/ui/stack_folders_dialog.h"
#include "stacking/ui/stacking_panel.h"

namespace tavelon {

void goStackFolders(Shell& shell, TFormStackFolders& dialog, StackingPanel& panel) {
  AppState& st = shell.state();
  if (shell.busy()) return;
  bool any = false;
  for (int i = 0; i < dialog.list().count(); ++i) any |= dialog.list().isMarked(i);
  if (!any) return;
  TForm1& m = shell.mainWindow();
  const std::string target = st.list.folder;
  std::vector<FolderOutcome> outcomes;
  const bool done = shell.runCommand([&] {
    StackFoldersOptions o;
    // The common end of adding images, without its error box: a frame that cannot be read
    // ends that subfolder's run, which is reported at the end, and the batch goes on.
    o.afterLoading = [&m](AppState& s, UserPort&) {
      SilentPort quiet;
      const QSize win =
          m.windowLinks() ? m.windowLinks()->imageWindowClientSize() : QSize(1024, 768);
      afterloading(s, quiet, win.width(), win.height());
      m.refreshList();
    };
    o.beforeRun = [&shell](AppState& s) {
      stretch_res_image(shell.resultWindow(), shell.imageWindow(), s.zoom);
    };
    o.folderDone = [&m](const FolderOutcome&) { m.refreshList(); };
    panel.runWithFields([&](StackFields& f) {
      outcomes = StackSubFoldersGoClick(st, shell.port(), dialog.list(), f, o);
    });
  });
  if (!done) return;  // a field that is not a number: reported, nothing ran
  const std::string failed = failureReport(outcomes);
  if (!failed.empty()) shell.port().inform("These subfolders could not be stacked:\n" + failed);
  dialog.close();
  m.Clearlist1Click();
  m.setOpenDialogFolder(target);
  m.SelectPictures1Click();
}

TFormStackFolders* registerStackFoldersCommands(CommandRegistry& r, Shell& shell,
                                                StackingPanel& panel) {
  TForm1& m = shell.mainWindow();
  auto* dialog = new TFormStackFolders(shell.state(), &m);
  QObject::connect(dialog, &TFormStackFolders::goRequested, dialog,
                   [&shell, dialog, &panel] { goStackFolders(shell, *dialog, panel); });
  QObject::connect(dialog, &TFormStackFolders::stackingParamsRequested, dialog, [&m] {
    if (QAction* a = m.action("Setstackingparameters1")) a->trigger();
  });
  // "Selectsubfolderstobestacked1Click": the dialog, which scans the list folder as it shows.
  r.add({"Selectsubfolderstobestacked1",
         [dialog] {
           if (dialog->isVisible())
             dialog->FormShow();
           else
             dialog->show();
           dialog->raise();
         },
         nullptr});
  return dialog;
}

}  // namespace tavelon
