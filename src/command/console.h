// The process's console: its start-up, and printing a line or a text on a standard stream.
#pragma once

#include <string_view>

namespace corvel::command {

/// Opens any of fd 0, 1 and 2 that is closed on /dev/null and ignores SIGPIPE, so that output
/// to a missing stream is dropped and a write to a closed pipe fails instead of killing us.
void start_up();

enum class Stream { Out, Err };

/// Prints `text` and a newline on the stream and returns `status`. When the print fails,
/// reports "failed printing to stdout: ..." (or stderr) on stderr and returns 101 instead.
[[nodiscard]] int print_line(Stream stream, std::string_view text, int status);

/// Prints `text` as it is, with no newline added, and returns `status`; fails as print_line
/// does.
[[nodiscard]] int print_text(Stream stream, std::string_view text, int status);

}  // namespace corvel::command
