// A fuzzed text and key: read_value gives a value, nothing, or a parse-error report of the
// right shape, and never anything else. It reads only what the key needs, yet fails exactly
// where reading the whole text fails, with the same report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvel/config_file.hpp"
#include "fuzz_util.h"

using corvel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line is the key text, the rest the document.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  const std::string_view key = input.substr(0, lf);
  const std::string_view text = lf == std::string_view::npos ? "" : input.substr(lf + 1);
  const auto value =
      corvel::config_file::read_value(text, corvel::config_file::Key(key), corvel::fuzz::kOptions);
  if (!value.ok()) {
    check(value.error().kind == corvel::config_file::Error::Kind::Parse &&
              corvel::fuzz::is_report(value.error().message),
          "read_value fails only with a report");
  }
  // No patches: the whole text is read.
  const auto whole = corvel::config_file::patch_toml(text, {}, corvel::fuzz::kOptions);
  check(whole.ok() == value.ok(), "read_value fails where the whole text fails");
  if (!whole.ok()) {
    check(whole.error().message == value.error().message,
          "read_value reports what reading the whole text reports");
  }
  return 0;
}
