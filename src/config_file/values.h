// What values hold: a value of a config document handed to a ValueVisitor with its scalars
// decoded, and the data of a value as TOML compares it, by which selectors match.
#pragma once

#include <cstdint>
#include <string>

#include "config_file/walk.h"
#include "corvel/config_file.hpp"
#include "document/document.h"

namespace corvel::config_file {

/// Hands the value at `place` to `visitor`: tables with their keys in the file's order, arrays
/// element by element, strings decoded, numbers by their value, date-times by their spelling.
void visit_place(document::Document& doc, const Place& place, ValueVisitor& visitor);

/// A text that is the same for two values exactly when TOML's data model holds them equal: 16
/// equals 0x10 and "a" equals 'a', arrays by their elements, tables by their entries whatever
/// their order. For the value at `place`.
std::string value_data(document::Document& doc, const Place& place);

}  // namespace corvel::config_file
