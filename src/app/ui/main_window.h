// TForm1, the main window: the image list panel, the three parameter panels, the menus with
// their option menus, the two timers and the closing of the program. It owns no state of its
// own beyond widgets: the shared state is the AppState it is given; the questions go through
// the UserPort; the other windows are reached through WindowLinks.
#pragma once
#include <QGroupBox>
#include <QHash>
#include <QListWidget>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/ui/commands.h"
#include "app/ui/rename_dialog.h"
#include "app/ui/window_links.h"
#include "app/userport.h"

class QFileDialog;
class QMenu;

namespace tavelon {

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // Runs FormCreate with the command-line file names args (without the program name).
  TForm1(AppState& st, UserPort& ui, const std::vector<std::string>& args,
         QWidget* parent = nullptr);

  AppState& state() { return st_; }
  // The other windows; null skips every call to them.
  void setWindowLinks(WindowLinks* links) { links_ = links; }
  WindowLinks* windowLinks() const { return links_; }

  // The menu item or submenu action with this objectName (the item's name: "SaveResult1").
  QAction* action(const QString& name) const;
  // The menu with this objectName ("File1", "Imagelist1", "Stack1", "Options1", "Help1", or
  // an option submenu such as "DoSort").
  QMenu* menu(const QString& name) const;
  // Connects the registered commands to their menu items and marks their features present:
  // items of "Stack operations" are then enabled by their marked-count rule (and their own
  // rule) when the menu opens, the others at once and by their own rule whenever a menu opens.
  void useCommands(const CommandRegistry& registry);
  // One command without a rule.
  void connectCommand(const QString& name, std::function<void()> handler);
  // Rewrites the caption of a menu item or option submenu (an option's state).
  void setCaption(const QString& name, const QString& caption);

  QGroupBox* GBFiles;
  QListWidget* ListBox1;
  QGroupBox* GBSharp;
  QGroupBox* GBColor;
  QGroupBox* GBbackground;
  // The layouts that the parameter panels' own widgets are put into.
  QVBoxLayout* sharpLayout() const { return sharpLayout_; }
  QVBoxLayout* colorLayout() const { return colorLayout_; }
  QVBoxLayout* backgroundLayout() const { return backgroundLayout_; }
  // Shows one parameter panel in front at left 406 (hiding the other two).
  void showPanel(QGroupBox* panel);

  QTimer* Timer1;
  QTimer* Timer2;
  TForm8* Form8;

  // The open picture dialog with its filters, multiple selection and initial folder.
  QFileDialog* makeOpenDialog();
  // Replaces the open dialog (tests): returns the chosen paths, or nothing for Cancel.
  void setFileChooser(std::function<std::optional<QStringList>()> chooser) {
    chooser_ = std::move(chooser);
  }
  // The initial folder of the open picture dialog (the end of a batch sets it).
  void setOpenDialogFolder(const std::string& folder) { dialogFolder_ = folder; }
  // The path of tavelon.ini this window reads and writes.
  const std::string& iniPath() const { return iniPath_; }

  // Redraws the list box from the list (hint lines while empty) and the panel caption,
  // keeping the selected row where it still exists.
  void refreshList();
  // Hides the tool windows except sender, then the parameter panels if one is visible.
  void formtotop(QWidget* sender);

 public slots:
  void SelectPictures1Click();
  void AddimagesClick() { SelectPictures1Click(); }
  void Clearlist1Click();
  void Reverselist1Click();
  void Markall1Click();
  void Togglemarks1Click();
  void RemoveMARKEDfilesfromlist1Click();
  void Deleteallresfiles1Click();
  void Deleteallresfiles2Click();
  void Deletemarkedoriginals1Click();
  void Renamemarkedfiles1Click();
  void ListBox1Click();
  void ListBox1DblClick();
  void Stack1Click();
  void BnBack1Click();
  void ExitProgram1Click();
  void Timer1Timer();
  void Timer2Timer();
  // The common end of adding images.
  void afterloading();

 signals:
  // The main window has closed (FormCloseQuery allowed it): the program ends.
  void programEnds();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;
  // Files and folders dropped from a file manager are added as "Add image(s)" adds them.
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void buildMenus();
  void buildPanels();
  void FormCreate(const std::vector<std::string>& args);
  bool FormCloseQuery();
  void FormClose();
  void setScreenColour(const QColor& c);
  void selectRow(int row);
  void applyEnabledRules();
  // The common part of the open dialog and a drop: adds the paths and runs afterloading.
  void addPaths(const std::vector<std::string>& paths);

  AppState& st_;
  UserPort& ui_;
  WindowLinks* links_ = nullptr;
  std::string programDir_, iniPath_, dialogFolder_;
  std::function<std::optional<QStringList>()> chooser_;
  bool quietLoad_ = false;  // the next selection does not report a failed load again
  QVBoxLayout* sharpLayout_ = nullptr;
  QVBoxLayout* colorLayout_ = nullptr;
  QVBoxLayout* backgroundLayout_ = nullptr;
  QHash<QString, std::function<bool()>> rules_;  // the registered enabling rules by item
};

}  // namespace tavelon
