// The rename dialog.
#include "app/ui/rename_dialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>

#include "app/listcommands.h"

namespace tavelon {

// Asks for an old and a new string and renames the marked files with them. Go, or Enter in EdNew,
// runs the renaming, reports it through listRenamed and hides the dialog. Separately, the check
// box and the new string set the output prefix in the shared state at once, without Go.
TForm8::TForm8(AppState& st, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), st_(st) {
  setObjectName("Form8");
  setWindowTitle("TAVELON    Rename marked files");
  Edold = new QLineEdit("qv", this);
  Edold->setObjectName("Edold");
  EdNew = new QLineEdit(this);
  EdNew->setObjectName("EdNew");
  Label1 = new QLabel("String to be replaced   ===>    New string", this);
  CBnewpname = new QCheckBox("Do with all new qv files ", this);
  CBnewpname->setObjectName("CBnewpname");
  BnGo = new QPushButton("Go", this);
  BnGo->setObjectName("BnGo");
  // Otherwise Enter in EdNew could also press this button, and BnGoClick would run twice.
  BnGo->setAutoDefault(false);
  BnBack = new QPushButton("OK / Back", this);
  BnBack->setObjectName("BnBack");
  BnBack->setAutoDefault(false);

  auto* g = new QGridLayout(this);
  g->addWidget(Label1, 0, 0, 1, 2);
  g->addWidget(Edold, 1, 0);
  g->addWidget(EdNew, 1, 1);
  g->addWidget(CBnewpname, 2, 0, 1, 2);
  g->addWidget(BnGo, 3, 0);
  g->addWidget(BnBack, 3, 1);

  connect(BnGo, &QPushButton::clicked, this, &TForm8::BnGoClick);
  connect(EdNew, &QLineEdit::returnPressed, this, &TForm8::BnGoClick);
  connect(BnBack, &QPushButton::clicked, this, &TForm8::BnBackClick);
  connect(CBnewpname, &QCheckBox::clicked, this, &TForm8::CBnewpnameClick);
  // The prefix follows each edit, so text typed after ticking the box counts too.
  connect(EdNew, &QLineEdit::textChanged, this, &TForm8::CBnewpnameClick);
}

void TForm8::BnGoClick() {
  renameMarked(st_, Edold->text().toStdString(), EdNew->text().toStdString());
  // Emitted after the renaming, so receivers see the new names.
  emit listRenamed();
  hide();
}

void TForm8::BnBackClick() {
  hide();
}

void TForm8::CBnewpnameClick() {
  st_.outputPrefix = renamePrefix(CBnewpname->isChecked(), EdNew->text().toStdString());
}

void TForm8::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    QRect r = s->availableGeometry();
    // Centred by the frame's width: 400 on a 1920 screen gives x 760.
    move(r.x() + (r.width() - frameGeometry().width()) / 2, r.y() + 4);
  }
  EdNew->setFocus();
}

bool TForm8::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && onActivate) onActivate(this);
  return QDialog::event(e);
}

}  // namespace tavelon
