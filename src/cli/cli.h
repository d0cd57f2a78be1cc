// Shared pieces of tavelon-cli: the command registry, exit codes, the usage error and the
// port that reports progress on stderr.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/userport.h"

namespace tavelon::cli {

constexpr int kExitOk = 0;      // operation done
constexpr int kExitFailed = 1;  // operation failed (file, decoding, size ...)
constexpr int kExitUsage = 2;   // bad arguments

// Thrown for bad arguments; main prints it with the usage hint and exits with 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Command {
  std::string name;
  std::string usage;    // "stack [options] FILE..."
  std::string summary;  // one line for --help
  std::string help;     // full option text for "tavelon-cli help NAME"
  std::function<int(const std::vector<std::string>&)> run;
};

// Each cmd_*.cpp registers its command with a static Registrar.
std::vector<Command>& commands();
struct Registrar {
  explicit Registrar(Command c) { commands().push_back(std::move(c)); }
};

// Reads an integer option value; throws UsageError naming the option.
int intOption(const std::string& option, const std::string& value);

// The stop flag that Ctrl+C sets (installed by main for every command); interrupted() tells
// whether Ctrl+C was pressed.
std::atomic<bool>* stopFlagTarget();
void setStopFlagTarget(std::atomic<bool>* flag);
bool interrupted();

// Progress bar and messages on stderr; questions are answered with a fixed answer (No by
// default, so that nothing of the user's is replaced without a yes).
class CliPort : public UserPort {
 public:
  explicit CliPort(const std::string* label = nullptr, bool quiet = false, Answer answer = Answer::No)
      : label_(label), quiet_(quiet), answer_(answer) {}
  Answer confirm(const std::string& text, Buttons buttons) override;
  void inform(const std::string& text) override;
  void showError(const std::string& text) override;
  void progressStart() override;
  void progressReady() override;
  void pump() override;
  void progressAdvance(int done, int total) override;
  // Ends the progress bar's line on a terminal, so that what follows starts a line of its own.
  void endLine();
  // The run's stop flag: set again after Ctrl+C whenever a run starts or pumps, so that a run
  // that clears its flag as it starts still stops.
  void setStopFlag(std::atomic<bool>* stop) { stop_ = stop; }
  // Whether the progress bar is drawn (--quiet turns it off; messages stay).
  void setBar(bool on) { bar_ = on; }

 private:
  std::atomic<bool>* stop_ = nullptr;
  const std::string* label_;
  bool quiet_;
  Answer answer_;
  bool bar_ = true;
  bool barShown_ = false;
  bool clockRuns_ = false;
  std::chrono::steady_clock::time_point start_;
};

// The progress bar's text: label, the bar, frames done of total, the rate since the start and
// the time left at that rate ("--:--" while nothing is done yet), e.g.
// "Stacking [#########.....................] 3/10 frames  1.5 frames/s  0:05 left".
std::string progressText(const std::string& label, int done, int total, double seconds);

}  // namespace tavelon::cli
