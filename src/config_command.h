// The config command group: `config get FILE KEY` and `config patch FILE KEY=LITERAL ...`.
#pragma once

#include <string>
#include <vector>

namespace corvel::cli {

/// Runs the config command group on its operands (the arguments after "config", all valid
/// UTF-8), prints its one result or message, and returns the exit status: 0 done, 1 the file
/// or the engine failed (or `get` found nothing), 2 a usage fault, 101 a print failed.
int config_command(const std::vector<std::string>& operands);

}  // namespace corvel::cli
