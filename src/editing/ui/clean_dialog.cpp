// The clean-background dialog: panels, ranges, brush width and buttons.
#include "editing/ui/clean_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QVBoxLayout>

#include "base/error.h"

namespace tavelon {

// Lets the user set a selected and a background colour, two tolerance ranges and a brush width for
// cleaning. The colours and ranges meet in recompute, which runs after each change of one of them
// and stores its result in colours_. Clicking either colour panel makes the selected colour the
// background. Brush changes, conversion errors, saving and leaving go out through callbacks, which
// are checked at the time of use and may be assigned after construction.
TForm19::TForm19(QWidget* parent) : QDialog(parent) {
  setObjectName("TForm19");
  setWindowTitle("TAVELON   Clean background");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* top = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  top->addLayout(g);
  Selectedcolour = new ColourPanel("Selected colour", this);
  Selectedcolour->setObjectName("Selectedcolour");
  Selectedcolour->setMinimumSize(120, 30);
  PaTColour = new ColourPanel("Background colour", this);
  PaTColour->setObjectName("PaTColour");
  PaTColour->setMinimumSize(120, 30);
  g->addWidget(Selectedcolour, 0, 0);
  g->addWidget(new QLabel("(Right-click image to select)", this), 1, 0);
  g->addWidget(PaTColour, 0, 1);
  auto* hint = new QLabel(
      "(Click on one of the \nsquares to set the\nselected colour as\nbackground)", this);
  g->addWidget(hint, 1, 1);
  // The initial ranges are set before textChanged is connected, so building the dialog computes
  // nothing.
  EdTolBright = new QLineEdit("60", this);
  EdTolBright->setObjectName("EdTolBright");
  EdTolCol = new QLineEdit("45", this);
  EdTolCol->setObjectName("EdTolCol");
  g->addWidget(new QLabel("Brightness range", this), 2, 0);
  g->addWidget(EdTolBright, 2, 1);
  g->addWidget(new QLabel("Colour range", this), 3, 0);
  g->addWidget(EdTolCol, 3, 1);
  brush = new BrushWidthField(this);
  // A direct pointer to the edit inside the brush field, not a second control.
  Edbrush = brush->Edbrush;
  g->addWidget(new QLabel("Brush width", this), 4, 0);
  g->addWidget(brush, 4, 1);
  EditingButtons eb = addEditingButtons(this, top);
  BnOverwrite = eb.BnOverwrite;
  BnSaveNew = eb.BnSaveNew;
  BnCancel = eb.BnCancel;
  Label13 = eb.Label13;

  // setBackground comes first, so the panel and the computed colours are up to date before the
  // callback runs.
  auto takeSelected = [this] {
    setBackground(colours_.selected);
    if (backgroundChosen) backgroundChosen(colours_.selected);
  };
  connect(Selectedcolour, &ColourPanel::clicked, this, takeSelected);
  connect(PaTColour, &ColourPanel::clicked, this, takeSelected);
  // Runs at every keystroke, so a half-typed range can be reported as a conversion error.
  connect(EdTolBright, &QLineEdit::textChanged, this, [this] { recompute(); });
  connect(EdTolCol, &QLineEdit::textChanged, this, [this] { recompute(); });
  connectBrushField(
      brush,
      [this](int v) {
        if (brushWidthChanged) brushWidthChanged(v);
      },
      [this](const std::string& m) {
        if (conversionError) conversionError(m);
      });
  // Overwriting leaves with 2; Back out by the cancel button or the close box gives 0.
  connect(BnOverwrite, &QPushButton::clicked, this, [this] {
    if (exitRequested) exitRequested(2);
  });
  connect(BnSaveNew, &QPushButton::clicked, this, [this] {
    if (saveNewRequested) saveNewRequested();
  });
  connect(BnCancel, &QPushButton::clicked, this, [this] {
    if (exitRequested) exitRequested(0);
    // hide() sends no close event, so closeEvent does not request the exit a second time.
    hide();
  });
}

void TForm19::setSelected(Colour c) {
  // Stored before recompute(), which takes its input colours from colours_.
  colours_.selected = c;
  Selectedcolour->setColour(c);
  recompute();
}

void TForm19::setBackground(Colour c) {
  colours_.background = c;
  PaTColour->setColour(c);
  recompute();
}

void TForm19::recompute() {
  try {
    // A text that cannot be converted throws before the assignment, so colours_ keeps its last
    // computed values together with the newly set colour.
    colours_ = calculate_colours(colours_.selected, colours_.background,
                                 EdTolBright->text().toStdString(), EdTolCol->text().toStdString());
  } catch (const ConversionError& e) {
    if (conversionError) conversionError(e.what());
  }
}

void TForm19::showAt(int left) {
  move(left, 38);
  show();
  raise();
}

void TForm19::closeEvent(QCloseEvent* e) {
  if (exitRequested) exitRequested(0);
  QDialog::closeEvent(e);
}

}  // namespace tavelon
