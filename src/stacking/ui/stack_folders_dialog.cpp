// The dialog of the batch stacking of subfolders.
#include "stacking/ui/stack_folders_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tavelon {

namespace {

QPushButton* button(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  // Push buttons in a QDialog are auto-default, so Enter could otherwise press one of them from
  // elsewhere in the dialog, "Go" included.
  b->setAutoDefault(false);
  return b;
}

const char* kHelp =
    "All first-level subfolders of the current folder are stacked, one after the other; the "
    "current folder itself is not.\n"
    "Each subfolder must hold the images of one stack only. Files whose names begin with "
    "\"qv\" are ignored, and so are files that are no images.\n"
    "Every stack is made with the current stacking parameters: set them first.\n"
    "All results are written into the upper-level (current) folder.";

}  // namespace

// The dialog keeps a reference to st, which must outlive it. The widgets are children of the
// dialog, so Qt deletes them with it. The list stays empty until the first show event scans the
// folder.
TFormStackFolders::TFormStackFolders(AppState& st, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), st_(st) {
  setObjectName("FormStackFolders");
  setWindowTitle("TAVELON  Stack multiple subfolders");
  // Showing the dialog leaves the keyboard focus with the window that had it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label2 = new QLabel(kSubfoldersLabel, this);
  Label2->setObjectName("Label2");
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  Memo1 = new QPlainTextEdit(kHelp, this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  StackSubFoldersGo = button(this, "StackSubFoldersGo", "Go");
  BnBack = button(this, "BnBack", "Cancel");
  BnSelectDir = button(this, "BnSelectDir", "Select upper-level folder");
  BnSelectAll = button(this, "BnSelectAll", "Toggle marks");
  Button1 = button(this, "Button1", "Set stacking params");

  auto* g = new QGridLayout(this);
  g->addWidget(Label1, 0, 0, 1, 3);
  g->addWidget(BnSelectDir, 1, 0);
  g->addWidget(Button1, 1, 1);
  g->addWidget(Label2, 2, 0, 1, 3);
  g->addWidget(ListBox1, 3, 0, 1, 2);
  g->addWidget(Memo1, 3, 2);
  g->addWidget(BnSelectAll, 4, 0);
  g->addWidget(StackSubFoldersGo, 5, 0);
  g->addWidget(BnBack, 5, 1);
  resize(620, 420);

  connect(StackSubFoldersGo, &QPushButton::clicked, this,
          &TFormStackFolders::StackSubFoldersGoClick);
  connect(BnBack, &QPushButton::clicked, this, &TFormStackFolders::BnBackClick);
  connect(BnSelectDir, &QPushButton::clicked, this, &TFormStackFolders::BnSelectDirClick);
  connect(BnSelectAll, &QPushButton::clicked, this, &TFormStackFolders::BnSelectAllClick);
  connect(Button1, &QPushButton::clicked, this, &TFormStackFolders::Button1Click);
  connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TFormStackFolders::ListBox1DblClick);
}

// Each show event scans again, so the list follows a list folder that changed while the dialog was
// closed.
void TFormStackFolders::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TFormStackFolders::FormShow() {
  move(20, 20);
  scan(st_.list.folder);
}

void TFormStackFolders::scan(const std::string& folder) {
  // The scan fills list_ first, because redrawList() only copies its lines into the box.
  ScanDir(st_, folder, list_);
  Label1->setText(QString::fromStdString(currentFolderLabel(folder)));
  Label2->setText(kSubfoldersLabel);
  redrawList();
}

void TFormStackFolders::redrawList() {
  // clear() drops the current row, so it is noted first and set again if it still exists: row 3
  // survives a redraw with 5 lines but not one with 2. Box rows and list_ lines share their index,
  // which ListBox1DblClick() relies on.
  const int row = ListBox1->currentRow();
  ListBox1->clear();
  for (const std::string& line : list_.lines) ListBox1->addItem(QString::fromStdString(line));
  if (row >= 0 && row < ListBox1->count()) ListBox1->setCurrentRow(row);
}

void TFormStackFolders::StackSubFoldersGoClick() {
  emit goRequested();
}

void TFormStackFolders::BnBackClick() {
  // Closing undoes nothing: a folder picked with BnSelectDirClick() stays the list folder.
  close();
}

void TFormStackFolders::BnSelectDirClick() {
  const QString start = QString::fromStdString(st_.list.folder);
  const QString chosen = chooser_
                             ? chooser_(start)
                             : QFileDialog::getExistingDirectory(this, "Select upper-level folder",
                                                                 start, QFileDialog::ShowDirsOnly);
  // Cancel gives an empty text and leaves folder and list as they were. The return also protects
  // back() below, which is undefined on an empty string.
  if (chosen.isEmpty()) return;
  std::string folder = QFile::encodeName(chosen).toStdString();
  // The list folder is kept with a closing slash: "/data/run" becomes "/data/run/", while the root
  // "/" stays as it is.
  if (folder.back() != '/') folder += '/';
  // The shared state changes at once, and goStackFolders() later takes this folder as the batch
  // target.
  st_.list.folder = folder;
  scan(folder);
}

void TFormStackFolders::BnSelectAllClick() {
  // The marks live in list_, so the box shows the change only after the redraw.
  toggleSubfolderMarks(st_, list_);
  redrawList();
}

void TFormStackFolders::Button1Click() {
  emit stackingParamsRequested();
}

void TFormStackFolders::ListBox1DblClick() {
  // The first press of the double-click has already made the clicked line the current row.
  toggleSubfolderMark(st_, list_, ListBox1->currentRow());
  redrawList();
}

}  // namespace tavelon
