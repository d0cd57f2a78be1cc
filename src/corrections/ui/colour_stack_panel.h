// The colour stacking panel GBColor of the main window: the target colour (the colour dialog's
// paint colour), "Strip non-target part", "Go" and "Back"; and its joining to the program:
// "Colour-based stacking" (F3) opens it, "Go" runs the core's colour stacking.
#pragma once
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "app/ui/commands.h"
#include "corrections/colourstack.h"

namespace tavelon {

class ColourStackPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ColourStackPanel(QWidget* parent = nullptr);

  // The target as the panel shows it (PnTarget) and the strip box. The target's texts are the
  // numbers of the colour dialog's fields.
  ColourStackParams params() const;
  void setTarget(Colour c);
  Colour target() const { return target_; }

  QLabel* LbTarget;
  QLabel* PnTarget;  // the target colour; a click opens the colour dialog
  QCheckBox* CBFilter;
  QPushButton* BnColorstart;
  QPushButton* BnColorBack;

  std::function<void()> go, back, pickTarget;

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  Colour target_ = 0;
};

// Puts the panel into the main window's GBColor and registers "Colour-based stacking".
ColourStackPanel* registerColourStackCommands(CommandRegistry& r, Shell& shell);

// "Selecttargetcolours1Click": the panel in front at left 406 with the paint colour as target,
// "Go" focused.
void Selecttargetcolours1Click(Shell& shell, ColourStackPanel& panel);
// "Go": nothing while a command runs or with no marked image; the target is checked first,
// then the result window at the image window's zoom, the core's run, and the result window,
// its flip command and the File menu's saving as a finished run leaves them.
void goColourStack(Shell& shell, ColourStackPanel& panel);

}  // namespace tavelon
