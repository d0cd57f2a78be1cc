// The multi-image outputs' menu commands, dialogs and options.
#include "depth3d/ui/multi_output_commands.h"

#include <QAction>

#include "app/listcommands.h"
#include "app/ui/image_window_link.h"
#include "app/ui/main_window.h"
#include "depth3d/gifanim.h"
#include "depth3d/mpo.h"
#include "depth3d/ui/multi_output_dialogs.h"

namespace tavelon {

namespace {

// Joins the GIF, slide-show and MPO dialogs to the menu commands. registerMultiOutputCommands
// creates the dialogs, connects their signals and fills the registry. The "Go" functions read a
// dialog's fields, do the work inside Shell::runCommand and then close the dialog. The slide show
// runs on the main window's Timer1, whose interval the GIF and slide-show dialogs also set, while
// its direction is shared through slideBackwards in AppState.
QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

void bringUp(QWidget* w) {
  w->show();
  w->raise();
}

}  // namespace

AnaglyphMode anaglyphMode(const TForm1& main) {
  auto checked = [&main](const char* name) {
    QAction* a = main.action(name);
    return a && a->isChecked();
  };
  // StereoPhotoMaker has no flag of its own here; anaglyphFromMenu can tell it only by the other
  // three being false. A missing menu item also counts as false.
  return anaglyphFromMenu(checked("fullcolour"), checked("Halfcolour"), checked("Dubois"));
}

void gifGo(Shell& shell, TForm14& dialog) {
  // While another command runs the click does nothing, and the dialog stays open with its fields.
  if (shell.busy()) return;
  AppState& st = shell.state();
  // The fields are copied before the run, so the command works on fixed values.
  const GifParams params = dialog.params();
  const std::string name = dialog.EdGifname->text().toStdString();
  std::string path;
  bool done = shell.runCommand([&] { path = generateAnimatedGif(st, shell.port(), name, params); });
  dialog.close();
  // path stays empty unless generateAnimatedGif returns one, so a run that ends without a file
  // leaves the image window as it was. The dialog has been closed by then either way.
  if (done && !path.empty()) shell.imageWindow().ShowGIF(path);
}

void mpoGo(Shell& shell, TForm18& dialog) {
  if (shell.busy()) return;
  // ready and the file names date from the dialog's last FormShow, not from this click.
  if (dialog.dialog().ready) {
    const std::string text = dialog.EdMPOname->text().toStdString();
    shell.runCommand([&] { mpoDialogGo(shell.state(), shell.port(), dialog.dialog(), text); });
  }
  dialog.close();
}

void Slideshow1Click(Shell& shell, TForm10& slide) {
  QTimer* timer = shell.mainWindow().Timer1;
  SlideToggle t;
  const std::string interval = slide.EdInterval->text().toStdString();
  if (!shell.runCommand(
          [&] { t = toggleSlideShow(shell.state(), shell.port(), timer->isActive(), interval); }))
    return;
  // A refused toggle leaves the timer's interval and state untouched.
  if (!t.allowed) return;
  // The interval is set before start(), so the first tick already uses the dialog's value.
  timer->setInterval(t.interval);
  if (t.running) {
    timer->start();
  } else {
    timer->stop();
    if (WindowLinks* links = shell.mainWindow().windowLinks()) links->stopSlideShowDisplay();
  }
}

void registerMultiOutputCommands(CommandRegistry& r, Shell& shell) {
  TForm1& m = shell.mainWindow();
  AppState& st = shell.state();
  auto* gif = new TForm14(st, &m);
  auto* slide = new TForm10(&m);
  auto* mpo = new TForm18(st, &m);
  shell.addToolWindow(gif);
  shell.addToolWindow(slide);
  gif->activated = [&m, gif] { m.formtotop(gif); };
  slide->activated = [&m, slide] { m.formtotop(slide); };
  // Both dialogs set the timer's interval: the slide show takes the GIF's frame time too.
  auto interval = [&m](int ms) { m.Timer1->setInterval(ms); };
  QObject::connect(gif, &TForm14::intervalChanged, &m, interval);
  QObject::connect(slide, &TForm10::intervalChanged, &m, interval);
  QObject::connect(slide, &TForm10::backwardsChanged, &m,
                   [&st](bool backwards) { st.slideBackwards = backwards; });
  // toggled reports changes only, so the button's initial state has to be copied once by hand.
  st.slideBackwards = slide->RBSlideBack->isChecked();
  QObject::connect(gif, &TForm14::goRequested, gif, [&shell, gif] { gifGo(shell, *gif); });
  QObject::connect(mpo, &TForm18::goRequested, mpo, [&shell, mpo] { mpoGo(shell, *mpo); });

  // "Fusemarkedimages12tompofile1Click"
  if (QAction* a = m.action("Fusemarkedimages12tompofile1"))
    a->setToolTip("(from 1st two [X] marked jpgs the list) ");
  r.add({"Fusemarkedimages12tompofile1", [mpo] { bringUp(mpo); }, nullptr});
  // "Generateanimatedgif1Click"
  r.add({"Generateanimatedgif1",
         [&shell, gif] {
           // The marks are counted at the click, so the dialog opens only when there are two
           // images to animate.
           if (shell.state().list.marked < 2)
             shell.port().inform("No marked images (at least 2)...");
           else
             bringUp(gif);
         },
         nullptr});
  // "Slideshow1Click", "Slideshowfeatures1Click"
  r.add({"Slideshow1", [&shell, slide] { Slideshow1Click(shell, *slide); }, nullptr});
  r.add({"Slideshowfeatures1", [slide] { bringUp(slide); }, nullptr});
  // Space in the image window starts and stops it too.
  shell.imageWindow().setSlideShowCommand([&shell, slide] { Slideshow1Click(shell, *slide); });
  // The anaglyph option: the parent's caption shows the chosen mix.
  for (AnaglyphMode mode : {AnaglyphMode::FullColour, AnaglyphMode::HalfColour,
                            AnaglyphMode::Dubois, AnaglyphMode::StereoPhotoMaker})
    r.add({anaglyphItem(mode).name,
           [&m, mode] { m.setCaption("Anaglyphmode", qs(anaglyphMenuCaption(mode))); }, nullptr});
  // "Add image(s)" splits an MPO file into its two pictures beside it.
  setMpoSplitter(splitMpoForList);
}

}  // namespace tavelon
