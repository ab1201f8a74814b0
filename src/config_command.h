// The config command group: the get and patch operations.
#pragma once

#include <string>
#include <vector>

namespace corvel::cli {

/// Runs the config command group on its operands (the arguments after "config") and returns
/// the exit status.
int config_command(const std::vector<std::string>& operands);

}  // namespace corvel::cli
