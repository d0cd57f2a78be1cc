// Program entry of the Qt program.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("T A V E L O N");
  QMainWindow w;
  w.setWindowTitle("T A V E L O N");
  w.show();
  return app.exec();
}
