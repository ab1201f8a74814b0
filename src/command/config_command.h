// The config command group: `config get FILE KEY` and `config patch FILE KEY=LITERAL ...`.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "corvel/config_file.hpp"
#include "files/file_rewrite.h"

namespace corvel::command {

/// Runs the config command group on its operands (the arguments after "config", all valid
/// UTF-8), prints its one result or message, and returns the exit status: 0 done, 1 the file
/// or the engine failed (or `get` found nothing), 2 a usage fault, 101 a print failed.
/// `options` tell how the file and the literals are read.
int config_command(const std::vector<std::string>& operands,
                   const config_file::Options& options = {});

/// Runs `config patch` on the file at `path` with the patch arguments, prints its message if
/// it fails, and returns the exit status. `at_step` is called at each step of the file's
/// replacement, for tests that stop a run there. `options` tell how the file and the
/// literals are read.
int patch_command(const std::string& path, std::span<const std::string> arguments,
                  const files::StepHook& at_step = {}, const config_file::Options& options = {});

}  // namespace corvel::command
