// The main window's side-by-side commands, handed to the image window's annotation controller.
#include "editing/ui/sbs_commands.h"

#include "editing/ui/annotate_tools.h"
#include "editing/ui/image_window.h"

namespace tavelon {

void registerSideBySideCommands(CommandRegistry& r, Shell& shell) {
  auto* image = dynamic_cast<TForm3*>(&shell.imageWindow());
  AnnotateTools* tools = image ? image->findChild<AnnotateTools*>("AnnotateTools") : nullptr;
  if (!tools) return;  // without the image window's controller the items stay disabled
  for (QWidget* w : {static_cast<QWidget*>(tools->Form11), static_cast<QWidget*>(tools->Form12),
                     static_cast<QWidget*>(tools->Form15)})
    if (w) shell.addToolWindow(w);
  AppState& st = shell.state();
  auto marked = [&st](int minimum) {
    return [&st, minimum] { return st.list.marked >= minimum; };
  };
  // "Mountimagessidebyside1Click"
  r.add({"Mountimagessidebyside1",
         [&shell, tools] {
           if (shell.busy()) return;
           shell.runCommand([tools] { tools->Mount2markedimagessidebyside1Click(); });
         },
         marked(2)});
  // "SplitallmarkedSBSimages1Click"
  r.add({"SplitallmarkedSBSimages1",
         [&shell, tools] {
           if (shell.busy()) return;
           shell.runCommand([tools] { tools->SplitallmarkedLRimages1Click(); });
         },
         marked(1)});
}

}  // namespace tavelon
