#pragma once
// kvtool's subcommands. Each lives in a file of its own and registers itself here, so the main
// program lists and dispatches them without knowing them.
#include <string>
#include <vector>

namespace kvtool {

// Exit statuses of every subcommand.
enum ExitStatus : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

struct Command {
  const char* name;
  const char* synopsis;  // one line: "NAME ARGS..."
  const char* help;      // further lines shown by "kvtool help NAME" and --help
  int (*run)(const std::vector<std::string>& args);
};

void registerCommand(const Command& command);
const std::vector<Command>& commands();

// Prints "kvtool NAME: message" and the command's synopsis to standard error; returns ExitUsage.
int usageError(const char* commandName, const std::string& message);

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& command) { registerCommand(command); }
};

}  // namespace kvtool

#define KVTOOL_COMMAND(ident, ...) \
  static const ::kvtool::CommandRegistrar kvtoolRegistrar_##ident(::kvtool::Command{__VA_ARGS__})
