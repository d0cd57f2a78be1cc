// tavelon-cli: the main jobs of TAVELON without a window. Exit codes: 0 done, 1 the operation
// failed, 2 bad arguments. Errors go to stderr, written file names to stdout.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fieldtable.h"
#include "cli/cli.h"

namespace tavelon::cli {

// The list is built on the first call, so code that registers a command before main starts finds
// it ready, whatever order the source files are initialised in.
std::vector<Command>& commands() {
  static std::vector<Command> list;
  return list;
}

namespace {
// Null while no stop flag is registered; atomic because the signal handler reads it at an
// arbitrary moment.
std::atomic<std::atomic<bool>*> stopTarget{nullptr};
volatile std::sig_atomic_t interruptSeen = 0;
// The first Ctrl+C stops the run after the current image; a second one ends the program.
void onInterrupt(int) {
  // Marked before the target is read. A Ctrl+C that arrives while no flag is registered is thus
  // remembered, and setStopFlagTarget passes it on to the next flag.
  interruptSeen = 1;
  if (std::atomic<bool>* t = stopTarget.load()) t->store(true);
  std::signal(SIGINT, SIG_DFL);
}
}  // namespace

std::atomic<bool>* stopFlagTarget() { return stopTarget.load(); }
void setStopFlagTarget(std::atomic<bool>* flag) {
  // Store first, then check: a signal before the store is caught by the check, and one after it
  // finds the flag through stopTarget. The other order would leave a gap in which a Ctrl+C is
  // lost.
  stopTarget.store(flag);
  if (flag && interruptSeen) flag->store(true);
}
bool interrupted() { return interruptSeen != 0; }

int intOption(const std::string& option, const std::string& value) {
  try {
    return strToInt(value);
  } catch (const ConversionError& e) {
    // Rethrown as a UsageError with the option's name in front, so that main adds the command's
    // usage line and exits with 2.
    throw UsageError(option + ": " + e.what());
  }
}

static void printHelp() {
  std::printf("Usage: tavelon-cli COMMAND [options] [FILE...]\n\n"
              "TAVELON turns series of photographs into better single images.\n\nCommands:\n");
  std::vector<HelpRow> rows;
  for (const auto& c : commands()) rows.push_back({c.usage, c.summary});
  rows.push_back({"", ""});
  rows.push_back({"help COMMAND", "options of one command"});
  rows.push_back({"--version", "the program's version"});
  const std::string text = formatHelpRows(rows);
  std::string out;  // the empty row stays an empty line
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    if (line.find_first_not_of(' ') == std::string::npos) line.clear();
    out += line + "\n";
    start = end + 1;
  }
  std::printf("%s\nExit codes: 0 done, 1 the operation failed, 2 bad arguments, 130 stopped by "
              "Ctrl+C.\n",
              out.c_str());
}

static const Command* find(const std::string& name) {
  for (const auto& c : commands())
    if (c.name == name) return &c;
  // A found command is returned as a pointer into the vector, so it holds only until another
  // command is registered.
  return nullptr;
}

}  // namespace tavelon::cli

int main(int argc, char** argv) {
  using namespace tavelon::cli;
  std::signal(SIGINT, onInterrupt);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    printHelp();
    // A call without arguments gets the same text as --help but counts as a usage error.
    return args.empty() ? kExitUsage : kExitOk;
  }
  if (args[0] == "--version") {
    std::printf("tavelon-cli %s\n", TAVELON_VERSION);
    return kExitOk;
  }
  if (args[0] == "help") {
    const Command* c = args.size() > 1 ? find(args[1]) : nullptr;
    if (!c) {
      printHelp();
      // Plain "help" succeeds; "help" with an unknown name prints the general help and exits with
      // 2.
      return args.size() > 1 ? kExitUsage : kExitOk;
    }
    std::printf("Usage: tavelon-cli %s\n%s\n\n%s", c->usage.c_str(), c->summary.c_str(), c->help.c_str());
    return kExitOk;
  }
  const Command* cmd = find(args[0]);
  if (!cmd) {
    std::fprintf(stderr, "tavelon-cli: unknown command '%s' (try --help)\n", args[0].c_str());
    return kExitUsage;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // Looked for before the command parses anything, so --help wins even where it stands as the
  // value of another option.
  for (const auto& a : rest) {
    if (a == "--") break;  // the rest are files
    if (a == "--help" || a == "-h") {
      std::printf("Usage: tavelon-cli %s\n%s\n\n%s", cmd->usage.c_str(), cmd->summary.c_str(), cmd->help.c_str());
      return kExitOk;
    }
  }
  try {
    // The body's return value becomes the exit code; exceptions are turned into codes only here.
    return cmd->run(rest);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tavelon-cli %s: %s\nUsage: tavelon-cli %s\n", cmd->name.c_str(), e.what(),
                 cmd->usage.c_str());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavelon-cli %s: %s\n", cmd->name.c_str(), e.what());
    return kExitFailed;
  }
}
