#include "command/command_line.h"

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/config_command.h"
#include "corvel/config_file.hpp"
#include "corvel/toml_version.hpp"
#include "support/quote.h"
#include "support/utf8.h"

namespace corvel::command {
namespace {

constexpr std::string_view kUsage = "usage: corvel-core config <operation> <file> ...";

// The environment variable that names the TOML version when no --toml option does.
constexpr const char* kVersionVariable = "CORVEL_TOML_VERSION";

// The argument after which no argument is an option.
constexpr std::string_view kEndOfOptions = "--";

constexpr std::string_view kKeyLanguageNames = "plain, toml";

// What the options set, wherever they stand.
struct Options {
  std::optional<TomlVersion> toml;
  bool json = false;
  bool diff = false;
  bool check = false;
  bool existing = false;
  config_file::KeyLanguage keys = config_file::KeyLanguage::Plain;
};

// An option that is a flag, and what it sets. Each may be given once.
struct Flag {
  std::string_view name;
  bool Options::*set;
};
constexpr Flag kFlags[] = {
    {"--json", &Options::json},
    {"--diff", &Options::diff},
    {"--check", &Options::check},
    {"--existing", &Options::existing},
};

std::string not_utf8(std::string_view argument) {
  return "argument is not valid UTF-8: " + support::quote_argument(argument);
}

// Tells whether `args[pos]` is the option `name` that takes a value, given as "NAME VALUE" or
// "NAME=VALUE"; if so sets `value` (std::nullopt for a NAME that ends the arguments) and
// leaves `pos` at its last argument.
bool option_value(std::span<char* const> args, std::size_t& pos, std::string_view name,
                  std::optional<std::string_view>& value) {
  const std::string_view arg = args[pos];
  if (arg == name) {
    value = pos + 1 < args.size() ? std::optional<std::string_view>(args[++pos]) : std::nullopt;
    return true;
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

// Reads the option at `args[pos]`, and its value, into `options`, leaving `pos` at its last
// argument; false when `args[pos]` is no option. The fault of a faulty option goes into
// `fault`: a flag given again, a missing or unsupported TOML version or key language.
bool read_option(std::span<char* const> args, std::size_t& pos, Options& options,
                 std::string& fault) {
  const std::string_view arg = args[pos];
  for (const Flag& flag : kFlags) {
    if (arg == flag.name) {
      if (options.*flag.set) {
        fault = "option " + std::string(flag.name) + " given twice";
      }
      options.*flag.set = true;
      return true;
    }
  }
  std::optional<std::string_view> value;
  if (option_value(args, pos, "--keys", value)) {
    if (!value) {
      fault =
          "option --keys needs a key language (supported: " + std::string(kKeyLanguageNames) + ")";
    } else if (*value == "plain" || *value == "toml") {
      options.keys =
          *value == "toml" ? config_file::KeyLanguage::Toml : config_file::KeyLanguage::Plain;
    } else {
      fault = "unsupported key language " + support::quote_argument(*value) +
              " (supported: " + std::string(kKeyLanguageNames) + ")";
    }
    return true;
  }
  if (option_value(args, pos, "--toml", value)) {
    if (!value) {
      fault =
          "option --toml needs a TOML version (supported: " + std::string(kTomlVersionNames) + ")";
    } else if (const std::optional<TomlVersion> version = toml_version_named(*value)) {
      options.toml = version;
    } else {
      fault = support::unsupported_toml_version(*value);
    }
    return true;
  }
  return false;
}

// The TOML version of the run: the option's, else the environment variable's when it is set
// and not empty, else 1.0. A variable that names no supported version is a usage fault, told
// in `fault`.
std::optional<TomlVersion> toml_version(const Options& options, std::string& fault) {
  if (options.toml) {
    return options.toml;
  }
  const char* variable = std::getenv(kVersionVariable);
  if (variable == nullptr || *variable == '\0') {
    return TomlVersion::v1_0;
  }
  const std::optional<TomlVersion> named = toml_version_named(variable);
  if (!named) {
    fault = support::unsupported_toml_version(variable, std::string(" in ") + kVersionVariable);
  }
  return named;
}

CommandLine fault(std::string message) {
  return {.request = Request::Fault, .fault = std::move(message), .operands = {}, .options = {}};
}

}  // namespace

CommandLine read_command_line(std::span<char* const> args) {
  // The option words are ASCII, so an argument that matches one is UTF-8.
  if (!args.empty() && !support::is_valid_utf8(args[0])) {
    return fault(not_utf8(args[0]));
  }
  Options options;
  std::string message;
  std::size_t pos = 1;
  for (; pos < args.size(); ++pos) {
    const std::string_view arg = args[pos];
    if (arg == "--help" || arg == "-h") {
      return {.request = Request::Help, .fault = {}, .operands = {}, .options = {}};
    }
    if (arg == "--version" || arg == "-V") {
      return {.request = Request::Version, .fault = {}, .operands = {}, .options = {}};
    }
    if (!read_option(args, pos, options, message)) {
      break;
    }
    if (!message.empty()) {
      return fault(std::move(message));
    }
  }
  if (pos >= args.size()) {
    return fault(std::string(kUsage));
  }
  for (const char* arg : args.subspan(pos)) {
    if (!support::is_valid_utf8(arg)) {
      return fault(not_utf8(arg));
    }
  }
  const std::string_view group = args[pos];
  if (group != "config") {
    return fault("unknown command " + std::string(group));
  }
  CommandLine line;
  line.operands.reserve(args.size() - pos - 1);
  ++pos;
  // After the operation of get or patch, the options may stand among the operands, up to a
  // "--". After any other operation nothing is read: it is an unknown one.
  const bool options_follow = pos < args.size() && (std::string_view(args[pos]) == "get" ||
                                                    std::string_view(args[pos]) == "patch");
  if (pos < args.size()) {
    line.operands.emplace_back(args[pos++]);
  }
  bool options_ended = !options_follow;
  for (; pos < args.size(); ++pos) {
    if (!options_ended) {
      if (args[pos] == kEndOfOptions) {
        options_ended = true;
        continue;
      }
      if (read_option(args, pos, options, message)) {
        if (!message.empty()) {
          return fault(std::move(message));
        }
        continue;
      }
    }
    line.operands.emplace_back(args[pos]);
  }
  if (options.diff && options.check) {
    return fault("options --diff and --check exclude each other");
  }
  const std::optional<TomlVersion> version = toml_version(options, message);
  if (!version) {
    return fault(std::move(message));
  }
  line.options.engine = {.toml = *version, .existing = options.existing, .keys = options.keys};
  line.options.json = options.json;
  if (options.diff) {
    line.options.patch = PatchOutput::Diff;
  } else if (options.check) {
    line.options.patch = PatchOutput::Check;
  }
  return line;
}

}  // namespace corvel::command
