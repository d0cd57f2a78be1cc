// The 3D display window and the relief parameters: controls, visibility rules, field texts.
#include "depth3d/ui/view3d_window.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "raster/toolkit.h"

namespace tavelon {

namespace {

// Holds the settings of the 3D projection, the hologram mode, the background and the stereo
// layout, plus a small dialog for the relief values. TForm3d is set up in a fixed order: build
// creates the controls, connectHandlers wires them, and showoptions makes visibility and width fit
// the checked buttons. params() and stereoOptions() read the controls out for a run and
// setParams() writes values back; number fields travel as text and are not checked here.
// Everything beyond the window itself, such as the run or the colour choice, goes through
// callbacks that may be empty.
QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
std::string ss(const QLineEdit* e) {
  return e->text().toStdString();
}

// Returns the same pointer with its own type, so a control can be created, named and stored in one
// expression.
template <class W>
W* named(W* w, const char* name, const char* hint = nullptr) {
  w->setObjectName(name);
  if (hint) w->setToolTip(hint);
  return w;
}

QLineEdit* edit(QWidget* parent, const char* name, const std::string& text, int width,
                const char* hint = nullptr) {
  auto* e = named(new QLineEdit(qs(text), parent), name, hint);
  e->setFixedWidth(width);
  return e;
}

// Hidden widgets keep their place in the layouts, so that the window does not jump.
void keepPlace(QWidget* w) {
  QSizePolicy p = w->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  w->setSizePolicy(p);
}

// Colour keeps red in the lowest byte, then green, then blue, the reverse of the usual RRGGBB
// notation. For example 0xFF8000 gives red 0x00, green 0x80 and blue 0xFF, that is QColor(0, 128,
// 255).
QColor qcolour(Colour c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

// ---------------------------------------------------------------- colour bar

ColourBar::ColourBar(QWidget* parent) : QLabel(parent) {
  // Without this a child label does not paint its Window colour, and setColour would have no
  // visible effect.
  setAutoFillBackground(true);
  setFrameShape(QFrame::Box);
  setMinimumSize(18, 18);
}

// Keeps the stored value and the painted colour in step; change both only through here, since
// params() reads the stored one.
void ColourBar::setColour(Colour c) {
  colour_ = c;
  QPalette p = palette();
  p.setColor(QPalette::Window, qcolour(c));
  setPalette(p);
}

// Any mouse button counts as a click.
void ColourBar::mousePressEvent(QMouseEvent* e) {
  QLabel::mousePressEvent(e);
  emit clicked();
}

// ---------------------------------------------------------------- relief parameters

TFormRelief::TFormRelief(QWidget* parent) : QDialog(parent) {
  setObjectName("FormRelief");
  setWindowTitle("TAVELON  Relief parameters");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // The start texts come from a default ReliefParams, so the defaults are defined in one place
  // only.
  const ReliefParams start;
  auto* g = new QGridLayout(this);
  Edintensity = edit(this, "Edintensity", start.intensity, 48);
  Eddotdensity = edit(this, "Eddotdensity", start.density, 48);
  EdStructureOverlay = edit(this, "EdStructureOverlay", start.overlay, 48);
  g->addWidget(new QLabel("Shadow intensity (%)", this), 0, 0);
  g->addWidget(Edintensity, 0, 1);
  g->addWidget(new QLabel("(Light coming from top left)", this), 1, 0, 1, 2);
  g->addWidget(new QLabel("Dot density (%)", this), 2, 0);
  g->addWidget(Eddotdensity, 2, 1);
  g->addWidget(new QLabel("Structure overlay (%)", this), 3, 0);
  g->addWidget(EdStructureOverlay, 3, 1);
  g->addWidget(new QLabel("(Structure in B/W)", this), 4, 0, 1, 2);
}

ReliefParams TFormRelief::fields() const {
  ReliefParams p;
  p.intensity = ss(Edintensity);
  p.density = ss(Eddotdensity);
  p.overlay = ss(EdStructureOverlay);
  return p;
}

void TFormRelief::setFields(const ReliefParams& p) {
  Edintensity->setText(qs(p.intensity));
  Eddotdensity->setText(qs(p.density));
  EdStructureOverlay->setText(qs(p.overlay));
}

void TFormRelief::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  // Without a screen the origin falls back to (0, 0).
  const QPoint origin = s ? s->availableGeometry().topLeft() : QPoint();
  // Applied at each show, so a position chosen by dragging is lost once the dialog is hidden. If a
  // side bar makes the available area start at x 40, y 0, the dialog lands at (280, 5).
  move(origin + QPoint(240, 5));
}

// ---------------------------------------------------------------- the 3D window

TForm3d::TForm3d(AppState& st, QWidget* parent) : QDialog(parent), st_(st) {
  setObjectName("Form3d");
  setWindowTitle("TAVELON 3D display");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Showing the window does not by itself take the activation from the window in use.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // The order matters: the setChecked calls in build run before any handler is connected and so
  // trigger none, connectHandlers needs the finished controls, and showoptions then applies the
  // rules to the start state.
  build();
  connectHandlers();
  showoptions();
}

void TForm3d::build() {
  // A default View3dParams supplies the start values of the fields below.
  const View3dParams start;
  // ---- rotation group
  LbZf = new QLabel("Length of Z axis \n(% of image height) ", this);
  LbZf->setMaximumWidth(180);
  Edzf = edit(this, "Edzf", start.zLength, 44);
  LbSeam = named(new QLabel("Enlarge pixel depth", this), "LbSeam");
  Edseam = edit(this, "Edseam", start.seam, 44, "enlarges pixels to avoid fissures");
  LbPerspect = new QLabel("Perspective (%)", this);
  Edperspect = edit(this, "Edperspect", start.perspective, 44, "enlarge close structures");
  GBRotation = named(new QGroupBox("3-D rotation parameters ", this), "GBRotation");
  Edx = edit(GBRotation, "Edx", start.x, 40);
  Edy = edit(GBRotation, "Edy", start.y, 40);
  Edz = edit(GBRotation, "Edz", start.z, 40);
  CBStep = named(new QCheckBox("Stepwise rotation", GBRotation), "CBStep");
  LbAxis = named(new QLabel("around axis:", GBRotation), "LbAxis");
  RBx = named(new QRadioButton("X", GBRotation), "RBx");
  RBy = named(new QRadioButton("Y", GBRotation), "RBy");
  RBz = named(new QRadioButton("Z", GBRotation), "RBz");
  // The Y axis is the start choice and also what params() falls back to.
  RBy->setChecked(true);
  LbStep = named(new QLabel("Feed rate", GBRotation), "LbStep");
  Edstep = edit(GBRotation, "Edstep", start.step, 44, "turn by degrees given here");
  LbRepeats = named(new QLabel("Repeats", GBRotation), "LbRepeats", "Repeat turning steps");
  Edrepeats = edit(GBRotation, "Edrepeats", start.repeats, 44, "Repeat turning steps");
  {
    auto* g = new QGridLayout(GBRotation);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(new QLabel("(+/- 360°)", GBRotation), 0, 0, 1, 6);
    // Counts the grid columns through the loop: X takes 0 and 1, Y 2 and 3, Z 4 and 5. That is why
    // the full-width rows span 6 columns.
    int c = 0;
    for (auto [label, e] : {std::pair{"X", Edx}, std::pair{"Y", Edy}, std::pair{"Z", Edz}}) {
      g->addWidget(new QLabel(label, GBRotation), 1, c++, Qt::AlignRight);
      g->addWidget(e, 1, c++);
    }
    g->addWidget(CBStep, 2, 0, 1, 6);
    g->addWidget(LbAxis, 3, 0, 1, 3);
    g->addWidget(RBx, 3, 3);
    g->addWidget(RBy, 3, 4);
    g->addWidget(RBz, 3, 5);
    g->addWidget(LbStep, 4, 0, 1, 2);
    g->addWidget(Edstep, 4, 2, 1, 2);
    g->addWidget(LbRepeats, 5, 0, 1, 2);
    g->addWidget(Edrepeats, 5, 2, 1, 2);
    auto* axes = new QButtonGroup(GBRotation);
    for (QRadioButton* b : {RBx, RBy, RBz}) axes->addButton(b);
  }
  // These eight controls are shown only for stepwise rotation; connectHandlers hides the same set,
  // so the lists there have to match this one.
  for (QWidget* w :
       std::initializer_list<QWidget*>{LbAxis, RBx, RBy, RBz, LbStep, Edstep, LbRepeats, Edrepeats})
    keepPlace(w);

  // ---- mode
  RBrotation = named(new QRadioButton("Projection based on depth map", this), "RBrotation");
  RBSkeleton = named(new QRadioButton("Hologram stacking", this), "RBSkeleton");
  // Checked before connectHandlers runs, so the start mode does not set off the mode handlers.
  RBrotation->setChecked(true);
  auto* modes = new QButtonGroup(this);
  modes->addButton(RBrotation);
  modes->addButton(RBSkeleton);
  GBSkeleton = new HologramGroup(this);
  GBSkeleton->setFixedWidth(178);

  // ---- background
  auto* GBback = named(new QGroupBox("Background", this), "GBback");
  CbAverage =
      named(new QCheckBox("Mean", GBback), "CbAverage", "average of all images as background");
  CbAverage->setChecked(start.mean);
  PnMidBottom = named(new QWidget(GBback), "PnMidBottom");
  BGMid = named(new QRadioButton("Mid", PnMidBottom), "BGMid");
  BGBottom = named(new QRadioButton("Bottom", PnMidBottom), "BGBottom");
  BGBottom->setChecked(start.bottom);
  {
    auto* h = new QHBoxLayout(PnMidBottom);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(BGMid);
    h->addWidget(BGBottom);
  }
  CBCol = named(new QCheckBox("Colour", GBback), "CBCol", "Background = selected colour (see bar)");
  // PNbg alone holds the background colour that params() reads. The white, grey and black bars
  // beside it are presets whose colour is copied into it on a click.
  PNbg =
      named(new ColourBar(GBback), "PNbg", "Click here or RIGHT-click image on the left to define");
  PNbg->setColour(start.background);
  PNbg->setMinimumWidth(90);
  PnWhite = named(new ColourBar(GBback), "PnWhite", "Click for white background");
  PnWhite->setColour(makeColour(255, 255, 255));
  PNSilver = named(new ColourBar(GBback), "PNSilver", "Click for grey background");
  PNSilver->setColour(makeColour(192, 192, 192));
  PNBlack = named(new ColourBar(GBback), "PNBlack", "Click for black background");
  PNBlack->setColour(makeColour(0, 0, 0));
  {
    auto* g = new QGridLayout(GBback);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(CbAverage, 0, 0);
    g->addWidget(PnMidBottom, 0, 1, 1, 3);
    g->addWidget(CBCol, 1, 0);
    g->addWidget(PNbg, 2, 0, 1, 4);
    g->addWidget(PnWhite, 3, 1);
    g->addWidget(PNSilver, 3, 2);
    g->addWidget(PNBlack, 3, 3);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{PnMidBottom, PNbg, PnWhite, PNSilver, PNBlack})
    keepPlace(w);

  // ---- stereo
  auto* GBstereo = named(new QGroupBox(this), "GBstereo");
  CB2images = named(new QCheckBox("Stereo", GBstereo), "CB2images");
  CB2images->setChecked(start.stereo);
  LbAspect = named(new QLabel("Viewing angle ", GBstereo), "LbAspect");
  EdAspect = edit(GBstereo, "EdAspect", start.viewingAngle, 36);
  LbAspectUnit = named(new QLabel(" ° ", GBstereo), "LbAspectUnit");
  LbRLshift = named(new QLabel("Distance", GBstereo), "LbRLshift");
  EdRLshift = edit(GBstereo, "EdRLshift", start.distance, 36);
  panel3d = named(new QGroupBox(GBstereo), "panel3d");
  // Takes caption, object name and tooltip of a layout button from the layoutControl table, so the
  // texts are not repeated here. panel3d must already exist, as it becomes the parent.
  auto rb = [this](StereoLayout l) {
    const LayoutControl& c = layoutControl(l);
    return named(new QRadioButton(c.caption, panel3d), c.name, c.hint);
  };
  RBCyanred = rb(StereoLayout::RedCyan);
  RB2sep = rb(StereoLayout::Separate);
  RBrocking = rb(StereoLayout::Rocking);
  RBpanel4 = rb(StereoLayout::Panel4);
  RBRL = rb(StereoLayout::RL);
  RBLR = rb(StereoLayout::LR);
  RBRLR = rb(StereoLayout::RLR);
  RBLRL = rb(StereoLayout::LRL);
  RBCyanred->setChecked(true);
  CBOnTop = named(new QCheckBox("[--]", panel3d), "CBOnTop", "L/R or R/L on top of each other");
  CBInterlaced = named(new QCheckBox("Interlaced", panel3d), "CBInterlaced",
                       "Interlaced = lines from left and right images one by one");
  {
    // One exclusive group for all eight layouts, although RBpanel4 sits in a nested row of its
    // own; stereoOptions relies on no more than one being checked.
    auto* layouts = new QButtonGroup(panel3d);
    auto* g = new QGridLayout(panel3d);
    g->setContentsMargins(4, 4, 4, 4);
    g->setVerticalSpacing(1);
    g->addWidget(RBCyanred, 0, 0);
    g->addWidget(RB2sep, 1, 0);
    g->addWidget(RBrocking, 2, 0);
    auto* panelLabels = new QLabel("[RL]\n[LR]", panel3d);
    panelLabels->setToolTip(layoutControl(StereoLayout::Panel4).hint);
    auto* p4 = new QHBoxLayout;
    p4->addWidget(RBpanel4);
    p4->addWidget(panelLabels);
    p4->addStretch();
    g->addLayout(p4, 3, 0);
    g->addWidget(RBRL, 0, 1);
    g->addWidget(RBLR, 1, 1);
    g->addWidget(RBRLR, 2, 1);
    g->addWidget(RBLRL, 3, 1);
    g->addWidget(CBOnTop, 0, 2);
    g->addWidget(CBInterlaced, 1, 2);
    for (QRadioButton* b : {RBCyanred, RB2sep, RBrocking, RBpanel4, RBRL, RBLR, RBRLR, RBLRL})
      layouts->addButton(b);
  }
  keepPlace(CBOnTop);
  keepPlace(CBInterlaced);
  {
    auto* g = new QGridLayout(GBstereo);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(CB2images, 0, 0);
    g->addWidget(LbAspect, 0, 1);
    g->addWidget(EdAspect, 0, 2);
    g->addWidget(LbAspectUnit, 0, 3);
    g->addWidget(LbRLshift, 1, 1);
    g->addWidget(EdRLshift, 1, 2);
    // The empty fifth column takes the spare width and keeps the angle and distance fields
    // together on the left, while panel3d spans all five.
    g->setColumnStretch(4, 1);
    g->addWidget(panel3d, 2, 0, 1, 5);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{LbAspect, EdAspect, LbAspectUnit, LbRLshift,
                                                    EdRLshift, panel3d})
    keepPlace(w);

  cbshadow = named(new QCheckBox("Relief", this), "cbshadow", "Adds shadows to intensify contours");
  BnGo3D = named(new QPushButton("Go", this), "BnGo3D");
  Bn3Dback = named(new QPushButton("Back", this), "Bn3Dback");
  BnGo3D->setDefault(true);

  // ---- the window: fields and rotation on the left, background and stereo on the right, the
  // hologram group beyond them in hologram mode.
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(6, 6, 6, 6);
  auto* left = new QVBoxLayout;
  auto* fields = new QGridLayout;
  fields->addWidget(LbZf, 0, 0);
  fields->addWidget(Edzf, 0, 1);
  fields->addWidget(LbSeam, 1, 0);
  fields->addWidget(Edseam, 1, 1);
  fields->addWidget(LbPerspect, 2, 0);
  fields->addWidget(Edperspect, 2, 1);
  keepPlace(LbSeam);
  keepPlace(Edseam);
  left->addLayout(fields);
  GBRotation->setMaximumWidth(250);
  left->addWidget(GBRotation);
  left->addWidget(RBrotation);
  left->addWidget(RBSkeleton);
  left->addStretch();
  auto* right = new QVBoxLayout;
  auto* mid = new QHBoxLayout;
  mid->addWidget(GBback);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(cbshadow);
  buttons->addStretch();
  buttons->addWidget(BnGo3D);
  buttons->addWidget(Bn3Dback);
  mid->addLayout(buttons);
  right->addLayout(mid);
  right->addWidget(GBstereo);
  right->addStretch();
  top->addLayout(left);
  top->addLayout(right, 1);
  top->setStretch(0, 0);
  // Unlike the controls passed to keepPlace, this group gives up its space when hidden, which lets
  // showoptions narrow the window outside hologram mode.
  top->addWidget(GBSkeleton);
}

void TForm3d::connectHandlers() {
  // go is tested at the click, not now, because it is assigned only after the window has been
  // constructed.
  connect(BnGo3D, &QPushButton::clicked, this, [this] {
    if (go) go();
  });
  // Only hides the window; the fields keep their contents for the next show.
  connect(Bn3Dback, &QPushButton::clicked, this, &QWidget::hide);
  // Every click on a mode, layout or background button.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
           RBrotation, RBSkeleton, CbAverage, CBCol, CB2images, RBCyanred, RB2sep, RBrocking,
           RBpanel4, RBRL, RBLR, RBRLR, RBLRL, CBOnTop, CBInterlaced, BGMid, BGBottom})
    connect(b, &QAbstractButton::toggled, this, [this] { showoptions(); });
  // Connected after the showoptions handler above, and Qt calls slots in connection order, so the
  // hologram group is already visible when hologramChosen fills it. Leaving the mode calls
  // nothing.
  connect(RBSkeleton, &QRadioButton::toggled, this, [this](bool on) {
    if (on && hologramChosen) hologramChosen();
  });
  connect(GBSkeleton, &HologramGroup::targetClicked, this, [this] {
    if (pickTarget) pickTarget();
  });
  // The stepping controls depend on this box alone and are not handled by showoptions.
  connect(CBStep, &QCheckBox::toggled, this, [this](bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{LbAxis, RBx, RBy, RBz, LbStep, Edstep,
                                                      LbRepeats, Edrepeats})
      w->setVisible(on);
  });
  // CBStep starts unchecked and sends no signal for that, so its controls are hidden here once.
  for (QWidget* w :
       std::initializer_list<QWidget*>{LbAxis, RBx, RBy, RBz, LbStep, Edstep, LbRepeats, Edrepeats})
    w->setVisible(false);
  // The repeats text decides the box: each change, typed or set by code, checks or clears CBStep,
  // and this in turn shows or hides the stepping controls. setParams has to block this signal.
  connect(Edrepeats, &QLineEdit::textChanged, this,
          [this](const QString& t) { CBStep->setChecked(stepwiseForRepeats(t.toStdString())); });
  connect(cbshadow, &QCheckBox::toggled, this, [this](bool on) {
    if (reliefToggled) reliefToggled(on);
  });
  connect(PNbg, &ColourBar::clicked, this, [this] {
    if (pickBackground) pickBackground();
  });
  // p is captured by value because the loop variable is gone by the time of a click.
  for (ColourBar* p : {PnWhite, PNSilver, PNBlack})
    connect(p, &ColourBar::clicked, this, [this, p] { PNbg->setColour(p->colour()); });
  // The fields rewritten with the decimal point when they are left (and EdAspect at every
  // change); the texts are read as reals with ".".
  for (QLineEdit* e : {Edx, Edy, Edz, Edzf, EdRLshift, Edstep}) e->installEventFilter(this);
  // textEdited is sent for typing only, so the setText below does not call this handler again.
  connect(EdAspect, &QLineEdit::textEdited, this, [this](const QString& t) {
    const QString d = qs(decimalsep(t.toStdString(), false));
    if (d != t) {
      // setText moves the cursor to the end; it is put back so that typing in the middle of the
      // number can go on.
      const int pos = EdAspect->cursorPosition();
      EdAspect->setText(d);
      EdAspect->setCursorPosition(pos);
    }
  });
  // Of these only Edseam is new. Installing the same filter object again does not make it run
  // twice, so the repeated fields still get one call per event.
  for (QLineEdit* e : {Edx, Edy, Edz, Edzf, Edseam}) e->installEventFilter(this);
  // Lets eventFilter see mouse presses on the label, which has no click signal of its own.
  LbRepeats->installEventFilter(this);
}

// Handles two cases: a watched field losing the focus has its decimal separator rewritten, and a
// press on LbRepeats hides the window.
bool TForm3d::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() == QEvent::FocusOut)
    if (auto* ed = qobject_cast<QLineEdit*>(obj)) {
      const QString d = qs(decimalsep(ed->text().toStdString(), false));
      // An unchanged text is not set again, which would only move the cursor. The event is not
      // consumed, so the field still does its own focus handling.
      if (d != ed->text()) ed->setText(d);
    }
  if (e->type() == QEvent::MouseButtonPress && obj == LbRepeats) {
    hide();
    // The press is consumed; the label does not see it.
    return true;
  }
  return QDialog::eventFilter(obj, e);
}

// Return and keypad Enter start the run directly and do not reach QDialog, which would otherwise
// press the default button. Escape hides the window without going through reject(), so no rejected
// signal is sent.
void TForm3d::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (go) go();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TForm3d::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The position is set on the first show only; later shows leave the window where the user put
  // it.
  if (!placed_) {
    // FormCreate: top 4, centred horizontally.
    placed_ = true;
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s) {
      const QRect a = s->availableGeometry();
      // For an area 1920 wide from x 0 and a frame 630 wide this gives x (1920 - 630) / 2 = 645, y
      // 4.
      move(a.x() + (a.width() - frameGeometry().width()) / 2, a.y() + 4);
    }
  }
  // This does not decide what is seen: showoptions below hides the four bars again unless "Colour"
  // is checked.
  for (ColourBar* p : {PnWhite, PNSilver, PNBlack, PNbg}) p->show();
  // At each show the current paint colour replaces both the background and the hologram target,
  // including colours set while the window was hidden.
  if (paintColour) {
    PNbg->setColour(paintColour());
    GBSkeleton->setTarget(paintColour());
  }
  showoptions();
  // With the focus on "Go" the space bar starts a run, and no text field is ready to be
  // overwritten by accident.
  BnGo3D->setFocus();
  raise();
}

void TForm3d::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow())
    st_.helpPage = std::string("form3d_") + st_.helpLetter + ".htm";
}

// The one mapping from a layout to its button; a new StereoLayout value needs a case here, a
// button in build and an entry in the list in stereoOptions.
QRadioButton* TForm3d::layoutButton(StereoLayout l) {
  switch (l) {
    case StereoLayout::RedCyan:
      return RBCyanred;
    case StereoLayout::Separate:
      return RB2sep;
    case StereoLayout::Rocking:
      return RBrocking;
    case StereoLayout::Panel4:
      return RBpanel4;
    case StereoLayout::RL:
      return RBRL;
    case StereoLayout::LR:
      return RBLR;
    case StereoLayout::RLR:
      return RBRLR;
    case StereoLayout::LRL:
      return RBLRL;
  }
  // Reached only with a value outside the cases above; it falls back to the layout that build
  // checks at the start.
  return RBCyanred;
}

// Derives visibility and width from the checked buttons alone, so it may be called at any time and
// as often as needed. The constructor, showEvent, setParams and the toggled handlers all rely on
// that. It also changes two boxes, CBOnTop and CBInterlaced, to keep their combination valid.
void TForm3d::showoptions() {
  const bool mean = CbAverage->isChecked();
  const bool holo = RBSkeleton->isChecked();
  const bool stereo = CB2images->isChecked();
  const bool colour = CBCol->isChecked();
  PnMidBottom->setVisible(mean);
  GBSkeleton->setVisible(holo);
  for (QWidget* w : std::initializer_list<QWidget*>{LbAspect, EdAspect, LbAspectUnit, panel3d,
                                                    LbRLshift, EdRLshift})
    w->setVisible(stereo);
  // The pixel-depth field belongs to the projection mode only.
  LbSeam->setVisible(!holo);
  Edseam->setVisible(!holo);
  for (ColourBar* p : {PNbg, PnWhite, PNSilver, PNBlack}) p->setVisible(colour);
  // The layout is read back from the radio buttons, so stereoOptions must not call showoptions in
  // its turn.
  const bool onTop = onTopVisible(stereoOptions().layout);
  CBOnTop->setVisible(onTop);
  CBInterlaced->setVisible(onTop);
  // Both boxes are cleared as well as hidden, because stereoOptions would still report a hidden
  // checked box. The signals are blocked since each toggled would call this method again from
  // within.
  if (!onTop) {
    const QSignalBlocker a(CBOnTop), b(CBInterlaced);
    CBOnTop->setChecked(false);
    CBInterlaced->setChecked(false);
  }
  // Interlaced implies on top. Clearing CBOnTop while CBInterlaced is checked therefore sets it
  // again at once; CBInterlaced has to be cleared first.
  if (CBInterlaced->isChecked() && !CBOnTop->isChecked()) {
    const QSignalBlocker a(CBOnTop);
    CBOnTop->setChecked(true);
  }
  // The client width: 770 with the hologram group, else 610.
  const int w = holo ? 770 : 610;
  setMinimumWidth(0);
  setMaximumWidth(QWIDGETSIZE_MAX);
  // Pins the minimum and maximum width together, so a resize from outside is held to this value: a
  // request for 760 ends at 610, or at 770 in hologram mode.
  setFixedWidth(w);
}

// Reads the window's own fields only. The relief texts and the minimum score keep their defaults
// and are filled in by the caller, and the stereo layout comes from stereoOptions.
View3dParams TForm3d::params() const {
  View3dParams p;
  p.zLength = ss(Edzf);
  p.seam = ss(Edseam);
  p.perspective = ss(Edperspect);
  p.x = ss(Edx);
  p.y = ss(Edy);
  p.z = ss(Edz);
  p.stepwise = CBStep->isChecked();
  // With neither X nor Z checked the axis is 'y'.
  p.axis = RBx->isChecked() ? 'x' : RBz->isChecked() ? 'z' : 'y';
  p.step = ss(Edstep);
  p.repeats = ss(Edrepeats);
  p.mean = CbAverage->isChecked();
  p.colour = CBCol->isChecked();
  // The colour is passed on even when "Colour" is off; p.colour tells whether it was chosen.
  p.background = PNbg->colour();
  p.bottom = BGBottom->isChecked();
  p.stereo = CB2images->isChecked();
  p.viewingAngle = ss(EdAspect);
  p.distance = ss(EdRLshift);
  p.relief = cbshadow->isChecked();
  return p;
}

// Writes a full set of values back, for example after a run has changed them. The layout buttons,
// the two boxes beside them and the hologram group are not part of View3dParams and stay as they
// are, apart from what showoptions corrects.
void TForm3d::setParams(const View3dParams& p) {
  Edzf->setText(qs(p.zLength));
  Edseam->setText(qs(p.seam));
  Edperspect->setText(qs(p.perspective));
  Edx->setText(qs(p.x));
  Edy->setText(qs(p.y));
  Edz->setText(qs(p.z));
  Edstep->setText(qs(p.step));
  {
    const QSignalBlocker b(Edrepeats);  // the repeats' rule would recheck the box
    Edrepeats->setText(qs(p.repeats));
  }
  // Not blocked, unlike the repeats field: the toggled handler has to show or hide the stepping
  // controls to suit the new state.
  CBStep->setChecked(p.stepwise);
  (p.axis == 'x' ? RBx : p.axis == 'z' ? RBz : RBy)->setChecked(true);
  CbAverage->setChecked(p.mean);
  CBCol->setChecked(p.colour);
  PNbg->setColour(p.background);
  (p.bottom ? BGBottom : BGMid)->setChecked(true);
  CB2images->setChecked(p.stereo);
  EdAspect->setText(qs(p.viewingAngle));
  EdRLshift->setText(qs(p.distance));
  {
    // Blocked so that restoring the value does not call reliefToggled, which would show or hide
    // the relief dialog.
    const QSignalBlocker b(cbshadow);
    cbshadow->setChecked(p.relief);
  }
  // Setting a box to the state it already has sends no signal, so the rules are applied once here
  // whatever changed.
  showoptions();
}

// Reads the layout and its two boxes. The anaglyph mode is not set here, as this window has no
// control for it.
StereoOptions TForm3d::stereoOptions() const {
  StereoOptions o;
  // The group is exclusive, so one button at most matches; with none checked o.layout keeps its
  // default. The cast is needed because layoutButton is not const, though it only looks up a
  // pointer.
  for (StereoLayout l :
       {StereoLayout::RedCyan, StereoLayout::Separate, StereoLayout::Rocking, StereoLayout::Panel4,
        StereoLayout::RL, StereoLayout::LR, StereoLayout::RLR, StereoLayout::LRL})
    if (const_cast<TForm3d*>(this)->layoutButton(l)->isChecked()) o.layout = l;
  o.onTop = CBOnTop->isChecked();
  o.interlaced = CBInterlaced->isChecked();
  return o;
}

}  // namespace tavelon
