// A small JSON reader for the expected data of the toml-test suite.
//
// It reads objects, arrays, strings (every escape, surrogate pairs included) and keeps numbers
// and the literals true, false and null as their spelling; that is all the suite's files need.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvel/result.hpp"

namespace corvel::conformance {

struct Json {
  enum class Type { Literal, Number, String, Array, Object };

  Type type = Type::Literal;
  std::string text;                                   // a string decoded, else the spelling
  std::vector<Json> elements;                         // of an array
  std::vector<std::pair<std::string, Json>> members;  // of an object, in the file's order

  /// The member filed under `key`, or nullptr; for an object only.
  const Json* find(std::string_view key) const;
};

/// Reads `text` as one JSON value, with nothing but white space after it. Fails with a message
/// that gives the byte offset of the fault.
Result<Json> parse_json(std::string_view text);

}  // namespace corvel::conformance
