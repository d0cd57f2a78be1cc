// The merge dialog TFormMerge: the two corresponding points, picked with the mouse in the image
// and the result window or typed, and the buttons "Merge" and "Back".
#pragma once
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "editing/merge.h"

namespace tavelon {

class TFormMerge : public QDialog {
  Q_OBJECT
 public:
  explicit TFormMerge(QWidget* parent = nullptr);
  // The fields as typed.
  MergeParams params() const;
  // Top 8, left 420, in front.
  void showInFront();

  QLineEdit* Edx1;
  QLineEdit* Edy1;
  QLineEdit* Edx2;
  QLineEdit* Edy2;
  QPushButton* BnGo;
  QPushButton* BnCancel;
};

}  // namespace tavelon
