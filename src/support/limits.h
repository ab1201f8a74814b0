// Limits that several layers must agree on.
#pragma once

#include <cstddef>

namespace corvel::support {

/// Texts of this many bytes or more are refused: the document addresses its text with 32-bit
/// offsets and needs room after the input for bytes of its own.
inline constexpr std::size_t kMaxTextSize = std::size_t{1} << 31;

}  // namespace corvel::support
