// The program entry: start-up, a check that every argument is UTF-8, and the choice of the
// command group.
#include <cstddef>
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
  // Every argument read is checked before any file is touched.
  for (int i = 0; i < argc && i < 2; ++i) {
    if (!corvel::support::is_valid_utf8(argv[i])) {
      return print_line(Stream::Err, not_utf8(argv[i]), 2);
    }
  }
  if (argc < 2) {
    return print_line(Stream::Err, kUsage, 2);
  }
  const std::string_view group = argv[1];
  if (group != "config") {
    return print_line(Stream::Err, "unknown command " + std::string(group), 2);
  }
  std::vector<std::string> operands;
  operands.reserve(static_cast<std::size_t>(argc - 2));
  for (int i = 2; i < argc; ++i) {
    if (!corvel::support::is_valid_utf8(argv[i])) {
      return print_line(Stream::Err, not_utf8(argv[i]), 2);
    }
    operands.emplace_back(argv[i]);
  }
  return corvel::cli::config_command(operands);
}
