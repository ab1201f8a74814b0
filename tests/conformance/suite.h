// The toml-test suite as the conformance tests see it: its files, what its expected data says
// a key path reaches, and runs of the built binary over its files.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/toml_version.hpp"
#include "json.h"

namespace corvel::conformance {

/// One selection of the suite's files and the TOML version they are read as.
struct Suite {
  std::string name;           // for test names
  std::filesystem::path dir;  // holds valid/ and invalid/, as the build was told
  TomlVersion version;
  // The global options that make the binary read the files as `version`.
  std::vector<std::string> options;
};

/// Shows a suite by its name in test output.
inline void PrintTo(const Suite& suite, std::ostream* out) {
  *out << suite.name;
}

/// The TOML 1.0 selection (read without options, as by default) and the TOML 1.1 one.
std::vector<Suite> suites();

/// True when the suite's folder holds valid/ and invalid/.
bool suite_present(const Suite& suite);

/// The message a test gives when it skips because the suite folder is absent.
std::string suite_missing(const Suite& suite);

/// Every "*.toml" file below `folder` of the suite, at any depth, sorted by path.
std::vector<std::filesystem::path> toml_files(const Suite& suite, std::string_view folder);

/// The path of `file` relative to the suite folder, for messages.
std::string suite_name(const Suite& suite, const std::filesystem::path& file);

/// The whole content of `file`, byte for byte; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

/// True when `text` is valid UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool is_utf8(std::string_view text);

/// How one run of the binary ended, and what it printed.
struct BinaryRun {
  int status = -1;  // the exit status, or -1 when a signal ended the run
  int signal = 0;   // the signal that ended it, or 0
  std::string out;
  std::string err;
};

/// Runs the built corvel-core with `args` (the program name not included), standard input on
/// the null device, and waits for it. A failure to start it gives status 127.
BinaryRun run_binary(const std::vector<std::string>& args);

/// What a key path of the expected data reaches.
struct Reachable {
  enum class Kind { Leaf, Table, Array };

  Kind kind;
  std::string key;    // the key path, segments joined by "."
  std::string type;   // of a leaf: "string", "integer", "float", "bool", "datetime", ...
  std::string value;  // of a leaf: the decoded value in the suite's own spelling
};

/// Everything in the expected data `root` (a JSON object) that a key path can reach: leaves,
/// tables and arrays, in the file's order. Keys that are empty or hold "." are left out with
/// all they hold, and so is everything inside arrays.
std::vector<Reachable> reachable(const Json& root);

}  // namespace corvel::conformance
