#include <charconv>
#include <system_error>

#include "corvel/config_file.hpp"

namespace corvel::config_file {
namespace {

// The first line of every parse-error report, as document::render_report writes it:
// "TOML parse error at line {}, column {}".
constexpr std::string_view kLinePrefix = "TOML parse error at line ";
constexpr std::string_view kColumnPrefix = ", column ";

// Reads the decimal number at the start of `text` into `out` and drops it from `text`.
bool take_number(std::string_view& text, std::size_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end == text.data()) {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) {
    return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

std::optional<ReportPosition> parse_error_position(std::string_view message) {
  // A patch's own messages never begin this way: they begin with a quote, "empty", "key" or
  // "invalid", and a literal's report comes after "invalid TOML value ...: ".
  ReportPosition at;
  if (take_prefix(message, kLinePrefix) && take_number(message, at.line) &&
      take_prefix(message, kColumnPrefix) && take_number(message, at.column) &&
      message.starts_with('\n')) {
    return at;
  }
  return std::nullopt;
}

}  // namespace corvel::config_file
