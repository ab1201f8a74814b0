// Reading the command line: the options before the command group and among the operands after
// the operation, the `--` that ends them, help and version, the TOML version of the run, and
// every usage fault found before the config command group runs.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "command/config_command.h"

namespace corvel::command {

/// What a command line asks for.
enum class Request {
  Command,  // run the config command group
  Help,     // print the help text
  Version,  // print the version line
  Fault,    // a usage fault, with its message
};

/// A command line as read: what it asks for, and for the config command group its operands
/// (the options among them and the `--` taken out) and what the options ask of it.
struct CommandLine {
  Request request = Request::Command;
  /// The message of a usage fault, printed on standard error with status 2.
  std::string fault;
  /// The arguments after "config" that are no options: the operation, then its operands.
  std::vector<std::string> operands;
  CommandOptions options;
};

/// Reads the process arguments `args` (the program name first), with the environment variable
/// that names the TOML version where no option does. Every argument that decides the run is
/// checked to be UTF-8; help and version end the reading, and what follows them is not looked
/// at.
[[nodiscard]] CommandLine read_command_line(std::span<char* const> args);

}  // namespace corvel::command
