// The config command group: `config get FILE KEY` and `config patch FILE KEY=LITERAL ...`.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "corvel/config_file.hpp"
#include "files/file_rewrite.h"

namespace corvel::command {

/// What `config patch` does with the new text.
enum class PatchOutput {
  Write,  // make it the file's content (print it, for standard input)
  Diff,   // print a unified diff from the old text to it, and write nothing
  Check,  // tell by the exit status alone whether it differs from the old text
};

/// What the options ask of the config command group.
struct CommandOptions {
  /// How the file and the literals are read, and whether a set may make what is not there.
  config_file::Options engine;
  /// `get` prints JSON.
  bool json = false;
  PatchOutput patch = PatchOutput::Write;
};

/// Runs the config command group on its operands (the arguments after "config", all valid
/// UTF-8, the options taken out), prints its one result or message, and returns the exit
/// status: 0 done, 1 the file or the engine failed (or `get` found nothing), 2 a usage fault,
/// 101 a print failed. With `--check`: 0 the file is up to date, 1 the patch would change it,
/// 2 any failure. A FILE of "-" is standard input.
int config_command(const std::vector<std::string>& operands, const CommandOptions& options = {});

/// Runs `config patch` on the file at `path` ("-": standard input, the new text going to
/// standard output) with the patch arguments, prints its message if it fails, and returns the
/// exit status. `at_step` is called at each step of the file's replacement, for tests that stop
/// a run there.
int patch_command(const std::string& path, std::span<const std::string> arguments,
                  const files::StepHook& at_step = {}, const CommandOptions& options = {});

}  // namespace corvel::command
