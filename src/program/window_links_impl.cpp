// The windows of the program connected to each other: the links the main window calls, the
// creation order, the stacking panel in GBSharp and the commands that span several windows.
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
#include "corrections/autoalign.h"
#include "editing/ui/annotate_tools.h"
#include "editing/ui/image_tools.h"
#include "editing/ui/image_window.h"
#include "stacking/stackrun.h"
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
  if (caption.isEmpty() || bitmap.empty()) {
    image_.setPicture(bitmap);
  } else {
    QImage img = toQImage(bitmap).convertToFormat(QImage::Format_RGB32);
    {
      QPainter p(&img);
      p.setFont(QFont("Arial", 14));
      p.setPen(Qt::black);
      p.drawText(QRect(5, 5, img.width(), img.height()), Qt::AlignLeft | Qt::AlignTop, caption);
    }
    image_.setPicture(fromQImage(img));
  }
  image_.show();
}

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
  return image_.view().mouseTool == kToolCloneToResult;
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
  if (st_.synchronise) result_.Synchrwimagewindow1Click();
}

void WindowLinksImpl::setWindowColour(const QColor& colour) {
  // The windows, their scroll areas and the widgets inside them set the colour each.
  for (QMainWindow* w : {static_cast<QMainWindow*>(&image_), static_cast<QMainWindow*>(&result_)}) {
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
      QPalette p = t->palette();
      p.setColor(QPalette::Window, colour);
      t->setPalette(p);
    }
  }
}

void WindowLinksImpl::hideToolWindows(QWidget* sender) {
  if (sender != &progress_) progress_.hide();
}

void WindowLinksImpl::progressStart() {
  progress_.start();
}

void WindowLinksImpl::progressReady() {
  progress_.Ready();
}

// ---------------------------------------------------------------- the windows

namespace {

// Marks an operation as running for its whole length.
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : busy_(busy) { busy_ = true; }
  ~BusyScope() { busy_ = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& busy_;
};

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
  links_ = std::make_unique<WindowLinksImpl>(st_, *image_, *result_, *progress_);
  connectWindows();
  connectCommands();

  std::string first = startWithFiles(st_, port_, *image_, result_.get());
  if (!first.empty()) {
    main_->ListBox1->setCurrentRow(0);
    main_->setWindowTitle(QString::fromStdString(kImageCaptionPrefix + first));
    image_->Fitscreen1->setText(st_.zoom != 100 ? "[Set to 100%]" : "[Fit to screen]");
  }
}

ProgramWindows::~ProgramWindows() {
  main_->setWindowLinks(nullptr);
  port_.setLinks(nullptr);
  port_.setProgress(nullptr);
}

void ProgramWindows::connectWindows() {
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
  image_->selectEntry = [&m](int i) {
    m.ListBox1->setCurrentRow(i);
    m.ListBox1Click();
  };
  image_->stopSlideShow = [&m] { m.Timer1->stop(); };
  ImageTools* tools = attachImageTools(st_, port_, *image_, result_.get());
  tools->enableSaveResult = [&m] { m.action("SaveResult1")->setEnabled(true); };
  tools->cleanDialogLeft = [&m] { return m.GBFiles->width() + 12; };
  AnnotateTools* annotate = attachAnnotateTools(st_, port_, *image_, result_.get(), *tools);
  annotate->hideToolWindows = [this](QWidget* w) { links_->hideToolWindows(w); };
  result_->switchTimer2 = [&m](bool on) {
    if (on)
      m.Timer2->start();
    else
      m.Timer2->stop();
  };
  progress_->updateListCaption = [this, &m] {
    listcaption(st_.list);
    m.refreshList();
  };

  panel_ = new StackingPanel(st_, m.GBSharp);
  m.sharpLayout()->addWidget(panel_);
  connect(panel_, &StackingPanel::goRequested, this, &ProgramWindows::BnGoStackClick);
  connect(panel_, &StackingPanel::backRequested, &m, &TForm1::BnBack1Click);
  connect(panel_, &StackingPanel::conversionError, this,
          [this](const QString& message) { port_.showError(message.toStdString()); });
  panel_->setSlideShowRunning([&m] { return m.Timer1->isActive(); });

  qApp->installEventFilter(this);
}

void ProgramWindows::connectCommands() {
  TForm1& m = *main_;
  m.connectCommand("SaveResult1", [this] { SaveResult1Click(st_, port_, *result_, main_.get()); });
  m.connectCommand("Save3Dmap1", [this] { Save3Dmap1Click(st_, port_, main_.get()); });
  m.connectCommand("Print1", [this] { Print1Click(*result_, main_.get()); });
  // Disabled until a run has a result.
  for (const char* n : {"SaveResult1", "Print1", "Save3Dmap1"}) m.action(n)->setEnabled(false);
  m.connectCommand("Setstackingparameters1", [this] { Setstackingparameters1Click(); });
  m.connectCommand("Selectsharpareas1", [this] { Selectsharpareas1Click(); });
  m.connectCommand("Autoadjustxypositions1", [this] { Autoadjustxypositions1Click(); });
}

void ProgramWindows::show() {
  main_->show();
  image_->show();
  result_->show();
  main_->raise();
  main_->activateWindow();
}

void ProgramWindows::Setstackingparameters1Click() {
  main_->showPanel(main_->GBSharp);
  panel_->prepareForParameters();
}

void ProgramWindows::Selectsharpareas1Click() {
  main_->showPanel(main_->GBSharp);
  panel_->BnGoStackClick();
}

void ProgramWindows::BnGoStackClick() {
  if (busy_ || st_.list.marked <= 1) return;
  BusyScope busy(busy_);
  bool done = false;
  try {
    paramsFromFields(panel_->fields());  // a text that is not a number stops before the windows
    stretch_res_image(*result_, *image_, st_.zoom);
    panel_->runWithFields([this](StackFields& f) { tavelon::BnGoStackClick(st_, port_, f); });
    done = true;
  } catch (const std::exception& e) {
    // The progress window would count on (and its watchdog end the program): close it first.
    if (progress_->isVisible()) progress_->Ready();
    main_->refreshList();
    port_.showError(e.what());
  }
  if (done) afterStackRun();
}

void ProgramWindows::afterStackRun() {
  TForm1& m = *main_;
  m.refreshList();
  if (!st_.stackResultPresent) return;  // stopped before the first frame: nothing to show
  result_->Showcomposition1->setText(kFlipResult);
  result_->Showcomposition1->setEnabled(true);
  for (const char* n : {"SaveResult1", "Print1", "Save3Dmap1"}) m.action(n)->setEnabled(true);
  if (m.ListBox1->count() > 0) m.ListBox1->setCurrentRow(0);
  result_->N3Dview1->setEnabled(true);
}

void ProgramWindows::Autoadjustxypositions1Click() {
  if (busy_) return;
  BusyScope busy(busy_);
  // The result window shows the frames at the image window's zoom, in front.
  result_->setZoom(st_.zoom);
  result_->show();
  result_->raise();
  try {
    tavelon::Autoadjustxypositions1Click(st_, port_);
  } catch (const std::exception& e) {
    if (progress_->isVisible()) progress_->Ready();
    main_->refreshList();
    port_.showError(e.what());
    return;
  }
  main_->refreshList();
}

bool ProgramWindows::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() == QEvent::Close && obj == main_.get() && busy_) {
    st_.stop = true;
    e->ignore();
    return true;
  }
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
