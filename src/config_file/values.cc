#include "config_file/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "support/float_text.h"

namespace corvel::config_file {
namespace {

// Writes the data of what it is handed: each scalar framed by its length, so that no content
// can pass for the structure around it, and a table's entries sorted by key.
class DataVisitor final : public ValueVisitor {
 public:
  std::string take() { return std::move(result_); }

  void begin_table() override { frames_.push_back({true, {}, {}, false, {}}); }
  void key(std::string_view decoded) override {
    Frame& table = frames_.back();
    end_entry(table);
    table.key = decoded;
    table.keyed = true;
  }
  void end_table() override {
    Frame& table = frames_.back();
    end_entry(table);
    std::sort(table.entries.begin(), table.entries.end());
    std::string out = "{";
    for (const auto& [key, value] : table.entries) {
      framed(out, key);
      framed(out, value);
    }
    out += '}';
    frames_.pop_back();
    put(out);
  }
  void begin_array() override { frames_.push_back({false, {}, {}, false, "["}); }
  void end_array() override {
    std::string out = std::move(frames_.back().out);
    out += ']';
    frames_.pop_back();
    put(out);
  }
  void string(std::string_view decoded) override { scalar('s', decoded); }
  void integer(std::int64_t value) override {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    scalar('i', {digits, static_cast<std::size_t>(end - digits)});
  }
  void floating(double value) override {
    if (std::isnan(value)) {
      scalar('f', "nan");
    } else if (value == 0) {
      scalar('f', "0");  // 0.0 and -0.0 are equal
    } else {
      char digits[32];
      const auto [end, ec] = support::write_double(digits, digits + sizeof digits, value);
      scalar('f', {digits, static_cast<std::size_t>(end - digits)});
    }
  }
  void boolean(bool value) override { scalar('b', value ? "1" : "0"); }
  void date_time(std::string_view source, DateTimeKind) override {
    // A space or "t" between date and time, "z", and the offsets +00:00 and -00:00 are the
    // same as "T" and "Z"; trailing zeros of the seconds' fraction change nothing.
    std::string normal(source);
    for (char& c : normal) {
      c = c == ' ' || c == 't' ? 'T' : c == 'z' ? 'Z' : c;
    }
    if (normal.ends_with("+00:00") || normal.ends_with("-00:00")) {
      normal.replace(normal.size() - 6, 6, "Z");
    }
    const std::size_t dot = normal.find('.');
    if (dot != std::string::npos) {
      std::size_t end = dot + 1;
      while (end < normal.size() && normal[end] >= '0' && normal[end] <= '9') {
        ++end;
      }
      std::size_t last = end;
      while (last > dot + 1 && normal[last - 1] == '0') {
        --last;
      }
      normal.erase(last == dot + 1 ? dot : last, end - (last == dot + 1 ? dot : last));
    }
    scalar('d', normal);
  }

 private:
  struct Frame {
    bool table;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string key;
    bool keyed = false;
    std::string out;  // an array's data so far, or the value of a table's current entry
  };

  static void framed(std::string& out, std::string_view s) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, s.size());
    out.append(digits, end);
    out += ':';
    out += s;
  }
  void scalar(char kind, std::string_view text) {
    // Written in place where nothing frames it, as at the top and in a table's entry.
    if (frames_.empty() || frames_.back().table) {
      std::string& to = frames_.empty() ? result_ : frames_.back().out;
      to += kind;
      framed(to, text);
      return;
    }
    std::string out(1, kind);
    framed(out, text);
    put(out);
  }
  // Appends a finished value to what holds it.
  void put(std::string_view value) {
    if (frames_.empty()) {
      result_ += value;
    } else if (frames_.back().table) {
      frames_.back().out += value;
    } else {
      framed(frames_.back().out, value);
    }
  }
  static void end_entry(Frame& table) {
    if (table.keyed) {
      table.entries.emplace_back(std::move(table.key), std::move(table.out));
      table.key.clear();
      table.out.clear();
      table.keyed = false;
    }
  }

  std::vector<Frame> frames_;
  std::string result_;
};

}  // namespace

std::string value_data(document::Document& doc, const Place& place) {
  DataVisitor data;
  visit_place(doc, place, data);
  return data.take();
}

namespace {

// value_data for the element with id `element`.
std::string element_data(document::Document& doc, document::ElementId element) {
  DataVisitor data;
  visit_element(doc, element, data);
  return data.take();
}

// True for a source that no other source of its kind shares the data of: a boolean, or an
// integer in decimal without a sign of "+", underscores or the "-" of -0.
bool only_spelling(document::Kind kind, std::string_view source) {
  if (kind == document::Kind::Boolean) {
    return true;
  }
  if (kind != document::Kind::Integer) {
    return false;
  }
  if (source == "0") {
    return true;
  }
  if (!source.empty() && source.front() == '-') {
    source.remove_prefix(1);
  }
  return !source.empty() && source.front() >= '1' && source.front() <= '9' &&
         std::all_of(source.begin(), source.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

WantedValue::WantedValue(document::Document& doc, document::EntryId entry)
    : kind_(doc.entry(entry).kind),
      data_(value_data(doc, {Place::Entry{doc.root(), entry}, {}, {}})) {
  if (document::is_scalar(kind_)) {
    source_ = doc.view(document::value_texts(doc, doc.entry(entry)).source);
  }
}

std::optional<bool> WantedValue::by_spelling(document::Kind kind, std::string_view source) const {
  if (!document::is_scalar(kind) || !document::is_scalar(kind_)) {
    // A scalar is never an array or a table.
    return document::is_scalar(kind) != document::is_scalar(kind_) ? std::optional<bool>(false)
                                                                   : std::nullopt;
  }
  if (kind != kind_) {
    return false;
  }
  if (source == source_) {
    return true;
  }
  if (only_spelling(kind, source) && only_spelling(kind_, source_)) {
    return false;
  }
  return std::nullopt;
}

bool WantedValue::in_entry(document::Document& doc, document::TableId table,
                           document::EntryId entry) const {
  const document::Entry& e = doc.entry(entry);
  const std::string_view source =
      document::is_scalar(e.kind) ? doc.view(document::value_texts(doc, e).source) : "";
  if (const std::optional<bool> known = by_spelling(e.kind, source)) {
    return *known;
  }
  return value_data(doc, {Place::Entry{table, entry}, {}, {}}) == data_;
}

bool WantedValue::in_element(document::Document& doc, document::ElementId element) const {
  const document::Element& e = doc.element(element);
  const std::string_view source = document::is_scalar(e.kind) ? doc.view(e.source) : "";
  if (const std::optional<bool> known = by_spelling(e.kind, source)) {
    return *known;
  }
  return element_data(doc, element) == data_;
}

}  // namespace corvel::config_file
