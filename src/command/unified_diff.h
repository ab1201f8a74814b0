// The unified diff between two texts, line by line, as `diff -u` writes it.
#pragma once

#include <string>
#include <string_view>

namespace corvel::command {

/// The unified diff that turns `old` into `now`, both files named `label`: "--- LABEL" and
/// "+++ LABEL" lines, then hunks with three lines of context, as `diff -u` writes them; empty
/// when the texts are equal. A last line without a line break is marked "\ No newline at end
/// of file". The changes are as few as can be found cheaply: past a budget of work, the lines
/// between the first and the last change show as replaced whole.
[[nodiscard]] std::string unified_diff(std::string_view old, std::string_view now,
                                       std::string_view label);

}  // namespace corvel::command
