// The merge dialog's texts, point fields and buttons.
#include "editing/ui/merge_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tavelon {

// Builds a small tool window with four text fields for two corresponding points and two buttons,
// and hands the texts out unparsed through params. Nothing is connected here: the owner fills the
// fields and connects the buttons through the public pointers.
TFormMerge::TFormMerge(QWidget* parent) : QDialog(parent) {
  setObjectName("TFormMerge");
  setWindowTitle("Merge or stitch two images");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  // Showing the dialog leaves the keyboard focus where it was, so picking points in the picture
  // windows is not interrupted.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel("This routine will merge two images so that they match", this));
  l->addWidget(new QLabel("at manually selected corresponding positions.", this));
  auto* g = new QGridLayout;
  g->addWidget(new QLabel("Selected positions", this), 0, 0);
  g->addWidget(new QLabel("x position", this), 0, 1);
  g->addWidget(new QLabel("y position", this), 0, 2);
  auto field = [this](const char* name) {
    auto* e = new QLineEdit("0", this);
    e->setObjectName(name);
    return e;
  };
  Edx1 = field("Edx1");
  Edy1 = field("Edy1");
  Edx2 = field("Edx2");
  Edy2 = field("Edy2");
  g->addWidget(new QLabel("1st image (left)", this), 1, 0);
  g->addWidget(Edx1, 1, 1);
  g->addWidget(Edy1, 1, 2);
  g->addWidget(new QLabel("2nd image (right)", this), 2, 0);
  g->addWidget(Edx2, 2, 1);
  g->addWidget(Edy2, 2, 2);
  l->addLayout(g);
  l->addWidget(new QLabel("RIGHT-click on corresponding positions in both images.", this));
  auto* b = new QHBoxLayout;
  BnGo = new QPushButton("Merge", this);
  BnGo->setObjectName("BnGo");
  BnCancel = new QPushButton("Back", this);
  BnCancel->setObjectName("BnCancel");
  b->addWidget(BnGo);
  b->addWidget(BnCancel);
  l->addLayout(b);
}

// The texts are not checked: an untouched field gives "0", a cleared one an empty string. Their
// order has to match the members of MergeParams.
MergeParams TFormMerge::params() const {
  return {Edx1->text().toStdString(), Edy1->text().toStdString(), Edx2->text().toStdString(),
          Edy2->text().toStdString()};
}

void TFormMerge::showInFront() {
  // Moved before it is shown, so it does not appear elsewhere first.
  move(420, 8);
  show();
  raise();
}

}  // namespace tavelon
