// Python values and the library's TOML values, both ways: a Python value that an edit sets read
// into a config_file::Value (and spelled as its TOML literal), and what visit_value hands over
// built into Python data as tomllib gives it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/value.hpp"

namespace corvel::python {

namespace config_file = corvel::config_file;

/// Readies the datetime types for this file's conversions; false, with an exception raised,
/// when the datetime module cannot be imported.
bool import_datetime();

/// The UTF-8 form of a str that names a key or spells a literal. Small, so the str may keep it.
bool read_str(PyObject* str, std::string_view& out);

/// A new str of the UTF-8 text `text`.
PyObject* to_str(std::string_view text);

/// The library's value of the Python value `value`: str, int, float, bool, the datetime types,
/// list, tuple and dict with str keys. False, with an exception raised, for a value that has
/// none.
bool read_value(PyObject* value, config_file::Value& out);

/// Appends the TOML literal of `value`, as the library spells the value read_value reads from
/// it. False, with an exception raised, for a value that has none: ValueError for what TOML
/// cannot hold.
bool append_literal(PyObject* value, std::string& out);

/// What visit_value hands over, recorded without the GIL, so that the Python data can be built
/// from it with the GIL afterwards, in one quick pass.
class Tape final : public config_file::ValueVisitor {
 public:
  enum class Op : std::uint8_t {
    BeginTable,
    Key,
    EndTable,
    BeginArray,
    EndArray,
    String,
    Integer,
    Float,
    Boolean,
    DateTime,
  };
  struct Event {
    Op op;
    config_file::DateTimeKind kind;
    std::uint32_t size;    // of the text of Key, String and DateTime in `bytes`
    std::size_t at;        // where that text begins in `bytes`
    std::int64_t integer;  // Integer and Boolean
    double floating;       // Float
  };

  void begin_table() override { add(Op::BeginTable); }
  void key(std::string_view decoded) override { add_text(Op::Key, decoded); }
  void end_table() override { add(Op::EndTable); }
  void begin_array() override { add(Op::BeginArray); }
  void end_array() override { add(Op::EndArray); }
  void string(std::string_view decoded) override { add_text(Op::String, decoded); }
  void integer(std::int64_t value) override { add(Op::Integer).integer = value; }
  void floating(double value) override { add(Op::Float).floating = value; }
  void boolean(bool value) override { add(Op::Boolean).integer = value ? 1 : 0; }
  void date_time(std::string_view source, config_file::DateTimeKind kind) override {
    add_text(Op::DateTime, source).kind = kind;
  }

  const std::vector<Event>& events() const { return events_; }
  std::string_view text(const Event& event) const {
    return std::string_view(bytes_).substr(event.at, event.size);
  }

 private:
  Event& add(Op op) {
    events_.push_back(Event{op, {}, 0, 0, 0, 0.0});
    return events_.back();
  }
  Event& add_text(Op op, std::string_view text) {
    Event& event = add(op);
    event.at = bytes_.size();
    event.size = static_cast<std::uint32_t>(text.size());
    bytes_ += text;
    return event;
  }

  std::vector<Event> events_;
  std::string bytes_;
};

/// The Python data of a recorded value: dicts, lists, str, int, float, bool and the datetime
/// types, as tomllib gives them; nullptr, with an exception raised, when Python fails.
PyObject* build_value(const Tape& tape);

}  // namespace corvel::python
