// How a subsystem's windows join the program: the menu commands it registers (by the id of the
// main window's item), the shell it registers them against (shared state, user port, the shell's
// windows, the tool windows that formtotop hides) and runCommand, the one way a GUI command runs
// (busy state, error box, progress window closed, list redrawn).
#pragma once
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/userport.h"

class QWidget;

namespace tavelon {

class ImageWindowLink;
class TForm1;
class TForm4;
class TForm7;

// One menu command: the item's objectName in the main window's menus ("Averagemarked1"), what
// choosing it does, and an optional rule by which it is enabled when its menu opens (items of
// "Stack operations" are held to their marked-count rule besides). The main window keeps the
// item's caption, place and key; an item that nobody registers stays disabled.
struct MenuCommand {
  std::string id;
  std::function<void()> handler;
  std::function<bool()> enabled;
};

class CommandRegistry {
 public:
  void add(MenuCommand c) { commands_.push_back(std::move(c)); }
  const std::vector<MenuCommand>& commands() const { return commands_; }
  // The command registered under id, or null.
  const MenuCommand* find(const std::string& id) const {
    for (const auto& c : commands_)
      if (c.id == id) return &c;
    return nullptr;
  }

 private:
  std::vector<MenuCommand> commands_;
};

// Runs GUI commands one at a time. run(body): nothing while another command runs; busy for the
// body's length; on an error (any std::exception) the progress window is closed if it is open
// (it would count on, and its watchdog end the program), the list is redrawn and the message
// goes to the standard error box; otherwise the list is redrawn. Returns whether the body ran to
// its end.
class CommandRunner {
 public:
  CommandRunner(UserPort& port, TForm7& progress, std::function<void()> refresh)
      : port_(port), progress_(progress), refresh_(std::move(refresh)) {}
  bool busy() const { return busy_; }
  bool run(const std::function<void()>& body);

 private:
  UserPort& port_;
  TForm7& progress_;
  std::function<void()> refresh_;
  bool busy_ = false;
};

// What a subsystem's registration may use of the program.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual AppState& state() = 0;
  virtual UserPort& port() = 0;
  virtual TForm1& mainWindow() = 0;
  virtual TForm4& resultWindow() = 0;
  virtual ImageWindowLink& imageWindow() = 0;
  // runCommand: see CommandRunner::run.
  virtual bool runCommand(const std::function<void()>& body) = 0;
  virtual bool busy() const = 0;
  // A tool window that formtotop hides when another one comes to the front.
  virtual void addToolWindow(QWidget* w) = 0;
};

}  // namespace tavelon
