// The colour & brush dialog: fields, colour squares, brush width, clone labels and buttons.
#include "editing/ui/colour_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "app/coloursource.h"
#include "base/error.h"
#include "editing/retouch.h"

namespace tavelon {

// Builds the window in which the user sets the paint colour and the brush width, and passes what
// happens there to its owner through std::function members. The colour squares and the R, G, B
// fields meet in EdRGBChange, which shows the colour in PnVar and publishes it through
// colourSource(). The text of the brush field holds the width: the arrows rewrite that text, and
// its textChanged signal reports the number. bringToFront picks the page and showOnTop places and
// shows the window, so a caller needs both. The buttons and closing the window end in
// exitRequested with 0, 1 or 2.
ColourPanel::ColourPanel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // A label leaves its background to the parent by default; without this the Window colour set in
  // setColour would not be painted.
  setAutoFillBackground(true);
  setAlignment(Qt::AlignCenter);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setMinimumSize(28, 22);
}

// Red sits in the low byte, green in the next, blue in the third: 0x0000FF is pure red. The
// caption turns black above lightness 128 and white otherwise, so silver (192) gets black text and
// pure red, about half as light, gets white.
void ColourPanel::setColour(Colour c) {
  colour_ = c;
  QPalette p = palette();
  QColor q(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  p.setColor(QPalette::Window, q);
  p.setColor(QPalette::WindowText, q.lightness() > 128 ? Qt::black : Qt::white);
  setPalette(p);
}

// Reports on the press, not on the release, and for the left button only; other buttons do nothing
// here.
void ColourPanel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit clicked();
}

BrushWidthField::BrushWidthField(QWidget* parent) : QWidget(parent) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // The starting text is set before connectBrushField is called on the field, so it is not
  // reported as a change; toolEntered reads the field itself.
  Edbrush = new QLineEdit("8", this);
  Edbrush->setObjectName("Edbrush");
  Edbrush->setMaximumWidth(60);
  up = new QToolButton(this);
  up->setArrowType(Qt::UpArrow);
  up->setObjectName("UpDown1Up");
  down = new QToolButton(this);
  down->setArrowType(Qt::DownArrow);
  down->setObjectName("UpDown1Down");
  l->addWidget(Edbrush);
  l->addWidget(up);
  l->addWidget(down);
  l->addStretch();
}

// Creates the widgets as children of parent, which owns them, and hands back plain pointers.
// Nothing is connected here: the caller gives the buttons their exits.
EditingButtons addEditingButtons(QWidget* parent, QBoxLayout* layout) {
  EditingButtons b;
  b.BnOverwrite = new QPushButton("Overwrite current image", parent);
  b.BnOverwrite->setObjectName("BnOverwrite");
  QPalette rp = b.BnOverwrite->palette();
  rp.setColor(QPalette::ButtonText, Qt::red);
  b.BnOverwrite->setPalette(rp);
  QFont bf = b.BnOverwrite->font();
  bf.setBold(true);
  b.BnOverwrite->setFont(bf);
  b.BnSaveNew = new QPushButton("Save with new name", parent);
  b.BnSaveNew->setObjectName("BnSaveNew");
  b.BnCancel = new QPushButton("Back", parent);
  b.BnCancel->setObjectName("BnCancel");
  b.Label13 = new QLabel(parent);
  b.Label13->setObjectName("Label13");
  // The casts give the list one element type; QPushButton* and QLabel* together would not let the
  // loop deduce it.
  for (QWidget* w : {static_cast<QWidget*>(b.BnOverwrite), static_cast<QWidget*>(b.BnSaveNew),
                     static_cast<QWidget*>(b.BnCancel), static_cast<QWidget*>(b.Label13)})
    layout->addWidget(w);
  return b;
}

// The lambdas outlive this call, so they hold copies of f, changed and error. With f as the
// context object the connections end when the field is destroyed. Either callback may be empty.
void connectBrushField(BrushWidthField* f, std::function<void(int)> changed,
                       std::function<void(const std::string&)> error) {
  // textChanged also fires for setText, so typed numbers and arrow steps reach changed by this one
  // path.
  QObject::connect(f->Edbrush, &QLineEdit::textChanged, f, [=](const QString& t) {
    try {
      int v = strToInt(t.toStdString());
      if (changed) changed(v);
    } catch (const ConversionError& e) {
      if (error) error(e.what());
    }
  });
  // Takes the arrow's rule as a function pointer and applies it to the number now in the field. A
  // result outside the range or equal to the old number leaves the text alone, so nothing is
  // reported. Up from 8 writes 16, and textChanged then passes 16 to changed.
  auto step = [f, error](int (*fn)(int)) {
    try {
      int v = strToInt(f->Edbrush->text().toStdString());
      // The up-down control's range is 1 .. 999.
      int n = fn(v);
      if (n >= 1 && n <= 999 && n != v) f->Edbrush->setText(QString::number(n));
    } catch (const ConversionError& e) {
      if (error) error(e.what());
    }
  };
  QObject::connect(f->up, &QToolButton::clicked, f, [=] { step(brushArrowUp); });
  QObject::connect(f->down, &QToolButton::clicked, f, [=] { step(brushArrowDown); });
}

namespace {

QLabel* named(const QString& text, const char* name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

// Builds the pages and the width group first and connects the signals last, so the starting texts
// do not run EdRGBChange and no colour is published during construction.
TForm9::TForm9(QWidget* parent) : QDialog(parent) {
  setObjectName("TForm9");
  setWindowTitle("TAVELON Define colour & brush");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  // Showing the dialog must not take the keyboard focus from the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* top = new QVBoxLayout(this);
  // Shows one page at a time: colour, blur caption or one of the two clone groups. The brush width
  // and the buttons lie outside it and stay visible with each page.
  front_ = new QStackedWidget(this);
  top->addWidget(front_);

  // "Set colour".
  GBsetcolour = new QGroupBox("Set colour", this);
  GBsetcolour->setObjectName("GBsetcolour");
  auto* g = new QGridLayout(GBsetcolour);
  EdR = new QLineEdit("0", GBsetcolour);
  EdG = new QLineEdit("0", GBsetcolour);
  EdB = new QLineEdit("0", GBsetcolour);
  EdR->setObjectName("EdR");
  EdG->setObjectName("EdG");
  EdB->setObjectName("EdB");
  PnRed = new ColourPanel("R", GBsetcolour);
  PnGreen = new ColourPanel("G", GBsetcolour);
  PnBlue = new ColourPanel("B", GBsetcolour);
  PnRed->setColour(makeColour(255, 0, 0));
  PnGreen->setColour(makeColour(0, 255, 0));
  PnBlue->setColour(makeColour(0, 0, 255));
  for (ColourPanel* p : {PnRed, PnGreen, PnBlue})
    p->setToolTip("Click to switch between 0 and 255");
  Pnwhite = new ColourPanel("", GBsetcolour);
  PnSilver = new ColourPanel("", GBsetcolour);
  PnBlack = new ColourPanel("", GBsetcolour);
  Pnwhite->setColour(makeColour(255, 255, 255));
  PnSilver->setColour(makeColour(192, 192, 192));
  PnBlack->setColour(0);
  Pnwhite->setToolTip("Click to select white");
  PnBlack->setToolTip("Click to select black");
  PnVar = new ColourPanel("", GBsetcolour);
  PnVar->setObjectName("PnVar");
  PnVar->setMinimumSize(60, 40);
  PnVar->setToolTip("Use RGB/B/W or RIGHT-click on original image to set");
  // Black, to agree with the three fields, which start at 0.
  PnVar->setColour(0);
  PnRed->setObjectName("PnRed");
  PnGreen->setObjectName("PnGreen");
  PnBlue->setObjectName("PnBlue");
  Pnwhite->setObjectName("Pnwhite");
  PnSilver->setObjectName("PnSilver");
  PnBlack->setObjectName("PnBlack");
  g->addWidget(PnRed, 0, 0);
  g->addWidget(EdR, 0, 1);
  g->addWidget(PnGreen, 1, 0);
  g->addWidget(EdG, 1, 1);
  g->addWidget(PnBlue, 2, 0);
  g->addWidget(EdB, 2, 1);
  auto* bw = new QHBoxLayout;
  bw->addWidget(Pnwhite);
  bw->addWidget(PnSilver);
  bw->addWidget(PnBlack);
  g->addLayout(bw, 3, 0, 1, 2);
  g->addWidget(new QLabel("Selected colour", GBsetcolour), 0, 2);
  g->addWidget(PnVar, 1, 2, 2, 1);
  g->addWidget(new QLabel("(RIGHT-click image,", GBsetcolour), 3, 2);
  g->addWidget(new QLabel("squares, or set values)", GBsetcolour), 4, 2);
  front_->addWidget(GBsetcolour);

  // The blur / sharpen caption.
  PnBlur = named("Blur", "PnBlur", this);
  PnBlur->setAlignment(Qt::AlignCenter);
  QFont f = PnBlur->font();
  f.setPointSize(f.pointSize() + 6);
  f.setBold(true);
  PnBlur->setFont(f);
  front_->addWidget(PnBlur);

  // Clone within the image.
  GBInternal = new QGroupBox("Clone within image window", this);
  GBInternal->setObjectName("GBInternal");
  auto* gi = new QGridLayout(GBInternal);
  gi->addWidget(new QLabel("1. RIGHT click", GBInternal), 0, 0);
  gi->addWidget(new QLabel("2. Left click", GBInternal), 0, 1);
  gi->addWidget(new QLabel("Target", GBInternal), 1, 0);
  gi->addWidget(new QLabel("Source", GBInternal), 1, 1);
  Lxsrc = named("0", "Lxsrc", GBInternal);
  Lysrc = named("0", "Lysrc", GBInternal);
  Lxtarg = named("0", "Lxtarg", GBInternal);
  Lytarg = named("0", "Lytarg", GBInternal);
  gi->addWidget(Lxsrc, 2, 0);
  gi->addWidget(Lysrc, 3, 0);
  gi->addWidget(Lxtarg, 2, 1);
  gi->addWidget(Lytarg, 3, 1);
  front_->addWidget(GBInternal);

  // Clone from the image window to the result.
  GBExternal = new QGroupBox("Clone from left to right image ", this);
  GBExternal->setObjectName("GBExternal");
  auto* ge = new QGridLayout(GBExternal);
  ge->addWidget(new QLabel("(RIGHT-click positions in L and R image)", GBExternal), 0, 0, 1, 4);
  ge->addWidget(new QLabel("Source (left)", GBExternal), 1, 0, 1, 2);
  ge->addWidget(new QLabel("Target (right)", GBExternal), 1, 2, 1, 2);
  LbSrcX = named("0", "LbSrcX", GBExternal);
  LbSrcy = named("0", "LbSrcy", GBExternal);
  Lbtargx = named("0", "Lbtargx", GBExternal);
  LbTargy = named("0", "LbTargy", GBExternal);
  Lbdeltax = named("0", "Lbdeltax", GBExternal);
  LbDeltay = named("0", "LbDeltay", GBExternal);
  ge->addWidget(LbSrcX, 2, 0);
  ge->addWidget(LbSrcy, 2, 1);
  ge->addWidget(Lbtargx, 2, 2);
  ge->addWidget(LbTargy, 2, 3);
  ge->addWidget(new QLabel("dx =", GBExternal), 3, 0);
  ge->addWidget(Lbdeltax, 3, 1);
  ge->addWidget(new QLabel("dy =", GBExternal), 3, 2);
  ge->addWidget(LbDeltay, 3, 3);
  front_->addWidget(GBExternal);

  // Brush width.
  GBSetWidth = new QGroupBox("Set brush width", this);
  GBSetWidth->setObjectName("GBSetWidth");
  auto* gw = new QHBoxLayout(GBSetWidth);
  brush = new BrushWidthField(GBSetWidth);
  // A second pointer to the line edit inside brush, not another field.
  Edbrush = brush->Edbrush;
  gw->addWidget(brush);
  gw->addWidget(new QLabel("Brush width", GBSetWidth));
  top->addWidget(GBSetWidth);

  EditingButtons eb = addEditingButtons(this, top);
  BnOverwrite = eb.BnOverwrite;
  BnSaveNew = eb.BnSaveNew;
  BnCancel = eb.BnCancel;
  Label13 = eb.Label13;

  // Colour squares and fields.
  auto toggle = [](QLineEdit* e) {
    e->setText(QString::fromStdString(switchedChannelText(e->text().toStdString())));
  };
  connect(PnRed, &ColourPanel::clicked, this, [=] { toggle(EdR); });
  connect(PnGreen, &ColourPanel::clicked, this, [=] { toggle(EdG); });
  connect(PnBlue, &ColourPanel::clicked, this, [=] { toggle(EdB); });
  connect(PnBlack, &ColourPanel::clicked, this, [this] { setRgb(0, 0, 0); });
  connect(PnSilver, &ColourPanel::clicked, this, [this] { setRgb(192, 192, 192); });
  connect(Pnwhite, &ColourPanel::clicked, this, [this] { setRgb(255, 255, 255); });
  for (QLineEdit* e : {EdR, EdG, EdB})
    connect(e, &QLineEdit::textChanged, this, [this] { EdRGBChange(); });
  // The wrappers look up brushWidthChanged and conversionError when the event comes. Passing the
  // members directly would copy them while they are still empty, since the owner assigns them
  // after construction.
  connectBrushField(
      brush,
      [this](int v) {
        if (brushWidthChanged) brushWidthChanged(v);
      },
      [this](const std::string& m) {
        if (conversionError) conversionError(m);
      });

  // Exit codes: 2 overwrites, 1 saves with a new name, 0 goes back. The first two raise the dialog
  // afterwards, as an exit does not have to hide it.
  connect(BnOverwrite, &QPushButton::clicked, this, [this] {
    if (exitRequested) exitRequested(2);
    raise();
  });
  connect(BnSaveNew, &QPushButton::clicked, this, [this] {
    if (exitRequested) exitRequested(1);
    raise();
  });
  connect(BnCancel, &QPushButton::clicked, this, [this] {
    if (exitRequested) exitRequested(0);
  });
  // Needs the pages created above; the colour group is the one shown until a caller picks another.
  bringToFront(Front::SetColour);
}

// Changes the page only; a hidden dialog stays hidden until showOnTop.
void TForm9::bringToFront(Front f) {
  switch (f) {
    case Front::SetColour:
      front_->setCurrentWidget(GBsetcolour);
      break;
    case Front::Blur:
      front_->setCurrentWidget(PnBlur);
      break;
    case Front::Internal:
      front_->setCurrentWidget(GBInternal);
      break;
    case Front::External:
      front_->setCurrentWidget(GBExternal);
      break;
  }
}

// Used by the white, silver and black squares and by the colour picks from the images. It
// publishes the colour even when the three texts stay the same, because EdRGBChange is called
// directly.
void TForm9::setRgb(int r, int g, int b) {
  // One colour change for the three fields.
  {
    // Without the blockers each setText would publish a mixed colour: going from white to black
    // would pass through 0,255,255 and 0,0,255. They end with this block, so later typing is
    // reported again.
    const QSignalBlocker br(EdR), bg(EdG), bb(EdB);
    EdR->setText(QString::number(r));
    EdG->setText(QString::number(g));
    EdB->setText(QString::number(b));
  }
  EdRGBChange();
}

// Turns the three texts into one colour. If paintFromFields gives no colour or throws, PnVar and
// the shared source keep the last one; a conversion error is also reported.
void TForm9::EdRGBChange() {
  try {
    auto c = paintFromFields(EdR->text().toStdString(), EdG->text().toStdString(),
                             EdB->text().toStdString());
    if (!c) return;
    // PnVar is set before the colour is published, so code called by the source already gets the
    // new value from paintColour().
    PnVar->setColour(*c);
    colourSource().setPaintColour(*c);
  } catch (const ConversionError& e) {
    if (conversionError) conversionError(e.what());
  }
}

void TForm9::showOnTop() {
  // The size must be settled first, because the centring below uses the frame width.
  adjustSize();
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s) {
    QRect a = s->availableGeometry();
    // Adding a.x() and a.y() keeps the dialog on its own screen when that screen does not start at
    // 0. With 1920 available from 0 and a frame 400 wide, x is 760.
    move(a.x() + (a.width() - frameGeometry().width()) / 2, a.y() + 4);
  }
  show();
  raise();
}

// Closing by the window frame counts as "Back": the editing ends with exit 0 before the base class
// handles the event.
void TForm9::closeEvent(QCloseEvent* e) {
  if (exitRequested) exitRequested(0);
  QDialog::closeEvent(e);
}

}  // namespace tavelon
