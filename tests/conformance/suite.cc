/*
 * Gathers the suite's files, runs the built binary and flattens the expected JSON into key paths.
 * suites names two selections whose folders come from build macros, and toml_files lists one
 * folder's .toml files in sorted order. run_binary starts the binary through the child-process
 * helper and folds a signal into the status. reachable walks the expected data depth first through
 * collect. It emits one Reachable per leaf, table and array, in the file's order.
 */
#include "suite.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "child_process.h"

namespace corvel::conformance {
namespace {

// A leaf of the expected data is an object of exactly two strings, "type" and "value".
bool is_leaf(const Json& json) {
  // Exactly two members are required, so an object holding "type", "value" and a third key counts
  // as a table.
  if (json.type != Json::Type::Object || json.members.size() != 2) {
    return false;
  }
  const Json* type = json.find("type");
  const Json* value = json.find("value");
  return type != nullptr && value != nullptr && type->type == Json::Type::String &&
         value->type == Json::Type::String;
}

// Recurses into objects only, so arrays are recorded but never entered. Paths start empty at the
// root: key "b" inside "a" gives "a.b".
void collect(const Json& table, const std::string& prefix, std::vector<Reachable>& out) {
  for (const auto& [key, json] : table.members) {
    // A key path splits at every "." and drops empty pieces, so these keys cannot be named.
    if (key.empty() || key.find('.') != std::string::npos) {
      continue;
    }
    const std::string path = prefix.empty() ? key : prefix + "." + key;
    if (is_leaf(json)) {
      out.push_back(
          {Reachable::Kind::Leaf, path, json.find("type")->text, json.find("value")->text});
    } else if (json.type == Json::Type::Object) {
      out.push_back({Reachable::Kind::Table, path, "", ""});
      collect(json, path, out);
    } else if (json.type == Json::Type::Array) {
      out.push_back({Reachable::Kind::Array, path, "", ""});
    }
  }
}

}  // namespace

std::vector<Suite> suites() {
  // TOML 1.0 runs with no options; TOML 1.1 passes "--toml 1.1".
  return {{"toml_1_0", CORVEL_TOML_TEST_DIR, TomlVersion::v1_0, {}},
          {"toml_1_1", CORVEL_TOML_TEST_1_1_DIR, TomlVersion::v1_1, {"--toml", "1.1"}}};
}

bool suite_present(const Suite& suite) {
  return std::filesystem::is_directory(suite.dir / "valid") &&
         std::filesystem::is_directory(suite.dir / "invalid");
}

std::string suite_missing(const Suite& suite) {
  return "the toml-test suite is not at " + suite.dir.string() +
         " (set CORVEL_TOML_TEST_DIR or CORVEL_TOML_TEST_1_1_DIR to its folder)";
}

std::vector<std::filesystem::path> toml_files(const Suite& suite, std::string_view folder) {
  std::vector<std::filesystem::path> files;
  // An error ends the walk silently, so a missing folder gives an empty list.
  std::error_code error;
  const std::filesystem::path root = suite.dir / folder;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".toml") {
      files.push_back(it->path());
    }
  }
  // Sorting makes the file order independent of the order the directory is listed in.
  std::sort(files.begin(), files.end());
  return files;
}

std::string suite_name(const Suite& suite, const std::filesystem::path& file) {
  return file.lexically_relative(suite.dir).string();
}

std::string read_file(const std::filesystem::path& file) {
  // Binary mode keeps every byte, CR included; a file that cannot be opened gives an empty string.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code = lead;
    char32_t least = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      least = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      least = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
      least = 0x80;
    } else if (lead >= 0x80) {
      return false;
    }
    if (text.size() - i < length) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms fall below `least`: E0 80 80 decodes to 0, under 0x800. F4 90 80 80 gives
    // 0x110000, which is too high, and ED A0 80 gives the surrogate 0xD800.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

BinaryRun run_binary(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {CORVEL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  corvel::test::ChildSetup setup;
  setup.null_stdin = true;
  // The suite's own options choose the version, whatever the caller's environment says.
  setup.in_child = [] { unsetenv("CORVEL_TOML_VERSION"); };
  corvel::test::ChildOutcome outcome = corvel::test::Child(argv, setup).finish();
  // A run ended by a signal reports status -1 along with that signal.
  return {outcome.signal != 0 ? -1 : outcome.status, outcome.signal, std::move(outcome.out),
          std::move(outcome.err)};
}

std::vector<Reachable> reachable(const Json& root) {
  std::vector<Reachable> out;
  collect(root, "", out);
  return out;
}

}  // namespace corvel::conformance
