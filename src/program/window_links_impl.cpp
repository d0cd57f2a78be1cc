// The windows of the program connected to each other: the links the main window calls, the
// creation order, the subsystems' registrations and the one runner of every command.
#include "program/window_links_impl.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "base/error.h"
#include "app/resultview.h"
#include "app/ui/main_window.h"
#include "app/ui/progress_window.h"
#include "app/ui/qt_userport.h"
#include "app/ui/result_io.h"
#include "app/ui/result_window.h"
#include "editing/ui/annotate_tools.h"
#include "editing/ui/image_tools.h"
#include "editing/ui/image_window.h"
#include "program/registrations.h"
#include "stacking/ui/stacking_panel.h"

namespace tavelon {

// From app/listcommands.h, whose Selection would meet the image window's own.
void listcaption(ImageList& list);

// ---------------------------------------------------------------- links

void WindowLinksImpl::showImage1() {
  image_.showImage1();
}

void WindowLinksImpl::ShowGIF(const QString& path) {
  image_.ShowGIF(path.toStdString());
}

void WindowLinksImpl::showImage(const Bitmap& bitmap, const QString& caption) {
  image_.setPicture(bitmap);
  if (!caption.isEmpty()) image_.setWindowTitle(caption);
  image_.show();
}

// An empty label or an empty bitmap takes the first branch, which hands the bitmap over with its
// pixel format untouched; only a labelled picture makes the trip through QImage.
void WindowLinksImpl::showLabelled(const Bitmap& bitmap, const QString& label) {
  if (label.isEmpty() || bitmap.empty()) {
    image_.setPicture(bitmap);
  } else {
    QImage img = toQImage(bitmap).convertToFormat(QImage::Format_RGB32);
    {
      // The inner block destroys the painter, and so ends the painting, before img is read back
      // below.
      QPainter p(&img);
      p.setFont(QFont("Arial", 14));
      p.setPen(Qt::black);
      p.drawText(QRect(5, 5, img.width(), img.height()), Qt::AlignLeft | Qt::AlignTop, label);
    }
    image_.setPicture(fromQImage(img));
  }
  image_.show();
}

// The size is that of the frame, so title bar and borders count in it.
QSize WindowLinksImpl::imageWindowClientSize() const {
  return image_.frameGeometry().size();
}

void WindowLinksImpl::setImageCaption(const QString& caption) {
  image_.setWindowTitle(caption);
}

void WindowLinksImpl::redrawImageAtZoom() {
  image_.malgrossklein(st_.zoom);
}

void WindowLinksImpl::keepViewCentre() {
  image_.keepmidpoint();
}

void WindowLinksImpl::setZoomCommandCaption(const QString& caption) {
  image_.Fitscreen1->setText(caption);
}

void WindowLinksImpl::showImagePicture() {
  image_.Image1->show();
}

void WindowLinksImpl::eraseBrushCircle() {
  image_.kreisweg();
}

bool WindowLinksImpl::cloneToResultTool() const {
  return image_.cloneToResultTool();
}

QPoint WindowLinksImpl::imageScroll() const {
  return QPoint(image_.scrollH(), image_.scrollV());
}

void WindowLinksImpl::showResult(const Bitmap& bitmap, const QString& caption) {
  if (!result_.isVisible()) result_.show();
  result_.showPicture(bitmap);
  if (!caption.isEmpty()) result_.setWindowTitle(caption);
}

QPoint WindowLinksImpl::resultScroll() const {
  return QPoint(result_.scrollH(), result_.scrollV());
}

void WindowLinksImpl::synopsisOff() {
  // The handler is called only while the windows are synchronised, so a call with the flag clear
  // changes nothing.
  if (st_.synchronise) result_.Synchrwimagewindow1Click();
}

void WindowLinksImpl::setWindowColour(const QColor& colour) {
  // The windows, their scroll areas and the widgets inside them set the colour each.
  for (QMainWindow* w : {static_cast<QMainWindow*>(&image_), static_cast<QMainWindow*>(&result_)}) {
    // Gathers the window, each scroll area with its viewport, and the content widget with its
    // descendants. A nested scroll area can come up twice, which merely sets the same colour
    // again.
    std::vector<QWidget*> targets{w};
    for (QScrollArea* s : w->findChildren<QScrollArea*>()) {
      targets.push_back(s);
      targets.push_back(s->viewport());
      if (s->widget()) {
        targets.push_back(s->widget());
        for (QWidget* c : s->widget()->findChildren<QWidget*>()) targets.push_back(c);
      }
    }
    for (QWidget* t : targets) {
      // Only the Window role changes; working on a copy of the widget's palette keeps its other
      // colours.
      QPalette p = t->palette();
      p.setColor(QPalette::Window, colour);
      t->setPalette(p);
    }
  }
}

// The sender stays open, and a null sender hides them all. tools_ holds plain pointers without
// ownership, so a registered window has to live as long as this can be called.
void WindowLinksImpl::hideToolWindows(QWidget* sender) {
  if (sender != &progress_) progress_.hide();
  for (QWidget* w : tools_)
    if (w != sender) w->hide();
}

void WindowLinksImpl::progressStart() {
  progress_.start();
}

void WindowLinksImpl::progressReady() {
  progress_.Ready();
}

// ---------------------------------------------------------------- the windows

namespace {

// Action names whose shortcuts eventFilter answers with Stack1Click first. A name left out of this
// list gets no such call when its key is pressed.
const char* const kStackMenuCommands[] = {
    "Selectsharpareas1",     "Setstackingparameters1",    "Selecttargetcolours1",
    "Averagemarked1",        "Insertintermediateimages1", "Autoadjustxypositions1",
    "Autoadjustbrightness1", "Setwhitebalance1",          "Addsubtract1stimage1",
    "Setbackground1",        "Divideby1stimage1"};

}  // namespace

ProgramWindows::ProgramWindows(AppState& st, QtUserPort& port, const std::vector<std::string>& args)
    : st_(st), port_(port) {
  // The creation order of the program: the main window (which makes the rename dialog), the
  // image window, the result window (it takes the main window's colour and the image window's
  // zoom), the progress window.
  main_ = std::make_unique<TForm1>(st_, port_, args);
  image_ = std::make_unique<TForm3>(st_);
  result_ = std::make_unique<TForm4>(st_);
  progress_ = std::make_unique<TForm7>(st_);
  // The links keep references to the three windows, so these must exist first.
  links_ = std::make_unique<WindowLinksImpl>(st_, *image_, *result_, *progress_);
  runner_ = std::make_unique<CommandRunner>(port_, *progress_, [this] { main_->refreshList(); });
  // Must precede the registration below: subsystems receive this object as their Shell, whose
  // addToolWindow and runCommand already need links_ and runner_.
  connectWindows();

  // What each subsystem brings; the File menu's saving and printing wait for a result.
  panel_ = registerSubsystems(commands_, *this).stackingPanel;
  // Comes after the registration, which fills commands_.
  main_->useCommands(commands_);
  for (const char* n : {"SaveResult1", "Print1", "Save3Dmap1"}) main_->action(n)->setEnabled(false);

  std::string first = startWithFiles(st_, port_, *image_, result_.get());
  if (!first.empty()) {
    main_->ListBox1->setCurrentRow(0);
    main_->setWindowTitle(QString::fromStdString(kImageCaptionPrefix + first));
    // The caption names what a click would do next: at zoom 100 it offers fitting, at 50 it offers
    // 100%.
    image_->Fitscreen1->setText(st_.zoom != 100 ? "[Set to 100%]" : "[Fit to screen]");
  }
}

ProgramWindows::~ProgramWindows() {
  // The filter goes first because it reads main_. Members are then destroyed in reverse order, so
  // main_ outlives links_ and progress_, and port_ outlives them all; clearing their pointers
  // keeps them from reaching destroyed objects.
  qApp->removeEventFilter(this);
  main_->setWindowLinks(nullptr);
  port_.setLinks(nullptr);
  port_.setProgress(nullptr);
}

UserPort& ProgramWindows::port() {
  return port_;
}

ImageWindowLink& ProgramWindows::imageWindow() {
  return *image_;
}

void ProgramWindows::command(const std::string& id) {
  // An unknown id or an entry without a handler does nothing. The enabled state of the menu item
  // is not looked at here.
  if (const MenuCommand* c = commands_.find(id); c && c->handler) c->handler();
}

void ProgramWindows::connectWindows() {
  // The lambdas below capture the window that main_ owns, not a local object, so they stay valid
  // after this method returns for as long as main_ lives.
  TForm1& m = *main_;
  m.setWindowLinks(links_.get());
  port_.setParent(&m);
  port_.setLinks(links_.get());
  port_.setProgress(progress_.get());
  port_.setListChanged([&m] { m.refreshList(); });

  image_->setResultWindow(result_.get());
  result_->setImageWindow(image_.get());
  auto mainHeight = [&m] { return m.frameGeometry().height(); };
  image_->mainWindowHeight = mainHeight;
  result_->mainWindowHeight = mainHeight;
  image_->selectedIndex = [&m] { return m.ListBox1->currentRow(); };
  // Setting the row from code is no click, so the click handler is called by hand.
  image_->selectEntry = [&m](int i) {
    m.ListBox1->setCurrentRow(i);
    m.ListBox1Click();
  };
  image_->stopSlideShow = [&m] { m.Timer1->stop(); };
  ImageTools* tools = attachImageTools(st_, port_, *image_, result_.get());
  // Undoes the disabling of SaveResult1 done in the constructor.
  tools->enableSaveResult = [&m] { m.action("SaveResult1")->setEnabled(true); };
  // Read at each call, so it follows the current width: 200 gives 212.
  tools->cleanDialogLeft = [&m] { return m.GBFiles->width() + 12; };
  AnnotateTools* annotate = attachAnnotateTools(st_, port_, *image_, result_.get(), *tools);
  // Goes through links_, so tool windows registered later are hidden too.
  annotate->hideToolWindows = [this](QWidget* w) { links_->hideToolWindows(w); };
  result_->switchTimer2 = [&m](bool on) {
    if (on)
      m.Timer2->start();
    else
      m.Timer2->stop();
  };
  // The captions are renewed before the refresh so that the list shows the new ones.
  progress_->updateListCaption = [this, &m] {
    listcaption(st_.list);
    m.refreshList();
  };
  // The program ends with its main window (the image and result windows refuse to close).
  connect(&m, &TForm1::programEnds, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);

  // Installed on the application because key events go to the focused child widget, not to the
  // main window itself.
  qApp->installEventFilter(this);
}

void ProgramWindows::show() {
  main_->show();
  image_->show();
  result_->show();
  // Raised last, since the windows shown after it could cover it.
  main_->raise();
  main_->activateWindow();
}

bool ProgramWindows::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() == QEvent::Close && obj == main_.get() && busy()) {
    // The close is swallowed and only asks the run to stop; the window stays open and has to be
    // closed again afterwards.
    st_.stop = true;
    e->ignore();
    return true;
  }
  // Qt sends this event before it matches shortcuts, so Stack1Click can still enable or disable
  // the action in time. The event is not consumed, and the shortcut then takes its normal way.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* w = qobject_cast<QWidget*>(obj);
    if (w && w->window() == main_.get()) {
      auto* k = static_cast<QKeyEvent*>(e);
      QKeySequence key(k->keyCombination());
      for (const char* n : kStackMenuCommands) {
        QAction* a = main_->action(n);
        if (a && !a->shortcut().isEmpty() && a->shortcut() == key) {
          main_->Stack1Click();
          break;
        }
      }
    }
  }
  return QObject::eventFilter(obj, e);
}

}  // namespace tavelon
