// The program entry: start-up, a check that every argument is UTF-8, the global options
// (help, version, the TOML version and the flags of get and patch), and the choice of the
// command group.
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/config_command.h"
#include "command/console.h"
#include "corvel/config_file.hpp"
#include "corvel/toml_version.hpp"
#include "support/quote.h"
#include "support/utf8.h"

namespace {

using corvel::command::print_line;
using corvel::command::Stream;

constexpr std::string_view kUsage = "usage: corvel-core config <operation> <file> ...";

// CORVEL_VERSION is the CMake project's version, set by the build.
constexpr std::string_view kVersionLine = "corvel-core " CORVEL_VERSION;

constexpr std::string_view kHelp = R"help(usage: corvel-core config get FILE KEY
       corvel-core config patch FILE KEY=LITERAL ...
       corvel-core [OPTION ...] config ...
       corvel-core --help | --version

Reads and edits TOML config files in place.

  config get FILE KEY  print the value at KEY in FILE
  config patch FILE KEY=LITERAL ...
                       set each KEY to LITERAL (remove it where LITERAL is -)
                       and rewrite FILE, keeping the rest of it as it was; a
                       file that would come out the same is left untouched

KEY is a dotted key path such as server.port: each piece is a key's text.
LITERAL is a TOML value, written into the file as given: 8080, true, [1, 2],
or "text" with its quotes, which the shell must keep: 'name="web"'.
A FILE of - is standard input, and patch then prints the new text on
standard output; a file named - is ./-.

With --keys toml, KEY is a TOML key path, 'target."cfg(unix)".dependencies',
and a key in it may take selectors: [N] element or member N (-1 the last),
[KEY = LITERAL] the members whose KEY holds that value, [= LITERAL] the
elements equal to it: 'bin[0].name', 'package[name = "serde"].version'.
patch then edits elements and members too, and KEY+=LITERAL appends LITERAL
to the array at KEY (KEY[N]+=LITERAL inserts it as element N).

Options (before config; --json, --diff, --check and --existing at most once):
  --json               get prints what it finds as one line of JSON
  --diff               patch writes nothing and prints a unified diff of what
                       it would change
  --check              patch writes and prints nothing, and exits with 0 when
                       FILE is up to date, 1 when the patch would change it
  --existing           patch creates nothing: each KEY must name an entry that
                       is there, and FILE must exist
  --toml VERSION       read FILE and the literals as TOML 1.0 (the default) or
                       1.1, which allows inline tables over several lines with
                       comments and a trailing comma, \e and \xHH escapes and
                       times without seconds; also --toml=VERSION
  --keys LANGUAGE      read each KEY as a plain dotted path (the default) or,
                       with toml, as a TOML key path; also --keys=LANGUAGE
  -h, --help           print this help and exit
  -V, --version        print the version and exit

Environment:
  CORVEL_TOML_VERSION  the TOML version where no --toml option is given

Exit status: 0 success; 1 the file could not be read or written, it or a
literal is not valid TOML, get found nothing, or --check found a change;
2 a usage fault; 101 printing failed.

The manual page tells the rest: man corvel-core)help";

// The environment variable that names the TOML version when no --toml option does.
constexpr const char* kVersionVariable = "CORVEL_TOML_VERSION";

// What the options before the command group ask for.
enum class Request {
  Command,  // run the command group
  Help,     // print the help text
  Version,  // print the version line
  Fault,    // a usage fault, with its message
};

// What the global options set, and the message of a usage fault.
struct GlobalOptions {
  std::optional<corvel::TomlVersion> toml;
  bool json = false;
  bool diff = false;
  bool check = false;
  bool existing = false;
  corvel::config_file::KeyLanguage keys = corvel::config_file::KeyLanguage::Plain;
  std::string fault;
};

// An option that is a flag, and what it sets. Each may be given once.
struct Flag {
  std::string_view name;
  bool GlobalOptions::*set;
};
constexpr Flag kFlags[] = {
    {"--json", &GlobalOptions::json},
    {"--diff", &GlobalOptions::diff},
    {"--check", &GlobalOptions::check},
    {"--existing", &GlobalOptions::existing},
};

constexpr std::string_view kKeyLanguageNames = "plain, toml";

// Reads the value of the option `name` at `args[pos]`, given as "NAME VALUE" or "NAME=VALUE",
// and leaves `pos` at its last argument. False when `args[pos]` is not that option.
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

std::string not_utf8(std::string_view argument) {
  return "argument is not valid UTF-8: " + corvel::support::quote_argument(argument);
}

// Sets the flag that `arg` names, if any, and tells whether it named one; a flag given again
// is a fault, told in `options.fault`.
bool read_flag(std::string_view arg, GlobalOptions& options) {
  for (const Flag& flag : kFlags) {
    if (arg == flag.name) {
      if (options.*flag.set) {
        options.fault = "option " + std::string(flag.name) + " given twice";
      }
      options.*flag.set = true;
      return true;
    }
  }
  return false;
}

// Reads the global options from `args[pos]` on and leaves `pos` at the first argument that is
// none: the command group, or a word reported as an unknown command. Help and version end the
// reading; what follows them is not looked at. A faulty option ends it too, with its message
// in `options.fault`.
Request read_global_options(std::span<char* const> args, std::size_t& pos, GlobalOptions& options) {
  constexpr std::string_view kToml = "--toml";
  for (; pos < args.size(); ++pos) {
    std::optional<std::string_view> keys;
    if (option_value(args, pos, "--keys", keys)) {
      if (!keys) {
        options.fault = "option --keys needs a key language (supported: ";
        options.fault += kKeyLanguageNames;
        options.fault += ')';
        return Request::Fault;
      }
      if (*keys != "plain" && *keys != "toml") {
        options.fault = "unsupported key language " + corvel::support::quote_argument(*keys) +
                        " (supported: " + std::string(kKeyLanguageNames) + ")";
        return Request::Fault;
      }
      options.keys = *keys == "toml" ? corvel::config_file::KeyLanguage::Toml
                                     : corvel::config_file::KeyLanguage::Plain;
      continue;
    }
    const std::string_view arg = args[pos];
    if (arg == "--help" || arg == "-h") {
      return Request::Help;
    }
    if (arg == "--version" || arg == "-V") {
      return Request::Version;
    }
    if (read_flag(arg, options)) {
      if (!options.fault.empty()) {
        return Request::Fault;
      }
      continue;
    }
    if (arg == kToml || arg.starts_with("--toml=")) {
      std::string_view name;
      if (arg == kToml) {
        if (pos + 1 == args.size()) {
          options.fault = "option --toml needs a TOML version (supported: ";
          options.fault += corvel::kTomlVersionNames;
          options.fault += ')';
          return Request::Fault;
        }
        name = args[++pos];
      } else {
        name = arg.substr(kToml.size() + 1);
      }
      options.toml = corvel::toml_version_named(name);
      if (!options.toml) {
        options.fault = corvel::support::unsupported_toml_version(name);
        return Request::Fault;
      }
      continue;
    }
    break;
  }
  if (options.diff && options.check) {
    options.fault = "options --diff and --check exclude each other";
    return Request::Fault;
  }
  return Request::Command;
}

// The TOML version of the run: the option's, else the environment variable's when it is set
// and not empty, else 1.0. A variable that names no supported version is a usage fault, told
// in `fault`.
std::optional<corvel::TomlVersion> toml_version(const GlobalOptions& options, std::string& fault) {
  if (options.toml) {
    return options.toml;
  }
  const char* variable = std::getenv(kVersionVariable);
  if (variable == nullptr || *variable == '\0') {
    return corvel::TomlVersion::v1_0;
  }
  const std::optional<corvel::TomlVersion> named = corvel::toml_version_named(variable);
  if (!named) {
    fault =
        corvel::support::unsupported_toml_version(variable, std::string(" in ") + kVersionVariable);
  }
  return named;
}

}  // namespace

int main(int argc, char** argv) {
  corvel::command::start_up();
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  // Every argument read is checked before any file is touched. The option words are ASCII,
  // so an argument that matches one is UTF-8.
  if (!args.empty() && !corvel::support::is_valid_utf8(args[0])) {
    return print_line(Stream::Err, not_utf8(args[0]), 2);
  }
  std::size_t pos = 1;
  GlobalOptions options;
  switch (read_global_options(args, pos, options)) {
    case Request::Help:
      return print_line(Stream::Out, kHelp, 0);
    case Request::Version:
      return print_line(Stream::Out, kVersionLine, 0);
    case Request::Fault:
      return print_line(Stream::Err, options.fault, 2);
    case Request::Command:
      break;
  }
  std::string fault;
  const std::optional<corvel::TomlVersion> version = toml_version(options, fault);
  if (!version) {
    return print_line(Stream::Err, fault, 2);
  }
  if (pos >= args.size()) {
    return print_line(Stream::Err, kUsage, 2);
  }
  if (!corvel::support::is_valid_utf8(args[pos])) {
    return print_line(Stream::Err, not_utf8(args[pos]), 2);
  }
  const std::string_view group = args[pos];
  if (group != "config") {
    return print_line(Stream::Err, "unknown command " + std::string(group), 2);
  }
  std::vector<std::string> operands;
  operands.reserve(args.size() - pos - 1);
  for (const char* arg : args.subspan(pos + 1)) {
    if (!corvel::support::is_valid_utf8(arg)) {
      return print_line(Stream::Err, not_utf8(arg), 2);
    }
    operands.emplace_back(arg);
  }
  corvel::command::CommandOptions command;
  command.engine = {.toml = *version, .existing = options.existing, .keys = options.keys};
  command.json = options.json;
  if (options.diff) {
    command.patch = corvel::command::PatchOutput::Diff;
  } else if (options.check) {
    command.patch = corvel::command::PatchOutput::Check;
  }
  return corvel::command::config_command(operands, command);
}
