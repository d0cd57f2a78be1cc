// Program entry of the Qt program: the application titled "T A V E L O N", the shared state,
// the user port and the windows with the command-line files. The windows are created in the
// program's order: the main window, then (of help, image window, result window, enhancement,
// TForm6, rename, TForm9 to TForm12, progress, TForm14, TForm15, merge, TForm18, subfolder
// stacking, relief, TForm19, TForm16 and the 3D window) those that exist.
#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include "app/appstate.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_userport.h"
#include "program/window_links_impl.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("T A V E L O N");

  std::vector<std::string> args;
  QStringList a = QCoreApplication::arguments();
  for (qsizetype i = 1; i < a.size(); ++i) args.push_back(QFile::encodeName(a[i]).toStdString());

  auto state = std::make_unique<tavelon::AppState>();
  tavelon::QtUserPort port;
  tavelon::ProgramWindows windows(*state, port, args);
  windows.show();

  // TAVELON_SCREENSHOT=FILE.png: saves a picture of the main window after a second and ends
  // (for the documentation; no question is asked on this way out). With
  // TAVELON_SCREENSHOT_STACK=1 it first runs "Stack with current parameters" and saves the
  // whole screen once the run is done.
  QString shot = qEnvironmentVariable("TAVELON_SCREENSHOT");
  if (!shot.isEmpty()) {
    tavelon::TForm1* w = &windows.main();
    if (qEnvironmentVariableIsSet("TAVELON_SCREENSHOT_STACK")) {
      QTimer::singleShot(1000, w, [w, &windows, shot] {
        w->Stack1Click();
        windows.command("Selectsharpareas1");
        QTimer::singleShot(1000, w, [shot] {
          QScreen* s = QGuiApplication::primaryScreen();
          if (s) s->grabWindow(0).save(shot);
          QCoreApplication::exit(0);
        });
      });
    } else {
      QTimer::singleShot(1000, w, [w, shot] {
        w->grab().save(shot);
        QCoreApplication::exit(0);
      });
    }
  }
  return app.exec();
}
