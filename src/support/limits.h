// Limits that several layers must agree on.
#pragma once

#include <cstddef>

namespace corvel::support {

/// Texts of this many bytes or more are refused: the document addresses its text with 32-bit
/// offsets and needs room after the input for bytes of its own.
inline constexpr std::size_t kMaxTextSize = std::size_t{1} << 31;

/// The most keys that one key path of a key/value line or table header may hold; a longer one
/// fails to parse ("recursion limit exceeded"), so the program never writes one.
inline constexpr std::size_t kMaxKeys = 79;
/// The deepest that arrays and inline tables may nest inside one value.
inline constexpr int kMaxDepth = 79;

}  // namespace corvel::support
