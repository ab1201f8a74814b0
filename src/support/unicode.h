// Unicode character properties that the tool needs, from the Unicode Character Database.
#pragma once

#include <string>
#include <string_view>

namespace corvel::support {

/// True when `c` has the White_Space property (space, tab, LF, CR, no-break space, ...).
bool is_white_space(char32_t c);
/// True when `c` extends the grapheme before it (the Grapheme_Extend property).
bool is_grapheme_extend(char32_t c);
/// True when `c` is printable: not a control, format, surrogate, private-use, unassigned,
/// line or paragraph separator character, nor a space separator other than U+0020.
bool is_printable(char32_t c);

/// `text` without the White_Space characters at both ends. `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace corvel::support
