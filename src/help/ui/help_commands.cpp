// The Help menu's commands and the update notice after the first showing of the main window.
#include "help/ui/help_commands.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <utility>

#include "app/settings.h"
#include "base/error.h"
#include "app/ui/main_window.h"
#include "help/ui/help_window.h"

namespace tavelon {

void openInBrowser(const std::string& target) {
  const QString t = QString::fromStdString(target);
  // The command runs through runCommand, whose error box says why nothing opened.
  if (!QDesktopServices::openUrl(t.startsWith('/') ? QUrl::fromLocalFile(t) : QUrl(t)))
    throw Error(target + " could not be opened: no web browser is set up on this system");
}

namespace {

// Runs once, a moment after the main window was first shown, so that a slow or silent server
// never holds the start of the program.
class FirstShow : public QObject {
 public:
  FirstShow(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::Show && then_) {
      obj->removeEventFilter(this);
      QTimer::singleShot(300, this, std::exchange(then_, nullptr));
    }
    return false;
  }

 private:
  std::function<void()> then_;
};

}  // namespace

TForm2* registerHelpCommands(CommandRegistry& r, Shell& shell, help::Services given) {
  TForm1& main = shell.mainWindow();
  help::Services real = help::networkServices(openInBrowser);
  auto net = std::make_shared<help::Services>(std::move(given));
  if (!net->reachable) net->reachable = real.reachable;
  if (!net->fetch) net->fetch = real.fetch;
  if (!net->open) net->open = real.open;
  const std::string ini = main.iniPath();
  auto site = [ini] { return siteAddress(ini); };

  auto* form2 = new TForm2(&main);
  form2->onActivate = [&main](QWidget* w) { main.formtotop(w); };
  shell.addToolWindow(form2);

  // "Manual1Click"
  r.add({"Manual1",
         [form2] {
           form2->show();
           form2->raise();
         },
         nullptr});
  // "HilfeaufDEUTSCH1Click": the page of the window activated last.
  r.add({"HilfeaufDEUTSCH1",
         [&shell, net, site] {
           shell.runCommand([&] {
             const AppState& st = shell.state();
             help::shortReference(site(), st.helpBase, st.helpPage, *net, shell.port());
           });
         },
         nullptr});
  // "ShowTAVELONhomepage1Click"
  r.add({"ShowTAVELONhomepage1",
         [&shell, net, site] {
           shell.runCommand([&] { help::homePage(site(), *net, shell.port()); });
         },
         [site] { return !site().empty(); }});
  // "Info1Click"
  r.add({"Info1", [&shell] { shell.port().inform(help::infoText()); }, nullptr});

  // F1 belongs to the main window's menu, but every window of the program answers it.
  if (QAction* f1 = main.action("HilfeaufDEUTSCH1"))
    f1->setShortcutContext(Qt::ApplicationShortcut);

  new FirstShow(&main, [&shell, net, site] {
    const std::string s = site();
    if (!s.empty()) help::updateNotice(s, *net, shell.port());
  });
  return form2;
}

}  // namespace tavelon
