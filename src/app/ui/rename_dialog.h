// TForm8, "Rename marked files": replaces a string in the names of the marked entries (and
// their files) and lets new generated files carry a prefix of the user's choice.
#pragma once
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "app/appstate.h"

namespace tavelon {

class TForm8 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm8(AppState& st, QWidget* parent = nullptr);

  QLineEdit* Edold;
  QLineEdit* EdNew;
  QLabel* Label1;
  QCheckBox* CBnewpname;
  QPushButton* BnGo;
  QPushButton* BnBack;

  // Called on activation with the dialog (the main window's formtotop).
  std::function<void(QWidget*)> onActivate;

 signals:
  // The entries were renamed; the main window redraws its list.
  void listRenamed();

 public slots:
  void BnGoClick();
  void BnBackClick();
  // The check box and every change of EdNew set the output prefix.
  void CBnewpnameClick();

 protected:
  void showEvent(QShowEvent* e) override;
  bool event(QEvent* e) override;

 private:
  AppState& st_;
};

}  // namespace tavelon
