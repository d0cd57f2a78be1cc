// The animated GIF, slide-show and MPO dialogs.
#include "depth3d/ui/multi_output_dialogs.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace tavelon {

namespace {

// Builds three small tool dialogs whose controls hold the settings for the outputs made of several
// images. The dialogs do no output work: buttons and edits become signals such as goRequested and
// intervalChanged, and the caller reads the fields back through params(), dialog() or the public
// controls. TForm14 and TForm18 keep a reference to AppState, which must outlive them, and refresh
// from its list each time they are shown. TForm10 and TForm14 also call the activated callback
// when they become the active window.
QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

QRadioButton* radio(QWidget* parent, const char* name, const char* caption, bool checked) {
  auto* b = new QRadioButton(caption, parent);
  b->setObjectName(name);
  b->setChecked(checked);
  return b;
}

QLineEdit* field(QWidget* parent, const char* name, const char* text) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  return e;
}

}  // namespace

void placeTopCentre(QWidget* w) {
  if (QScreen* scr = QGuiApplication::primaryScreen()) {
    QRect r = scr->availableGeometry();
    // The available area may not start at x 0, so its origin is added. With an area 1920 wide from
    // x 0 and a frame 400 wide, the dialog goes to x (1920 - 400) / 2 = 760, y 4.
    w->move(r.x() + (r.width() - w->frameGeometry().width()) / 2, r.y() + 4);
  }
}

// ---------------------------------------------------------------- TForm14

TForm14::TForm14(const AppState& st, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), st_(st) {
  setObjectName("Form14");
  setWindowTitle("TAVELON  Animated GIF generator");
  auto* v = new QVBoxLayout(this);
  auto* count = new QHBoxLayout;
  Label1 = new QLabel("Generates a  GIF animation of  your marked", this);
  LBImgagecount = new QLabel("0", this);
  LBImgagecount->setObjectName("LBImgagecount");
  Label7 = new QLabel("images.", this);
  count->addWidget(Label1);
  count->addWidget(LBImgagecount);
  count->addWidget(Label7);
  count->addStretch();
  v->addLayout(count);
  auto* g = new QGridLayout;
  v->addLayout(g);
  g->addWidget(new QLabel("Edit file name:", this), 0, 0);
  EdGifname = field(this, "EdGifname", "animated.gif");
  g->addWidget(EdGifname, 0, 1, 1, 2);
  g->addWidget(new QLabel("Display time:", this), 1, 0);
  edInterval = field(this, "edInterval", "100");
  edInterval->setFixedWidth(60);
  g->addWidget(edInterval, 1, 1);
  g->addWidget(new QLabel("msec per frame", this), 1, 2);
  v->addWidget(new QLabel("From the end of the list:", this));
  RBSlideback = radio(this, "RBSlideback", "Go backwards", true);
  RB1st = radio(this, "RB1st", "Jump to 1st image", false);
  auto* group = new QButtonGroup(this);
  group->addButton(RBSlideback);
  group->addButton(RB1st);
  v->addWidget(RBSlideback);
  v->addWidget(RB1st);
  auto* b = new QHBoxLayout;
  BnAniGo = button(this, "BnAniGo", "Go");
  BnAniCancel = button(this, "BnAniCancel", "Cancel/Back");
  b->addWidget(BnAniGo);
  b->addWidget(BnAniCancel);
  v->addLayout(b);
  // "Go" is only passed on; the dialog stays open until the receiver closes it.
  connect(BnAniGo, &QPushButton::clicked, this, &TForm14::goRequested);
  connect(BnAniCancel, &QPushButton::clicked, this, &QWidget::close);
  // Runs at each keystroke, so typing 250 sends 2, 25 and 250 in turn. An empty or non-numeric
  // text sends nothing and the last interval stays in force. The initial "100" was set before this
  // connection and is not sent.
  connect(edInterval, &QLineEdit::textChanged, this, [this](const QString& t) {
    bool ok = false;
    int ms = t.trimmed().toInt(&ok);
    if (ok) emit intervalChanged(ms);
  });
  adjustSize();
}

// The interval goes out as unparsed text. The file name is not part of GifParams; it has to be
// read from EdGifname separately.
GifParams TForm14::params() const {
  GifParams p;
  p.intervalText = edInterval->text().toStdString();
  p.backwards = RBSlideback->isChecked();
  return p;
}

void TForm14::showimagecount() {
  LBImgagecount->setText(QString::number(st_.list.marked));
}

void TForm14::showEvent(QShowEvent* e) {
  // The marks can change while the dialog is hidden, so the count is read again on each show.
  showimagecount();
  placeTopCentre(this);
  QWidget::showEvent(e);
}

void TForm14::changeEvent(QEvent* e) {
  // ActivationChange comes on losing activation as well as on gaining it, hence the isActiveWindow
  // test. activated is empty until somebody assigns it, and calling an empty std::function throws.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && activated) activated();
  QWidget::changeEvent(e);
}

// ---------------------------------------------------------------- TForm10

TForm10::TForm10(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("Form10");
  setWindowTitle("Slide show");
  auto* v = new QVBoxLayout(this);
  auto* h = new QHBoxLayout;
  h->addWidget(new QLabel("Interval", this));
  EdInterval = field(this, "EdInterval", "125");
  EdInterval->setFixedWidth(60);
  h->addWidget(EdInterval);
  h->addWidget(new QLabel("msec per frame", this));
  v->addLayout(h);
  v->addWidget(new QLabel("From end of list ", this));
  RBslidecycle = radio(this, "RBslidecycle", "Jump to 1st image", false);
  RBSlideBack = radio(this, "RBSlideBack", "Go backwards", true);
  auto* group = new QButtonGroup(this);
  group->addButton(RBslidecycle);
  group->addButton(RBSlideBack);
  v->addWidget(RBslidecycle);
  v->addWidget(RBSlideBack);
  BnCloseSlide = button(this, "BnCloseSlide", "OK/Back");
  v->addWidget(BnCloseSlide);
  connect(BnCloseSlide, &QPushButton::clicked, this, &QWidget::close);
  connect(EdInterval, &QLineEdit::textChanged, this, &TForm10::EdIntervalChange);
  // Listening to this one button is enough: the group is exclusive, so choosing RBslidecycle
  // toggles RBSlideBack off and sends false.
  connect(RBSlideBack, &QRadioButton::toggled, this, &TForm10::backwardsChanged);
  adjustSize();
}

// Replaces a text out of range and then reports the number. If "0" is typed, slideIntervalText
// gives "100" and setText re-enters this method, which sends 100; back in the outer call the field
// also reads "100", so 100 is sent a second time.
void TForm10::EdIntervalChange() {
  std::string t = EdInterval->text().toStdString();
  std::string checked = slideIntervalText(t);
  if (checked != t) EdInterval->setText(qs(checked));  // runs this again with "100"
  bool ok = false;
  int ms = qs(checked).trimmed().toInt(&ok);
  // The field is read again because setText may have changed it; a value is sent only if it is
  // what the field now shows.
  if (ok && checked == EdInterval->text().toStdString()) emit intervalChanged(ms);
}

void TForm10::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
    // Done at each activation, not just on show, so a dialog that was dragged away returns to the
    // top when it is activated again.
    placeTopCentre(this);
    if (activated) activated();
  }
  QWidget::changeEvent(e);
}

// ---------------------------------------------------------------- TForm18

TForm18::TForm18(const AppState& st, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), st_(st) {
  setObjectName("Form18");
  setWindowTitle("TAVELON MPO generator");
  auto* v = new QVBoxLayout(this);
  v->addWidget(
      new QLabel("This will generate an MPO file from the first 2 marked jpgs in the list.", this));
  LbName1 = new QLabel(this);
  LbName1->setObjectName("LbName1");
  LbName2 = new QLabel(this);
  LbName2->setObjectName("LbName2");
  v->addWidget(LbName1);
  v->addWidget(LbName2);
  v->addWidget(new QLabel("Edit MPO name:", this));
  // A placeholder only; FormShow overwrites it before the dialog appears.
  EdMPOname = field(this, "EdMPOname", "(name of mpo file)");
  v->addWidget(EdMPOname);
  auto* b = new QHBoxLayout;
  BnAniCancel = button(this, "BnAniCancel", "Cancel/Back");
  BnAniGo = button(this, "BnAniGo", "Go");
  b->addWidget(BnAniCancel);
  b->addWidget(BnAniGo);
  v->addLayout(b);
  connect(BnAniCancel, &QPushButton::clicked, this, &QWidget::close);
  connect(BnAniGo, &QPushButton::clicked, this, &TForm18::goRequested);
  setMinimumWidth(420);
  adjustSize();
}

void TForm18::FormShow() {
  // The result is kept in dialog_ because "Go" uses it later through dialog(): the two files are
  // those found at this moment, even if the marks change while the dialog is open.
  dialog_ = mpoDialogShow(st_.list);
  LbName1->setText(qs(dialog_.label1));
  LbName2->setText(qs(dialog_.label2));
  EdMPOname->setText(qs(dialog_.mpoName));
  // Without a usable pair "Go" is greyed out, leaving only Cancel/Back.
  BnAniGo->setEnabled(dialog_.ready);
}

void TForm18::showEvent(QShowEvent* e) {
  // Runs on each show, so the names follow the current marks and an MPO name typed earlier is
  // replaced.
  FormShow();
  QWidget::showEvent(e);
}

}  // namespace tavelon
