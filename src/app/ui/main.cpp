// Program entry of the Qt program: the application titled "T A V E L O N", the shared state,
// the user port and the main window with the command-line files. The further windows are
// created after the main window, in this order: help, image window, result window,
// enhancement, TForm6, rename (made by the main window), TForm9 to TForm12, progress, TForm14,
// TForm15, merge, TForm18, subfolder stacking, relief, TForm19, TForm16, the 3D window.
#include <QApplication>
#include <QFile>
#include <QTimer>

#include "app/appstate.h"
#include "app/ui/main_window.h"
#include "app/ui/qt_userport.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("T A V E L O N");

  std::vector<std::string> args;
  QStringList a = QCoreApplication::arguments();
  for (qsizetype i = 1; i < a.size(); ++i) args.push_back(QFile::encodeName(a[i]).toStdString());

  auto state = std::make_unique<tavelon::AppState>();
  tavelon::QtUserPort port;
  tavelon::TForm1 w(*state, port, args);
  port.setParent(&w);
  port.setListChanged([&w] { w.refreshList(); });
  w.show();
  // TAVELON_SCREENSHOT=FILE.png: saves a picture of the main window after a second and ends
  // (for the documentation; no question is asked on this way out).
  QString shot = qEnvironmentVariable("TAVELON_SCREENSHOT");
  if (!shot.isEmpty())
    QTimer::singleShot(1000, &w, [&w, shot] {
      w.grab().save(shot);
      QCoreApplication::exit(0);
    });
  return app.exec();
}
