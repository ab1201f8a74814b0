// visit_value: a value of a config document handed to a ValueVisitor piece by piece, with its
// scalars decoded: strings, numbers in any base or spelling, and the kinds of date-times.
#include <string.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "config_file/errors.h"
#include "config_file/values.h"
#include "config_file/walk.h"
#include "corvel/config_file.hpp"
#include "document/document.h"
#include "document/parser.h"
#include "support/float_text.h"
#include "support/overloaded.h"

namespace corvel::config_file {
namespace {

using document::Document;
using document::Kind;
using document::kNone;

// The sign in front of a number, taken off `source`: true for "-".
bool take_sign(std::string_view& source) {
  const bool negative = source.front() == '-';
  if (negative || source.front() == '+') {
    source.remove_prefix(1);
  }
  return negative;
}

// `source` without its underscores, in `scratch`.
std::string_view without_underscores(std::string_view source, std::string& scratch) {
  if (source.find('_') == std::string_view::npos) {
    return source;
  }
  scratch.clear();
  for (const char c : source) {
    if (c != '_') {
      scratch += c;
    }
  }
  return scratch;
}

// The value of an integer source that has parsed: the parser has checked its range.
std::int64_t integer_value(std::string_view source, std::string& scratch) {
  int base = 10;
  if (source.size() > 2 && source[0] == '0' &&
      (source[1] == 'x' || source[1] == 'o' || source[1] == 'b')) {
    base = source[1] == 'x' ? 16 : source[1] == 'o' ? 8 : 2;
    source.remove_prefix(2);
  } else if (source.front() == '+') {
    source.remove_prefix(1);
  }
  const std::string_view digits = without_underscores(source, scratch);
  std::int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  return value;
}

// The double nearest to a float source that has parsed: infinity past the largest double, as
// a reader that rounds to the nearest double gives (`1e400`), and zero below the smallest.
double float_value(std::string_view source, std::string& scratch) {
  const bool negative = take_sign(source);
  double value = 0;
  if (source == "inf") {
    value = std::numeric_limits<double>::infinity();
  } else if (source == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    const std::string_view digits = without_underscores(source, scratch);
    const std::from_chars_result result =
        support::read_double(digits.data(), digits.data() + digits.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      value = support::past_largest_double(digits) ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  return negative ? -value : value;
}

// Which date-time a source that has parsed spells: a time alone has its ":" third, a date alone
// is ten characters, and an offset follows the time as "Z" or a sign.
DateTimeKind date_time_kind(std::string_view source) {
  if (source[2] == ':') {
    return DateTimeKind::LocalTime;
  }
  if (source.size() == 10) {
    return DateTimeKind::LocalDate;
  }
  const std::string_view time = source.substr(11);
  if (time.back() == 'Z' || time.back() == 'z' ||
      time.find_first_of("+-") != std::string_view::npos) {
    return DateTimeKind::OffsetDateTime;
  }
  return DateTimeKind::LocalDateTime;
}

// The content of the string whose source begins `text`, straight from the text, for the most
// common strings: on one line and without escapes. std::nullopt for any other, to be decoded.
std::optional<std::string_view> plain_content(std::string_view text) {
  const char quote = text[0];
  if (text.size() >= 3 && text[1] == quote && text[2] == quote) {
    return std::nullopt;
  }
  // The first quote ends the string unless a backslash comes before it.
  const auto* end = static_cast<const char*>(memchr(text.data() + 1, quote, text.size() - 1));
  const std::string_view content(text.data() + 1, static_cast<std::size_t>(end - text.data() - 1));
  if (quote == '"' && content.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  return content;
}

// One walk over a document for one visitor. Arrays are read element by element, which makes
// their element lists as it goes: the document grows meanwhile, so no reference into it is
// held across a step.
class ValueWalk {
 public:
  ValueWalk(Document& doc, ValueVisitor& visitor) : doc_(doc), visitor_(visitor) {}

  void table(document::TableId table) {
    visitor_.begin_table();
    doc_.for_each_entry(table, [&](document::EntryId id) {
      visitor_.key(doc_.decoded_key(doc_.entry(id), scratch_));
      entry(id);
    });
    visitor_.end_table();
  }

  // What a key path names.
  void place(const Place& place) {
    std::visit(support::Overloaded{
                   [&](const Place::Root&) { table(doc_.root()); },
                   [&](const Place::Entry& at) { entry(at.entry); },
                   [&](const Place::Element& at) { element(doc_.element_at(at.list, at.index)); },
                   [&](const Place::Member& at) { table(doc_.member_at(at.list, at.index)); },
               },
               place.at);
  }

  void entry(document::EntryId id) {
    const document::Entry& entry = doc_.entry(id);
    switch (entry.kind) {
      case Kind::Table:
      case Kind::InlineTable:
        table(entry.ref.table());
        return;
      case Kind::ArrayOfTables:
        members(entry.ref.table_list());
        return;
      case Kind::Array:
        elements(doc_.array_of(id));
        return;
      case Kind::String: {
        // Most strings need no scan for their end, which a value text does not keep.
        const std::string_view source = doc_.rest(document::value_source_begin(doc_, entry));
        if (const std::optional<std::string_view> content = plain_content(source)) {
          visitor_.string(*content);
          return;
        }
        scalar(entry.kind, document::value_texts(doc_, entry).source);
        return;
      }
      default:
        scalar(entry.kind, document::value_texts(doc_, entry).source);
    }
  }

  // The element with id `id`.
  void element(document::ElementId id) {
    const document::Element& element = doc_.element(id);
    if (element.kind == Kind::Array) {
      elements(doc_.array_of_element(id));
    } else if (element.kind == Kind::InlineTable) {
      table(element.ref.table());
    } else {
      scalar(element.kind, element.source);
    }
  }

 private:
  // Along the members' own links, in order: a member found by its index would walk an order
  // for each.
  void members(document::TableListId list) {
    visitor_.begin_array();
    for (document::TableId m = doc_.table_list(list).first; m != kNone;
         m = doc_.table(m).next_member) {
      table(m);
    }
    visitor_.end_array();
  }

  // In one pass: an element found by its index would walk an order for each, once edits
  // gave the list one.
  void elements(document::ListId list) {
    visitor_.begin_array();
    doc_.for_each_element(list, [&](document::ElementId id) { element(id); });
    visitor_.end_array();
  }

  void scalar(Kind kind, document::Text text) {
    const std::string_view source = doc_.view(text);
    switch (kind) {
      case Kind::String:
        if (const std::optional<std::string_view> content = plain_content(source)) {
          visitor_.string(*content);
          return;
        }
        scratch_.clear();
        document::decode_string_into(source, scratch_);
        visitor_.string(scratch_);
        return;
      case Kind::Integer:
        visitor_.integer(integer_value(source, scratch_));
        return;
      case Kind::Float:
        visitor_.floating(float_value(source, scratch_));
        return;
      case Kind::Boolean:
        visitor_.boolean(source == "true");
        return;
      default:
        visitor_.date_time(source, date_time_kind(source));
    }
  }

  Document& doc_;
  ValueVisitor& visitor_;
  std::string scratch_;
};

// True for a key path with a selector that picks by value, which may match any number of
// places: what it names comes as an array, however many match.
bool selects_by_value(const Key& key) {
  for (const Key::Segment& segment : key.segments()) {
    if (std::holds_alternative<Key::Match>(segment) ||
        std::holds_alternative<Key::Equal>(segment)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void visit_place(Document& doc, const Place& place, ValueVisitor& visitor) {
  ValueWalk(doc, visitor).place(place);
}

void visit_element(Document& doc, document::ElementId element, ValueVisitor& visitor) {
  ValueWalk(doc, visitor).element(element);
}

Result<bool, Error> visit_value(std::string_view text, const Key& key, ValueVisitor& visitor,
                                const Options& options) {
  // Only what the key path reaches is filed, with the elements of its arrays, which the walk
  // goes through.
  Result<Document, document::ParseError> parsed =
      document::parse_for(text, options.toml, key_names(key), true);
  if (!parsed.ok()) {
    return Result<bool, Error>::failure(parse_failure(text, parsed.error()));
  }
  Document& doc = parsed.value();
  Result<std::vector<Place>, Error> places = walk(doc, key.segments(), Reach::Read, options);
  if (!places.ok()) {
    return Result<bool, Error>::failure(std::move(places.error()));
  }
  if (places.value().empty()) {
    return false;
  }
  ValueWalk value_walk(doc, visitor);
  const bool several = selects_by_value(key);
  if (several) {
    visitor.begin_array();
  }
  for (const Place& place : places.value()) {
    value_walk.place(place);
  }
  if (several) {
    visitor.end_array();
  }
  return true;
}

}  // namespace corvel::config_file
