// A fuzzed key text in the TOML key language: parse_key never crashes; a text that parses
// spells a key path that, written out again, parses to the same segments; one that does not
// fails with a key-syntax message that quotes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvel/config_file.hpp"
#include "document/spelling.h"
#include "fuzz_util.h"

using corvel::config_file::Error;
using corvel::config_file::Key;
using corvel::fuzz::check;

namespace {

// The key path written as TOML key text, each key spelled anew.
std::string spelled(const Key& key) {
  std::string out;
  for (const Key::Segment& segment : key.segments()) {
    if (const auto* name = std::get_if<std::string>(&segment)) {
      if (!out.empty()) {
        out += '.';
      }
      corvel::document::spell_key(*name, out);
    } else if (const auto* index = std::get_if<Key::Index>(&segment)) {
      out += "[" + std::to_string(index->at) + "]";
    } else if (const auto* match = std::get_if<Key::Match>(&segment)) {
      out += '[';
      for (std::size_t i = 0; i < match->key.size(); ++i) {
        if (i != 0) {
          out += '.';
        }
        corvel::document::spell_key(match->key[i], out);
      }
      out += " = " + match->literal + "]";
    } else {
      out += "[= " + std::get<Key::Equal>(segment).literal + "]";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const corvel::Result<Key, Error> key =
      corvel::config_file::parse_key(text, corvel::fuzz::kOptions);
  if (!key.ok()) {
    check(key.error().kind == Error::Kind::KeySyntax &&
              key.error().message.starts_with("invalid key path \""),
          "a key text that does not parse fails with its message");
    return 0;
  }
  const corvel::Result<Key, Error> again =
      corvel::config_file::parse_key(spelled(key.value()), corvel::fuzz::kOptions);
  check(again.ok() && again.value().segments() == key.value().segments(),
        "a key path written out parses to the same segments");
  return 0;
}
