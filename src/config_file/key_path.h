// The key path rule of the plain language: a key text split at its full stops.
#pragma once

#include <string_view>
#include <vector>

namespace corvel::config_file {

/// The segments of `key`, in order: the pieces between full stops, empty ones dropped, nothing
/// trimmed and no quote special. Empty when `key` is empty or only full stops.
std::vector<std::string_view> split_key_path(std::string_view key);

}  // namespace corvel::config_file
