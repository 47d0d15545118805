// kvtool: the toolkit's operations from the command line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_options.h"
#include "core/base/file_writer.h"
#include "core/base/log.h"
#include "core/model/calendar.h"

#ifndef KV_VERSION
// The version shown by --version and the help when the build defines none.
#define KV_VERSION "0"
#endif

namespace kvtool {

std::vector<Command>& registry() {
  // Built on first use, so registerCommand works even from the static initialisers of other source
  // files, whatever their order.
  static std::vector<Command> all;
  return all;
}

void registerCommand(const Command& command) { registry().push_back(command); }

const std::vector<Command>& commands() {
  auto& all = registry();
  // Sorted in place on each call. Pointers from findCommand stay good only while no further
  // command is registered, since push_back may move the elements.
  std::sort(all.begin(), all.end(), [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return all;
}

static const Command* findCommand(const std::string& name) {
  for (const auto& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

int usageError(const char* commandName, const std::string& message) {
  std::fprintf(stderr, "kvtool %s: %s\n", commandName, message.c_str());
  // The usage line is left out when the name is not registered. The returned status lets a caller
  // end with "return usageError(...)".
  if (const Command* c = findCommand(commandName)) std::fprintf(stderr, "usage: kvtool %s\n", c->synopsis);
  return ExitUsage;
}

// Goes to standard output when help was asked for and to standard error after a usage error.
static void printHelp(std::FILE* out) {
  std::fprintf(out,
               "kvtool %s - the KalmoVik Toolkit on the command line\n\n"
               "usage: kvtool [-v] COMMAND [ARGS...]\n"
               "       kvtool help COMMAND\n\n"
               "options:\n"
               "  -v, --verbose   print the log to standard error\n"
               "  -h, --help      this text\n"
               "  --version       the version\n\n"
               "commands:\n",
               KV_VERSION);
  for (const auto& c : commands()) std::fprintf(out, "  %s\n", c.synopsis);
  std::fprintf(out, "\nExit status: 0 success, 1 an operation failed, 2 usage error.\n");
}

static void printCommandHelp(const Command& c) {
  std::printf("usage: kvtool %s\n", c.synopsis);
  // A command may leave its help null or empty; then the synopsis stands alone.
  if (c.help && *c.help) std::printf("\n%s\n", c.help);
}

}  // namespace kvtool

int main(int argc, char** argv) {
  kv::pinLocalTimeZone();  // before anything converts a date or starts a thread
  // A file-size limit is a write error, not a silent death; SIGINT and SIGTERM leave no
  // temporary file behind.
  kv::installHardStopHandlers();
  using namespace kvtool;
  std::vector<std::string> args(argv + 1, argv + argc);
  bool verbose = false;
  size_t i = 0;
  // Takes only the options before the command and stops at the first other word: for "-v dump x"
  // it ends with `i` at 1, on "dump".
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-v" || a == "--verbose") {
      verbose = true;
    } else if (a == "-h" || a == "--help") {
      printHelp(stdout);
      return ExitOk;
    } else if (a == "--version") {
      std::printf("kvtool %s\n", KV_VERSION);
      return ExitOk;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "kvtool: unknown option %s\n", a.c_str());
      printHelp(stderr);
      return ExitUsage;
    } else {
      break;
    }
  }
  if (i == args.size()) {
    std::fprintf(stderr, "kvtool: no command given\n");
    printHelp(stderr);
    return ExitUsage;
  }
  std::string name = args[i++];
  std::vector<std::string> rest;
  for (; i < args.size(); ++i) {
    // -v counts after the command too and is taken out here, so no command finds it among its
    // arguments.
    if (args[i] == "-v" || args[i] == "--verbose") verbose = true;
    else rest.push_back(args[i]);
  }

  // Handled before the lookup, so help needs no entry in the registry.
  if (name == "help") {
    if (rest.empty()) {
      printHelp(stdout);
      return ExitOk;
    }
    // For shell completion: the command names, or one command's options with their arguments.
    if (rest[0] == "--list") {
      for (const auto& c : commands()) std::printf("%s\n", c.name);
      return ExitOk;
    }
    if (rest[0] == "--options") {
      // The word --options itself counts, so exactly one command name must follow.
      if (rest.size() != 2) {
        std::fprintf(stderr, "kvtool: help --options takes one command name\n");
        return ExitUsage;
      }
      const Command* c = findCommand(rest[1]);
      if (!c) {
        std::fprintf(stderr, "kvtool: unknown command %s\n", rest[1].c_str());
        return ExitUsage;
      }
      for (const auto& o : commandOptions(*c))
        std::printf("%s%s%s\n", o.name.c_str(), o.argument.empty() ? "" : " ", o.argument.c_str());
      return ExitOk;
    }
    const Command* c = findCommand(rest[0]);
    if (!c) {
      std::fprintf(stderr, "kvtool: unknown command %s\n", rest[0].c_str());
      return ExitUsage;
    }
    printCommandHelp(*c);
    return ExitOk;
  }

  const Command* command = findCommand(name);
  if (!command) {
    std::fprintf(stderr, "kvtool: unknown command %s\n", name.c_str());
    printHelp(stderr);
    return ExitUsage;
  }
  // A help word anywhere in the arguments wins, even where an option would take it as its value,
  // and the command does not run.
  for (const auto& a : rest) {
    if (a == "-h" || a == "--help") {
      printCommandHelp(*command);
      return ExitOk;
    }
  }

  // Installed only now that a command will run; the log goes to standard error and so does not mix
  // with results on standard output.
  if (verbose) {
    kv::setLogSink(std::make_shared<kv::StreamLogSink>(stderr));
    kv::setLogLevel(kv::LogTrace);
  }
  // The command's own return value becomes the exit status.
  return command->run(rest);
}
