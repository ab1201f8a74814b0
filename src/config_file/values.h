// What values hold, as TOML compares them: the selectors of key paths match by it.
#pragma once

#include <cstdint>
#include <string>

#include "document/document.h"

namespace corvel::config_file {

/// A text that is the same for two values exactly when TOML's data model holds them equal: its
/// kind, then a string decoded, an integer in decimal whatever its base, a float by its value,
/// a date-time with upper-case "T" and "Z", an array by its elements and a table by its
/// entries in key order. For the value of entry `entry`.
std::string entry_data(document::Document& doc, std::uint32_t entry);
/// The same for element `i` of element list `list`.
std::string element_data(document::Document& doc, std::uint32_t list, std::uint32_t i);
/// The same for table `table`, inline or not.
std::string table_data(document::Document& doc, std::uint32_t table);

}  // namespace corvel::config_file
