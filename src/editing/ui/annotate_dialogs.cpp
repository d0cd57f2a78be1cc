// The insert-text, scale-bar, paste-clipboard and larger-frame dialogs and their controls.
#include "editing/ui/annotate_dialogs.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "editing/annotate.h"

namespace tavelon {
namespace {

// Builds the dialogs and leaves the user's settings in the controls themselves, so texts, check
// boxes and panel colours are read at the moment they are needed. Small helpers name the widgets
// and convert between Colour and QColor. PlacingDialog reports activation and closing through
// callbacks that its owner assigns, and the text, scale-bar and clipboard dialogs inherit this.
// The buttons that act on images are public and get connected by AnnotateTools, while font and
// colour choices are handled here. A callback that has not been assigned is skipped.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
  return named(new QPushButton(text, parent), name);
}

// The panel's own colour is the stored state: callers read it back with colour() instead of
// keeping a second copy.
ColourPanel* square(Colour c, const char* name, QWidget* parent) {
  auto* p = named(new ColourPanel("", parent), name);
  p->setColour(c);
  return p;
}

// QColor components lie in 0 to 255, so the casts lose nothing; alpha is dropped.
Colour fromQColor(const QColor& q) {
  return makeColour(static_cast<uint8_t>(q.red()), static_cast<uint8_t>(q.green()),
                    static_cast<uint8_t>(q.blue()));
}

QColor toQColor(Colour c) {
  return QColor(redOf(c), greenOf(c), blueOf(c));
}

// The colour dialog starting at c; the chosen colour, or none when cancelled.
bool askColour(QWidget* parent, Colour c, Colour& out) {
  // Blocks until the dialog is closed. A cancelled dialog returns an invalid QColor, and out then
  // stays untouched, so callers may pass an uninitialised Colour as long as they read it only
  // after true.
  QColor q = QColorDialog::getColor(toQColor(c), parent);
  if (!q.isValid()) return false;
  out = fromQColor(q);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- shared

PlacingDialog::PlacingDialog(QWidget* parent) : QDialog(parent) {
  // Replaces the window flags as a whole. It belongs before the first show, because Qt hides a
  // visible widget whose flags change.
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  // Lets show() leave the active window as it is, so putting up a dialog does not take the
  // keyboard from the image window.
  setAttribute(Qt::WA_ShowWithoutActivating);
}

void PlacingDialog::placeOnTop() {
  // The size must be settled before the width is used for centring.
  adjustSize();
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s) {
    QRect a = s->availableGeometry();
    // Offsets count from the usable area, not the whole screen. With an area starting at (0, 30),
    // 1920 wide, and a frame 400 wide, the dialog goes to x = (1920 - 400) / 2 = 760 and y = 34.
    move(a.x() + (a.width() - frameGeometry().width()) / 2, a.y() + 4);
  }
}

// Qt sends ActivationChange for losing activation as well as gaining it; isActiveWindow() keeps
// only the gain.
void PlacingDialog::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // Only a shown dialog counts: a late activation of one hidden since is no reason to hide
  // the dialog that replaced it.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && isVisible() && activated)
    activated(this);
}

// Runs for a real close of the window. A plain hide() sends no close event, so an owner that hides
// the dialog from code does not trigger closed.
void PlacingDialog::closeEvent(QCloseEvent* e) {
  QDialog::closeEvent(e);
  if (closed) closed();
}

// ---------------------------------------------------------------- TForm11

TForm11::TForm11(QWidget* parent) : PlacingDialog(parent) {
  setObjectName("TForm11");
  setWindowTitle("TAVELON  Insert text");
  // Two fonts are kept: this one supplies family and size, canvasFont_ the remaining attributes.
  // They differ until a font is confirmed, so text starts at 12 points although canvasFont_ has no
  // size given.
  FontDialog1 = QFont("arial", 12);
  canvasFont_ = QFont("arial");
  auto* l = new QVBoxLayout(this);
  EdText = named(new QLineEdit("TAVELON ", this), "EdText");
  BnFont = button("Select Font", "BnFont", this);
  RBhorizontal = named(new QRadioButton("Horizontal", this), "RBhorizontal");
  RBVertical = named(new QRadioButton("Vertical", this), "RBVertical");
  // Radio buttons with the same parent exclude each other, so one of the two is checked from the
  // start and reading RBVertical alone gives the direction.
  RBhorizontal->setChecked(true);
  CBTextAll = named(new QCheckBox("Write on all marked images", this), "CBTextAll");
  BNTextUndo = button("Undo", "BNTextUndo", this);
  BNSaveText = button("Save", "BNSaveText", this);
  BnCloseText = button(" Back", "BnCloseText", this);
  hint = new QLabel("(Click on image to write) ", this);
  auto* row = new QHBoxLayout;
  row->addWidget(EdText);
  row->addWidget(BnFont);
  l->addLayout(row);
  auto* dir = new QHBoxLayout;
  dir->addWidget(RBhorizontal);
  dir->addWidget(RBVertical);
  dir->addWidget(CBTextAll);
  l->addLayout(dir);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BNTextUndo);
  buttons->addWidget(BNSaveText);
  buttons->addWidget(BnCloseText);
  l->addLayout(buttons);
  l->addWidget(hint);
  connect(BnFont, &QPushButton::clicked, this, &TForm11::BnFontClick);
}

QFont TForm11::textFont() const {
  // Starts from the canvas font so that attributes such as bold or italic carry over, then
  // overrides family and size.
  QFont f = canvasFont_;
  f.setFamily(FontDialog1.family());
  f.setPointSizeF(FontDialog1.pointSizeF());
  return f;
}

void TForm11::fontChosen(const QFont& f) {
  // Both fonts are set together; afterwards textFont() yields the confirmed font with its style.
  FontDialog1 = f;
  canvasFont_ = f;
}

void TForm11::BnFontClick() {
  bool ok = false;
  QFont f = QFontDialog::getFont(&ok, FontDialog1, this, "Select Font");
  // A cancelled dialog leaves both fonts as they were.
  if (ok) fontChosen(f);
}

// ---------------------------------------------------------------- TForm12

TForm12::TForm12(QWidget* parent) : PlacingDialog(parent) {
  setObjectName("TForm12");
  setWindowTitle("TAVELON  Scale bar");
  auto* l = new QVBoxLayout(this);
  auto* size = new QGridLayout;
  // Width and height stay plain text here; AnnotateTools converts them and reports a text that is
  // not a number.
  EdScaleX = named(new QLineEdit("105", this), "EdScaleX");
  EdScaleY = named(new QLineEdit("10", this), "EdScaleY");
  size->addWidget(new QLabel("Width", this), 0, 0);
  size->addWidget(EdScaleX, 0, 1);
  size->addWidget(new QLabel("Height", this), 1, 0);
  size->addWidget(EdScaleY, 1, 1);
  size->addWidget(new QLabel("Pixels", this), 0, 2, 2, 1);
  l->addLayout(size);
  auto* colours = new QHBoxLayout;
  // Holds the bar colour itself: barColour() reads this panel, and the squares and the colour
  // dialog write to it.
  PnTarget = square(0, "PnTarget", this);
  PnTarget->setToolTip("Click to define target colour ");
  PnTarget->setMinimumSize(48, 28);
  PnBlack = square(0, "PnBlack", this);
  PnSilver = square(0xC0C0C0, "PnSilver", this);
  PnWhite = square(0xFFFFFF, "PnWhite", this);
  BnColour = button("Another  colour", "BnColour", this);
  // The casts give the list a single element type, which a braced list in a range-for needs.
  for (QWidget* w : {static_cast<QWidget*>(PnTarget), static_cast<QWidget*>(PnBlack),
                     static_cast<QWidget*>(PnSilver), static_cast<QWidget*>(PnWhite),
                     static_cast<QWidget*>(BnColour)})
    colours->addWidget(w);
  l->addLayout(colours);
  l->addWidget(new QLabel("(Click on squares or select another colour)  ", this));
  CBBarAll = named(new QCheckBox("Apply to all marked images", this), "CBBarAll");
  l->addWidget(CBBarAll);
  auto* buttons = new QHBoxLayout;
  BnSave = button("Save", "BnSave", this);
  BnUndo = button("Undo", "BnUndo", this);
  BnScaleOK = button("Back", "BnScaleOK", this);
  buttons->addWidget(BnSave);
  buttons->addWidget(BnUndo);
  buttons->addWidget(BnScaleOK);
  l->addLayout(buttons);
  l->addWidget(new QLabel("(Click on image to ", this));
  l->addWidget(new QLabel("draw scale bar)", this));

  // A square changes just the target panel. Nobody is told, since the colour is read when a bar is
  // drawn or saved.
  connect(PnBlack, &ColourPanel::clicked, this, [this] { PnTarget->setColour(0); });
  connect(PnSilver, &ColourPanel::clicked, this, [this] { PnTarget->setColour(0xC0C0C0); });
  connect(PnWhite, &ColourPanel::clicked, this, [this] { PnTarget->setColour(0xFFFFFF); });
  connect(BnColour, &QPushButton::clicked, this, &TForm12::BnColourClick);
  connect(PnTarget, &ColourPanel::clicked, this, &TForm12::BnColourClick);
}

void TForm12::BnColourClick() {
  Colour c;
  // The dialog opens on the current bar colour, and c is read only when one was confirmed.
  if (askColour(this, PnTarget->colour(), c)) PnTarget->setColour(c);
}

// ---------------------------------------------------------------- TForm15

TForm15::TForm15(QWidget* parent) : PlacingDialog(parent) {
  setObjectName("TForm15");
  setWindowTitle("Paste clipboard");
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel("Click on target position to draw clipboard", this));
  CBAll = named(new QCheckBox("Apply to all marked images", this), "CBAll");
  l->addWidget(CBAll);
  auto* buttons = new QHBoxLayout;
  BnApply = button("Save", "BnApply", this);
  BnUndo = button("Undo", "BnUndo", this);
  BnCancel = button("Back", "BnCancel", this);
  buttons->addWidget(BnApply);
  buttons->addWidget(BnUndo);
  buttons->addWidget(BnCancel);
  l->addLayout(buttons);
}

// ---------------------------------------------------------------- TForm16

TForm16::TForm16(QWidget* parent) : QDialog(parent) {
  setObjectName("TForm16");
  setWindowTitle("Draw into larger frame");
  auto* l = new QGridLayout(this);
  // The labels and edits start without values; fill() supplies them when the dialog is shown.
  LbCurrX = named(new QLabel(this), "LbCurrX");
  LbCurrY = named(new QLabel(this), "LbCurrY");
  EdX = named(new QLineEdit(this), "EdX");
  EdY = named(new QLineEdit(this), "EdY");
  l->addWidget(new QLabel("Current values:", this), 0, 0);
  l->addWidget(LbCurrX, 0, 1);
  l->addWidget(LbCurrY, 0, 2);
  l->addWidget(new QLabel("New width", this), 1, 0);
  l->addWidget(EdX, 1, 1);
  l->addWidget(new QLabel("New height", this), 2, 0);
  l->addWidget(EdY, 2, 1);
  Pncolour = square(0, "Pncolour", this);
  Pncolour->setMinimumSize(48, 28);
  PnBlack = square(0, "PnBlack", this);
  PnGrey = square(0xC0C0C0, "PnGrey", this);
  PnWhite = square(0xFFFFFF, "PnWhite", this);
  l->addWidget(new QLabel("Frame colour", this), 3, 0);
  l->addWidget(Pncolour, 3, 1);
  l->addWidget(new QLabel("(Click to change)", this), 3, 2);
  auto* squares = new QHBoxLayout;
  squares->addWidget(PnBlack);
  squares->addWidget(PnGrey);
  squares->addWidget(PnWhite);
  l->addLayout(squares, 4, 1, 1, 2);
  Lbmarked = named(new QLabel(this), "Lbmarked");
  l->addWidget(Lbmarked, 5, 0, 1, 3);
  BnGo = button("Go", "BnGo", this);
  BnCancel = button("Cancel", "BnCancel", this);
  l->addWidget(BnGo, 6, 1);
  l->addWidget(BnCancel, 6, 2);

  // Shared by the three squares: updates the panel first, so frameColour() already gives the new
  // colour when colourChosen runs. The connections capture this lambda by value because it is
  // local to the constructor.
  auto set = [this](Colour c) {
    Pncolour->setColour(c);
    if (colourChosen) colourChosen(c);
  };
  connect(PnBlack, &ColourPanel::clicked, this, [set] { set(0); });
  connect(PnGrey, &ColourPanel::clicked, this, [set] { set(0xC0C0C0); });
  connect(PnWhite, &ColourPanel::clicked, this, [set] { set(0xFFFFFF); });
  connect(Pncolour, &ColourPanel::clicked, this, &TForm16::BnColourClick);
  connect(BnCancel, &QPushButton::clicked, this, &QDialog::close);
}

void TForm16::BnColourClick() {
  Colour c;
  if (!askColour(this, Pncolour->colour(), c)) return;
  Pncolour->setColour(c);
  // Reports in the same order as the squares do, after the panel has changed.
  if (colourChosen) colourChosen(c);
}

// Overwrites whatever was typed or chosen before. The colour is only displayed: colourChosen is
// not called, so showing the dialog does not count as a new choice.
void TForm16::fill(int w, int h, int marked, Colour frame) {
  Pncolour->setColour(frame);
  LbCurrX->setNum(w);
  LbCurrY->setNum(h);
  EdX->setText(QString::fromStdString(frameDefaultWidth(w)));
  EdY->setText(QString::fromStdString(frameDefaultWidth(h)));
  Lbmarked->setText(QString::fromStdString(markedImagesLabel(marked)));
}

void TForm16::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The callback fills the controls from the current state, so each new showing starts fresh.
  // Calling show() on a dialog already visible sends no show event and keeps typed sizes.
  if (shown) shown();
}

}  // namespace tavelon
