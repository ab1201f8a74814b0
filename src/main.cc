// The program entry: start-up, a check that every argument is UTF-8, the global options
// (help and version), and the choice of the command group.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config_command.h"
#include "platform.h"
#include "support/utf8.h"

namespace {

using corvel::cli::print_line;
using corvel::cli::Stream;

constexpr std::string_view kUsage = "usage: corvel-core config <operation> <file> ...";

// CORVEL_VERSION is the CMake project's version, set by the build.
constexpr std::string_view kVersionLine = "corvel-core " CORVEL_VERSION;

constexpr std::string_view kHelp = R"(usage: corvel-core config get FILE KEY
       corvel-core config patch FILE KEY=LITERAL ...
       corvel-core --help | --version

Reads and edits TOML config files in place.

  config get FILE KEY  print the value at KEY in FILE
  config patch FILE KEY=LITERAL ...
                       set each KEY to LITERAL (remove it where LITERAL is -)
                       and rewrite FILE, keeping the rest of it as it was

KEY is a dotted key path such as server.port: each piece is a key's text.
LITERAL is a TOML value, written into the file as given: 8080, true, [1, 2],
or "text" with its quotes, which the shell must keep: 'name="web"'.

Options:
  -h, --help           print this help and exit
  -V, --version        print the version and exit

Exit status: 0 success; 1 the file could not be read or written, it or a
literal is not valid TOML, or get found nothing; 2 a usage fault; 101 printing
failed.

The manual page tells the rest: man corvel-core)";

// What the options before the command group ask for.
enum class Request {
  Command,  // run the command group
  Help,     // print the help text
  Version,  // print the version line
};

// Reads the global options from `args[pos]` on, one argument each, and leaves `pos` at the
// first argument that is none: the command group, or a word reported as an unknown command.
// Help and version end the reading; what follows them is not looked at.
Request read_global_options(std::span<char* const> args, std::size_t& pos) {
  for (; pos < args.size(); ++pos) {
    const std::string_view arg = args[pos];
    if (arg == "--help" || arg == "-h") {
      return Request::Help;
    }
    if (arg == "--version" || arg == "-V") {
      return Request::Version;
    }
    // An option that sets something for the command would be taken here, and the reading
    // would go on with the next argument.
    break;
  }
  return Request::Command;
}

// The argument in double quotes, with every byte that is not part of a valid UTF-8 character
// shown as \xNN, so that the message itself stays valid UTF-8.
std::string not_utf8(std::string_view argument) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "argument is not valid UTF-8: \"";
  std::size_t pos = 0;
  while (pos < argument.size()) {
    char32_t c;
    const std::size_t len = corvel::support::decode_utf8(argument, pos, c);
    if (len == 0 || c < 0x20 || c == 0x7F) {
      const auto byte = static_cast<unsigned char>(argument[pos]);
      out.append("\\x");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
      ++pos;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
    }
    out.append(argument.substr(pos, len));
    pos += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  corvel::cli::start_up();
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  // Every argument read is checked before any file is touched. The option words are ASCII,
  // so an argument that matches one is UTF-8.
  if (!args.empty() && !corvel::support::is_valid_utf8(args[0])) {
    return print_line(Stream::Err, not_utf8(args[0]), 2);
  }
  std::size_t pos = 1;
  switch (read_global_options(args, pos)) {
    case Request::Help:
      return print_line(Stream::Out, kHelp, 0);
    case Request::Version:
      return print_line(Stream::Out, kVersionLine, 0);
    case Request::Command:
      break;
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
  return corvel::cli::config_command(operands);
}
