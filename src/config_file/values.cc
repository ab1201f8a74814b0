#include "config_file/values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "document/parser.h"

namespace corvel::config_file {
namespace {

using document::Document;
using document::Kind;

std::string without_underscores(std::string_view source) {
  std::string out;
  for (char c : source) {
    if (c != '_') {
      out += c;
    }
  }
  return out;
}

std::string integer_data(std::string_view source) {
  const std::string digits = without_underscores(source);
  std::string_view text = digits;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : 2;
    text.remove_prefix(2);
  }
  // The magnitude of the smallest integer is one more than the largest: read it unsigned.
  std::uint64_t magnitude = 0;
  std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (magnitude == 0) {
    return "0";
  }
  return (negative ? "-" : "") + std::to_string(magnitude);
}

std::string float_data(std::string_view source) {
  const std::string text = without_underscores(source);
  const double value = std::strtod(text.c_str(), nullptr);
  if (std::isnan(value)) {
    return "nan";
  }
  if (value == 0) {
    return "0";  // 0.0 and -0.0 are equal
  }
  char digits[32];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, end);
}

std::string date_time_data(std::string_view source) {
  std::string out(source);
  for (char& c : out) {
    if (c == ' ' || c == 't') {
      c = 'T';
    } else if (c == 'z') {
      c = 'Z';
    }
  }
  return out;
}

std::string scalar_data(Kind kind, std::string_view source) {
  switch (kind) {
    case Kind::String:
      return "s" + document::decode_string(source);
    case Kind::Integer:
      return "i" + integer_data(source);
    case Kind::Float:
      return "f" + float_data(source);
    case Kind::Boolean:
      return "b" + std::string(source);
    default:
      return "d" + date_time_data(source);
  }
}

// The length of `s` and then `s`, so that no content can pass for the structure around it.
void append_framed(std::string& out, std::string_view s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

std::string list_data(Document& doc, std::uint32_t list) {
  std::string out = "[";
  for (std::uint32_t i = 0; i < doc.element_count(list); ++i) {
    append_framed(out, element_data(doc, list, i));
  }
  return out + "]";
}

}  // namespace

std::string table_data(Document& doc, std::uint32_t table) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::uint32_t> ids;
  doc.for_each_entry(table, [&](std::uint32_t id) { ids.push_back(id); });
  std::string scratch;
  for (std::uint32_t id : ids) {
    entries.emplace_back(std::string(doc.decoded_key(doc.entry(id), scratch)), entry_data(doc, id));
  }
  std::sort(entries.begin(), entries.end());
  std::string out = "{";
  for (const auto& [key, value] : entries) {
    append_framed(out, key);
    append_framed(out, value);
  }
  return out + "}";
}

std::string entry_data(Document& doc, std::uint32_t entry) {
  const document::Entry& e = doc.entry(entry);
  switch (e.kind) {
    case Kind::Table:
    case Kind::InlineTable:
      return table_data(doc, e.ref);
    case Kind::ArrayOfTables: {
      std::string out = "[";
      const std::uint32_t list = e.ref;
      for (std::uint32_t m = 0; m < doc.member_count(list); ++m) {
        append_framed(out, table_data(doc, doc.member_at(list, m)));
      }
      return out + "]";
    }
    case Kind::Array:
      return list_data(doc, doc.array_of(entry));
    default:
      return scalar_data(e.kind, doc.view(document::value_texts(doc, e).source));
  }
}

std::string element_data(Document& doc, std::uint32_t list, std::uint32_t i) {
  const document::Element& e = doc.element(doc.element_at(list, i));
  switch (e.kind) {
    case Kind::InlineTable:
      return table_data(doc, e.ref);
    case Kind::Array:
      return list_data(doc, doc.array_in(list, i));
    default:
      return scalar_data(e.kind, doc.view(e.source));
  }
}

}  // namespace corvel::config_file
