// TFormStackFolders, "Stack multiple subfolders": the first-level subfolders of the list folder
// with their marks, the folder browser, the way to the stacking parameters, and "Go", which the
// program joins to the batch loop (stack_folders_commands.h).
#pragma once
#include <QDialog>
#include <QString>
#include <functional>

#include "app/appstate.h"
#include "stacking/stackfolders.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tavelon {

class TFormStackFolders : public QDialog {
  Q_OBJECT
 public:
  explicit TFormStackFolders(AppState& st, QWidget* parent = nullptr);

  // The dialog's list as the core holds it (ListBox1 shows it).
  const SubfolderList& list() const { return list_; }
  // Replaces the folder browser (tests): returns the chosen folder, or an empty text for
  // Cancel.
  void setFolderChooser(std::function<QString(const QString& start)> chooser) {
    chooser_ = std::move(chooser);
  }

  QLabel* Label1;  // "Current folder: " ...
  QLabel* Label2;  // "1st level subfolders (un/mark by double-clicking or toggle all): "
  QListWidget* ListBox1;
  QPlainTextEdit* Memo1;  // what the batch does
  QPushButton* StackSubFoldersGo;
  QPushButton* BnBack;
  QPushButton* BnSelectDir;
  QPushButton* BnSelectAll;
  QPushButton* Button1;

 signals:
  // "Go": the batch is to run over list().
  void goRequested();
  // "Set stacking params": the stacking panel is to be shown.
  void stackingParamsRequested();

 public slots:
  // Scans the list folder (and places the dialog at left 20, top 20 when shown).
  void FormShow();
  void StackSubFoldersGoClick();
  void BnBackClick();
  void BnSelectDirClick();
  void BnSelectAllClick();
  void Button1Click();
  void ListBox1DblClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // ScanDir on folder, and the labels and list box redrawn.
  void scan(const std::string& folder);
  void redrawList();

  AppState& st_;
  SubfolderList list_;
  std::function<QString(const QString&)> chooser_;
};

}  // namespace tavelon
