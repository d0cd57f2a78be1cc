// tavelon-cli: the main jobs of TAVELON without a window. Exit codes: 0 done, 1 the operation
// failed, 2 bad arguments. Errors go to stderr, written file names to stdout.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/cli.h"

namespace tavelon::cli {

std::vector<Command>& commands() {
  static std::vector<Command> list;
  return list;
}

namespace {
std::atomic<bool>* stopTarget = nullptr;
void onInterrupt(int) {
  if (stopTarget) stopTarget->store(true);
}
}  // namespace

std::atomic<bool>* stopFlagTarget() { return stopTarget; }
void setStopFlagTarget(std::atomic<bool>* flag) { stopTarget = flag; }

int intOption(const std::string& option, const std::string& value) {
  try {
    return strToInt(value);
  } catch (const ConversionError& e) {
    throw UsageError(option + ": " + e.what());
  }
}

static void printHelp() {
  std::printf("Usage: tavelon-cli COMMAND [options] [FILE...]\n\n"
              "TAVELON turns series of photographs into better single images.\n\nCommands:\n");
  for (const auto& c : commands()) std::printf("  %-34s %s\n", c.usage.c_str(), c.summary.c_str());
  std::printf("\n  tavelon-cli help COMMAND         options of one command\n"
              "  tavelon-cli --version            the program's version\n\n"
              "Exit codes: 0 done, 1 the operation failed, 2 bad arguments.\n");
}

static const Command* find(const std::string& name) {
  for (const auto& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace tavelon::cli

int main(int argc, char** argv) {
  using namespace tavelon::cli;
  std::signal(SIGINT, onInterrupt);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    printHelp();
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
  for (const auto& a : rest)
    if (a == "--help" || a == "-h") {
      std::printf("Usage: tavelon-cli %s\n%s\n\n%s", cmd->usage.c_str(), cmd->summary.c_str(), cmd->help.c_str());
      return kExitOk;
    }
  try {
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
