// "Hologram parameters": builds the controls with their captions, hints and start values, keeps
// their visibility by mode and moves the texts between the controls and HologramParams.
#include "depth3d/ui/hologram_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QMouseEvent>

namespace tavelon {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// Returns the widget with its own type, so that creating, naming and storing it fit in one
// expression.
template <class W>
W* named(W* w, const char* name, const char* hint = nullptr) {
  w->setObjectName(name);
  if (hint) w->setToolTip(hint);
  return w;
}

// Hidden controls keep their place, so that the group does not jump when the mode changes.
void keepPlace(QWidget* w) {
  QSizePolicy p = w->sizePolicy();
  p.setRetainSizeWhenHidden(true);
  w->setSizePolicy(p);
}

}  // namespace

HoloColourPanel::HoloColourPanel(QWidget* parent) : QFrame(parent) {
  // Without this the widget would not paint the palette's Window colour that setColour changes,
  // and the panel would not show its colour.
  setAutoFillBackground(true);
  setFrameShape(QFrame::Box);
  setMinimumSize(40, 18);
  setCursor(Qt::PointingHandCursor);
}

void HoloColourPanel::setColour(Colour c) {
  colour_ = c;
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(redOf(c), greenOf(c), blueOf(c)));
  setPalette(p);
}

void HoloColourPanel::mousePressEvent(QMouseEvent* e) {
  QFrame::mousePressEvent(e);
  if (e->button() == Qt::LeftButton) emit clicked();
}

HologramGroup::HologramGroup(QWidget* parent) : QGroupBox("Hologram parameters", parent) {
  setObjectName("GBSkeleton");
  // The start values come from a default HologramParams, so changing a default there changes the
  // controls too.
  const HologramParams start;
  RBSharp = named(new QRadioButton("Based on sharp areas", this), "RBSharp");
  RBcolor = named(new QRadioButton("Based on target colour", this), "RBcolor");
  auto* modes = new QButtonGroup(this);
  modes->addButton(RBSharp);
  modes->addButton(RBcolor);
  RBSharp->setChecked(!start.colourMode);
  RBcolor->setChecked(start.colourMode);

  LbRadius = named(new QLabel("Filter radius", this), "LbRadius");
  Edff2 = named(new QLineEdit(qs(start.radius), this), "Edff2");
  LbMincont = named(new QLabel("Minimum contrast", this), "LbMincont");
  EdMincont = named(new QLineEdit(qs(start.minContrast), this), "EdMincont");
  LbTolerance = named(new QLabel("Tolerance", this), "LbTolerance");
  Edtolerance = named(new QLineEdit(qs(start.tolerance), this), "Edtolerance");
  PnTarget = named(new HoloColourPanel(this), "PnTarget", "Click to select colour");
  PnTarget->setColour(start.target);
  CBHoloMap = named(new QCheckBox("Save depth map", this), "CBHoloMap");
  CBExportLayers = named(new QCheckBox("Export layers", this), "CBExportLayers");
  CBHoloMap->setChecked(start.saveMap);
  CBExportLayers->setChecked(start.exportLayers);
  for (QLineEdit* e : {Edff2, EdMincont, Edtolerance}) e->setFixedWidth(40);
  // These are exactly the controls showoptions hides or shows; a new control that depends on the
  // mode belongs in both places.
  for (QWidget* w : std::initializer_list<QWidget*>{LbRadius, Edff2, LbMincont, EdMincont,
                                                    LbTolerance, Edtolerance, PnTarget})
    keepPlace(w);

  auto* g = new QGridLayout(this);
  g->addWidget(RBSharp, 0, 0, 1, 2);
  g->addWidget(RBcolor, 1, 0, 1, 2);
  g->addWidget(LbRadius, 2, 0);
  g->addWidget(Edff2, 2, 1);
  g->addWidget(LbMincont, 3, 0);
  g->addWidget(EdMincont, 3, 1);
  g->addWidget(LbTolerance, 4, 0);
  g->addWidget(Edtolerance, 4, 1);
  g->addWidget(PnTarget, 5, 0, 1, 2);
  g->addWidget(CBHoloMap, 6, 0, 1, 2);
  g->addWidget(CBExportLayers, 7, 0, 1, 2);

  // clicked comes from the user and not from setChecked, so setParams changes the mode without
  // emitting modeChanged. The visibility is updated first, so receivers find the controls already
  // in the new mode.
  for (QRadioButton* b : {RBSharp, RBcolor})
    connect(b, &QRadioButton::clicked, this, [this] {
      showoptions();
      emit modeChanged();
    });
  connect(PnTarget, &HoloColourPanel::clicked, this, &HologramGroup::targetClicked);
  showoptions();
}

// Texts are handed over as typed, without parsing or range checks, and those of hidden controls
// are included. Fields of h without a control here keep their values.
void HologramGroup::readInto(HologramParams& h) const {
  h.colourMode = RBcolor->isChecked();
  h.radius = Edff2->text().toStdString();
  h.minContrast = EdMincont->text().toStdString();
  h.tolerance = Edtolerance->text().toStdString();
  h.target = PnTarget->colour();
  h.saveMap = CBHoloMap->isChecked();
  h.exportLayers = CBExportLayers->isChecked();
}

void HologramGroup::setParams(const HologramParams& h) {
  // Qt ignores unchecking the checked button of an exclusive group. Going from sharp to colour,
  // this line has no effect and the next one makes the switch; going back, this line does it.
  RBSharp->setChecked(!h.colourMode);
  RBcolor->setChecked(h.colourMode);
  Edff2->setText(qs(h.radius));
  EdMincont->setText(qs(h.minContrast));
  Edtolerance->setText(qs(h.tolerance));
  PnTarget->setColour(h.target);
  CBHoloMap->setChecked(h.saveMap);
  CBExportLayers->setChecked(h.exportLayers);
  // Needed because setChecked does not trigger the clicked handler that otherwise updates the
  // visibility.
  showoptions();
}

// Starts from what the controls show now and writes back only radius and minimum contrast, so
// anything else copyStackFields changed in h would not reach the controls.
void HologramGroup::modeChosen(const std::string& fixedMixText, const std::string& minScoreText) {
  HologramParams h = params();
  copyStackFields(h, fixedMixText, minScoreText);
  Edff2->setText(qs(h.radius));
  EdMincont->setText(qs(h.minContrast));
}

// The two sets are shown in turn, depending on RBcolor alone. Hiding leaves the texts alone, so
// values typed for one mode are still there after switching away and back.
void HologramGroup::showoptions() {
  const bool colour = RBcolor->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{LbTolerance, Edtolerance, PnTarget})
    w->setVisible(colour);
  for (QWidget* w : std::initializer_list<QWidget*>{LbMincont, EdMincont, LbRadius, Edff2})
    w->setVisible(!colour);
}

}  // namespace tavelon
