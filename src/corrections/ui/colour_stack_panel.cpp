// The colour stacking panel and its commands.
#include "corrections/ui/colour_stack_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

#include "app/coloursource.h"
#include "app/resultview.h"
#include "app/ui/image_window_link.h"
#include "app/ui/main_window.h"
#include "app/ui/result_io.h"
#include "app/ui/result_window.h"

namespace tavelon {

ColourStackPanel::ColourStackPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("ColourStackPanel");
  LbTarget = new QLabel("Target colour", this);
  PnTarget = new QLabel(this);
  PnTarget->setObjectName("PnTarget");
  // The target is drawn as the label's palette background, which needs auto-fill to show.
  PnTarget->setAutoFillBackground(true);
  PnTarget->setFrameShape(QFrame::Box);
  PnTarget->setMinimumSize(120, 24);
  PnTarget->setToolTip("Click to choose the target colour");
  // A QLabel has no click signal, so its mouse presses are caught in eventFilter.
  PnTarget->installEventFilter(this);
  CBFilter = new QCheckBox("Strip non-target part", this);
  CBFilter->setObjectName("CBFilter");
  CBFilter->setToolTip("erase non-target colours in all pixels");
  BnColorstart = new QPushButton("Go", this);
  BnColorstart->setObjectName("BnColorstart");
  BnColorBack = new QPushButton("Back", this);
  BnColorBack->setObjectName("BnColorBack");
  BnColorstart->installEventFilter(this);
  auto* g = new QGridLayout(this);
  g->setContentsMargins(2, 0, 2, 0);
  g->addWidget(LbTarget, 0, 0);
  g->addWidget(PnTarget, 1, 0);
  g->addWidget(CBFilter, 2, 0);
  // The empty middle column takes the spare width and pushes the buttons to the right edge.
  g->setColumnStretch(1, 1);
  g->addWidget(BnColorstart, 0, 2);
  g->addWidget(BnColorBack, 2, 2);
  // go, back and pickTarget are filled in by registerColourStackCommands after construction. They
  // are looked up at the moment of the click, and an unset one does nothing.
  connect(BnColorstart, &QPushButton::clicked, this, [this] {
    if (go) go();
  });
  connect(BnColorBack, &QPushButton::clicked, this, [this] {
    if (back) back();
  });
  setTarget(0);
}

// Red sits in the lowest byte, then green, then blue. A target of 0x0080FF gives red "255", green
// "128" and blue "0".
ColourStackParams ColourStackPanel::params() const {
  ColourStackParams p;
  p.red = std::to_string(target_ & 0xFF);
  p.green = std::to_string((target_ >> 8) & 0xFF);
  p.blue = std::to_string((target_ >> 16) & 0xFF);
  p.strip = CBFilter->isChecked();
  return p;
}

void ColourStackPanel::setTarget(Colour c) {
  target_ = c;
  QPalette p = PnTarget->palette();
  p.setColor(QPalette::Window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  PnTarget->setPalette(p);
}

bool ColourStackPanel::eventFilter(QObject* obj, QEvent* e) {
  // Any mouse button counts, and the press is consumed whether or not pickTarget is set.
  if (obj == PnTarget && e->type() == QEvent::MouseButtonPress) {
    if (pickTarget) pickTarget();
    return true;
  }
  // BnColorstartKeyDown / KeyPress: Enter on the button runs "Go".
  if (obj == BnColorstart && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      if (go) go();
      return true;
    }
  }
  return QWidget::eventFilter(obj, e);
}

void Selecttargetcolours1Click(Shell& shell, ColourStackPanel& panel) {
  TForm1& m = shell.mainWindow();
  // The group is brought up before the focus is set, since a hidden button cannot hold the
  // keyboard focus. With "Go" focused, Enter starts the run through eventFilter.
  m.showPanel(m.GBColor);
  panel.setTarget(colourSource().paintColour());
  panel.BnColorstart->setFocus();
}

namespace {

// The colour dialog's fields EdR, EdG, EdB as typed, when the dialog exists and they still show
// the panel's target (their texts go into the names).
void takeFieldTexts(Shell& shell, ColourStackParams& p) {
  // The link is an interface, so the cast asks whether the object behind it is also a widget. If
  // it is not, or the dialog or one of its three fields is not found, p keeps the panel's own
  // numbers.
  auto* image = dynamic_cast<QWidget*>(&shell.imageWindow());
  QWidget* dialog = image ? image->findChild<QWidget*>("TForm9") : nullptr;
  if (!dialog) return;
  auto* r = dialog->findChild<QLineEdit*>("EdR");
  auto* g = dialog->findChild<QLineEdit*>("EdG");
  auto* b = dialog->findChild<QLineEdit*>("EdB");
  if (!r || !g || !b) return;
  // Starts as a copy of p so that the strip setting is carried along.
  ColourStackParams typed = p;
  typed.red = r->text().toStdString();
  typed.green = g->text().toStdString();
  typed.blue = b->text().toStdString();
  try {
    // The typed texts are taken just when they give the same target as the panel. They can change
    // how the numbers are spelled, but not which colour is stacked; a text that throws leaves p
    // untouched.
    if (colourTarget(typed) == colourTarget(p)) p = typed;
  } catch (const std::exception&) {
  }
}

}  // namespace

void goColourStack(Shell& shell, ColourStackPanel& panel) {
  AppState& st = shell.state();
  if (shell.busy() || st.list.marked == 0) return;
  ColourStackParams p = panel.params();
  takeFieldTexts(shell, p);
  const bool done = shell.runCommand([&] {
    colourTarget(p);  // checked before any window changes
    stretch_res_image(shell.resultWindow(), shell.imageWindow(), st.zoom);
    BnColorStartClick(st, shell.port(), p);
  });
  TForm1& m = shell.mainWindow();
  // Done before the result is tested, so the list is also redrawn after a run that failed.
  m.refreshList();
  if (!done || !st.stackResultPresent) return;
  TForm4& r = shell.resultWindow();
  r.show();
  r.raise();
  // The flip command enabled on "Depth map", then the result view.
  r.Showcomposition1->setEnabled(true);
  r.Showcomposition1->setText(kFlipDepth);
  r.Showcomposition1Click();
  for (const char* n : {"SaveResult1", "Print1", "Save3Dmap1"}) m.action(n)->setEnabled(true);
  if (m.ListBox1->count() > 0) m.ListBox1->setCurrentRow(0);
  r.enable3DView();
}

ColourStackPanel* registerColourStackCommands(CommandRegistry& r, Shell& shell) {
  TForm1& m = shell.mainWindow();
  auto* panel = new ColourStackPanel(m.GBColor);
  m.colorLayout()->addWidget(panel);
  panel->go = [&shell, panel] { goColourStack(shell, *panel); };
  panel->back = [&m] { m.BnBack1Click(); };
  // The colour dialog opens with the colour group in front; when the editing ends, the panel
  // is opened again and takes the chosen colour.
  panel->pickTarget = [&shell, panel] {
    // Set before the dialog is asked for, because the listener below follows colour changes only
    // while this is the last operation kind.
    shell.state().lastOperationKind = kOpColourStacking;
    // The answer comes later, when the panel may already be gone; the guard is then null and
    // nothing is opened.
    colourSource().requestColour(kOpColourStacking, [&shell, guard = QPointer(panel)] {
      if (guard) Selecttargetcolours1Click(shell, *guard);
    });
  };
  // Follows the paint colour live while the panel is visible. The kind test keeps colours chosen
  // for another operation from changing this target.
  const int listener = colourSource().addListener([panel, &shell](Colour c) {
    if (shell.state().lastOperationKind == kOpColourStacking && panel->isVisible())
      panel->setTarget(c);
  });
  // The listener holds a plain pointer to the panel, so it must be removed with it; otherwise the
  // next colour change would reach a deleted widget.
  QObject::connect(panel, &QObject::destroyed,
                   [listener] { colourSource().removeListener(listener); });
  r.add({"Selecttargetcolours1", [&shell, panel] { Selecttargetcolours1Click(shell, *panel); },
         nullptr});
  return panel;
}

}  // namespace tavelon
