// The alignment's menu commands and options.
#include "corrections/ui/alignment_commands.h"

#include "app/ui/main_window.h"
#include "app/ui/result_window.h"
#include "corrections/autoalign.h"
#include "corrections/precisealign.h"

namespace tavelon {

namespace {
// Connects the alignment's menu entries to the application state and to the alignment run. The
// option handlers store a choice in the state and refresh the captions that show it. The command
// handler reads the method from that state when it is triggered, so a changed option takes effect
// at the next run.
QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
}  // namespace

void registerAlignmentOptions(CommandRegistry& r, AppState& st, TForm1& main) {
  auto resize = [&st, &main](bool on) {
    // The handler copies on but refers to st and main, which must outlive the registry's entries.
    return [&st, &main, on] {
      st.resizeDuringAlignment = on;
      main.setCaption("Resizeduringalignment1", qs(resizeOptionCaption(st)));
      // The alignment command's own caption is refreshed along with the resize option's.
      main.setCaption("Autoadjustxypositions1", qs(alignCommandCaption(st)));
    };
  };
  auto rotation = [&st, &main](bool on) {
    return [&st, &main, on] {
      st.rotationCheck = on;
      main.setCaption("CheckrotationwalignmentOff1", qs(rotationOptionCaption(st)));
    };
  };
  // The frame pass aligned with the other method: the scores are the old frames'.
  auto method = [&st, &main](AlignMethod m) {
    return [&st, &main, m] {
      // Compared before the assignment below, so choosing the current method again keeps the
      // scores.
      if (st.alignMethod != m) st.scored = false;
      st.alignMethod = m;
      main.setCaption("Alignmentmethod1", qs(alignMethodCaption(m)));
    };
  };
  r.add({"Yes1", resize(true), nullptr});
  r.add({"No1", resize(false), nullptr});
  r.add({"RotationOn", rotation(true), nullptr});
  r.add({"RotationOff", rotation(false), nullptr});
  r.add({"AlignClassic1", method(AlignMethod::Classic), nullptr});
  r.add({"AlignPrecise1", method(AlignMethod::Precise), nullptr});
}

void registerAlignmentCommands(CommandRegistry& r, Shell& shell) {
  registerAlignmentOptions(r, shell.state(), shell.mainWindow());
  // "Autoadjustxypositions1Click", by the chosen method
  r.add({"Autoadjustxypositions1",
         [&shell] {
           // A click during a running command is dropped before the result window is touched.
           if (shell.busy()) return;
           AppState& st = shell.state();
           TForm4& result = shell.resultWindow();
           result.setZoom(st.zoom);
           result.show();
           result.raise();
           shell.runCommand([&] { runAutoAlign(st, shell.port(), st.alignMethod); });
         },
         nullptr});
}

}  // namespace tavelon
