// What values hold: a value of a config document handed to a ValueVisitor with its scalars
// decoded, and the data of a value as TOML compares it, by which selectors match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config_file/walk.h"
#include "corvel/config_file.hpp"
#include "document/document.h"

namespace corvel::config_file {

/// Hands the value at `place` to `visitor`: tables with their keys in the file's order, arrays
/// element by element, strings decoded, numbers by their value, date-times by their spelling.
void visit_place(document::Document& doc, const Place& place, ValueVisitor& visitor);
/// visit_place for the element with id `element`, as Document::for_each_element gives it.
void visit_element(document::Document& doc, document::ElementId element, ValueVisitor& visitor);

/// A text that is the same for two values exactly when TOML's data model holds them equal: 16
/// equals 0x10 and "a" equals 'a', arrays by their elements, tables by their entries whatever
/// their order. For the value at `place`.
std::string value_data(document::Document& doc, const Place& place);

/// The value a selector looks for, compared with many: by value_data, except where the kinds
/// or the spellings alone tell (a string is never 5, `5` is 5 and `6` is not; whether `0x5`
/// is takes its data).
class WantedValue {
 public:
  /// The value of entry `entry`, a literal's.
  WantedValue(document::Document& doc, document::EntryId entry);
  /// True when entry `entry` of table `table` holds a value of the same data.
  bool in_entry(document::Document& doc, document::TableId table, document::EntryId entry) const;
  /// True when the element with id `element` has the same data.
  bool in_element(document::Document& doc, document::ElementId element) const;

 private:
  // True or false where the kind and the source of a value tell, nothing where only its
  // data can.
  std::optional<bool> by_spelling(document::Kind kind, std::string_view source) const;

  document::Kind kind_;
  std::string source_;  // of a scalar
  std::string data_;
};

}  // namespace corvel::config_file
