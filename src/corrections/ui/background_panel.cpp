// The "Set background etc." panel: widgets, layout, the controls of each mode and the keys
// and clicks that start the run or ask for a colour.
#include "corrections/ui/background_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavelon {

namespace {

// Sets the object name and, when one is given, the tool tip, then hands back the same pointer with
// its own type, so a widget can be made, named and assigned in one expression.
template <class W>
W* named(W* w, const char* name, const char* tip = nullptr) {
  w->setObjectName(name);
  if (tip) w->setToolTip(QString::fromUtf8(tip));
  return w;
}

QLabel* label(QWidget* parent, const char* name, const char* text, const char* tip = nullptr) {
  return named(new QLabel(QString::fromUtf8(text), parent), name, tip);
}

// Controls that a mode hides keep their place, so the panel does not jump between modes.
void keepPlace(QWidget* w) {
  // The policy is read, changed and written back, so the widget's sizing in both directions stays
  // as it was.
  QSizePolicy p = w->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  w->setSizePolicy(p);
}

}  // namespace

// ---------------------------------------------------------------- the colour panel

TargetColourPanel::TargetColourPanel(QWidget* parent) : QLabel(parent) {
  // setColour paints through the palette's Window colour; without auto-fill the label would not
  // draw that background.
  setAutoFillBackground(true);
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setCursor(Qt::PointingHandCursor);
  setColour(makeColour(128, 128, 128));
}

void TargetColourPanel::setColour(Colour c) {
  colour_ = c;
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(redOf(c), greenOf(c), blueOf(c)));
  setPalette(p);
}

void TargetColourPanel::mousePressEvent(QMouseEvent* e) {
  // A right-button press or a press with Ctrl asks at once (PnBgColorMouseDown); a plain left
  // press waits for its release (the click).
  pressed_ = false;
  if (e->button() == Qt::RightButton || (e->modifiers() & Qt::ControlModifier)) {
    emit colourWanted();
    return;
  }
  // Just a plain left press is remembered. With Ctrl held the colour was already asked for above
  // and pressed_ stays false, so the release does not ask a second time.
  pressed_ = e->button() == Qt::LeftButton;
}

void TargetColourPanel::mouseReleaseEvent(QMouseEvent* e) {
  // A drag off the panel before the release cancels the click. pressed_ is reset before the signal
  // goes out, so a slot that opens a dialog finds no press still pending.
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->pos());
  pressed_ = false;
  if (click) emit colourWanted();
}

// ---------------------------------------------------------------- the panel

BackgroundPanel::BackgroundPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("BackgroundPanel");
  Label7 = label(this, "Label7", "(1st image subtracted, -> target colour)");
  Label5 = label(this, "Label5", "Factor +/- ", "negative value means SUBTRACT");
  EdFactor = named(new QLineEdit("-1", this), "EdFactor");
  EdFactor->setFixedWidth(60);
  Label4 = label(this, "Label4", "(<0 means subtract)");
  Label10 = label(this, "Label10", "Target colour ");
  PnBgColor = named(new TargetColourPanel(this), "PnBgColor",
                    "Right-click picture or panel to define target colour");
  PnBgColor->setFixedSize(120, 22);
  Label11 = label(this, "Label11", "(Click on bar or");
  Label15 = label(this, "Label15", " RIGHT-click image)");
  BnBackadd = named(new QPushButton("Back", this), "BnBackadd", "BAck to main window");
  BnGoSetBG = named(new QPushButton("Go", this), "BnGoSetBG");
  for (QPushButton* b : {BnBackadd, BnGoSetBG}) {
    b->setFixedWidth(80);
    b->setAutoDefault(false);
  }
  // "Go" and "Back" are left out because setMode does not hide them.
  for (QWidget* w : std::initializer_list<QWidget*>{Label7, Label5, EdFactor, Label4, Label10,
                                                    PnBgColor, Label11, Label15})
    keepPlace(w);

  // The fields at left, "Go" and "Back" at right as in the stacking panel.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  grid->addWidget(Label7, 0, 0, 1, 3);
  grid->addWidget(Label5, 1, 0);
  grid->addWidget(EdFactor, 1, 1);
  grid->addWidget(Label4, 1, 2);
  grid->addWidget(Label10, 2, 0);
  auto* colour = new QHBoxLayout;
  colour->setSpacing(8);
  colour->addWidget(PnBgColor);
  auto* hints = new QHBoxLayout;
  hints->setSpacing(0);
  hints->addWidget(Label11);
  hints->addWidget(Label15);
  colour->addLayout(hints);
  colour->addStretch(1);
  grid->addLayout(colour, 2, 1, 1, 2);
  // Column 2 and the empty row 3 take the spare room, which keeps the fields together at the top
  // left.
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(3, 1);
  auto* buttons = new QVBoxLayout;
  BnGoSetBG->setFixedHeight(50);
  buttons->addWidget(BnGoSetBG);
  buttons->addWidget(BnBackadd);
  buttons->addStretch(1);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->addLayout(grid, 1);
  row->addSpacing(16);
  row->addLayout(buttons);
  row->addStretch(0);

  // The panel starts nothing itself: the buttons and the colour bar are passed on as its own
  // signals, which registerCorrectionCommands connects.
  connect(BnGoSetBG, &QPushButton::clicked, this, &BackgroundPanel::goRequested);
  connect(BnBackadd, &QPushButton::clicked, this, &BackgroundPanel::backRequested);
  connect(PnBgColor, &TargetColourPanel::colourWanted, this, &BackgroundPanel::colourWanted);
  BnGoSetBG->installEventFilter(this);
  // Comes last because setMode reaches into the labels and fields made above.
  setMode(kOpSetBackground);
}

// Background mode shows both the factor group and the colour group, add/subtract just the factor,
// white balance just the colour. Any other value would hide both groups.
void BackgroundPanel::setMode(uint8_t mode) {
  mode_ = mode;
  const bool background = mode == kOpSetBackground;
  const bool factor = background || mode == kOpAddSubtract;
  const bool colour = background || mode == kOpWhiteBalance;
  Label7->setVisible(background);
  for (QWidget* w : std::initializer_list<QWidget*>{Label5, EdFactor, Label4})
    w->setVisible(factor);
  Label10->setVisible(colour);
  PnBgColor->setVisible(colour);
  // White balance skips this block, so the hints depend on the mode before it: after background
  // mode they stay visible, after add/subtract they stay hidden beside the visible colour bar.
  if (mode != kOpWhiteBalance) {
    Label11->setVisible(background);
    Label15->setVisible(background);
  }
}

// The mode comes from the caller and not from mode_. The factor goes out as raw text; goBackground
// has it parsed inside the run, where a bad number can still stop everything before a window
// changes.
BackgroundParams BackgroundPanel::params(uint8_t mode) const {
  BackgroundParams p;
  p.mode = mode;
  p.factorText = EdFactor->text().toStdString();
  p.target = PnBgColor->colour();
  return p;
}

bool BackgroundPanel::eventFilter(QObject* obj, QEvent* e) {
  if (obj == BnGoSetBG && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Covers the main Enter key and the one on the keypad. Returning true keeps the key from the
    // button itself, so one press cannot also arrive as a click and ask for a second run.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      emit goRequested();
      return true;
    }
  }
  return QWidget::eventFilter(obj, e);
}

}  // namespace tavelon
