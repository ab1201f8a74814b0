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
/// visit_place for the element with id `element`, as Document::for_each_element gives it.
void visit_element(document::Document& doc, std::uint32_t element, ValueVisitor& visitor);

/// A text that is the same for two values exactly when TOML's data model holds them equal: 16
/// equals 0x10 and "a" equals 'a', arrays by their elements, tables by their entries whatever
/// their order. For the value at `place`.
std::string value_data(document::Document& doc, const Place& place);
/// value_data for the element with id `element`.
std::string element_data(document::Document& doc, std::uint32_t element);

}  // namespace corvel::config_file
