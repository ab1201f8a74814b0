#include "python/values.h"

#include <datetime.h>

#include <utility>

#include "corvel/result.hpp"
#include "python/module_state.h"
#include "support/limits.h"

namespace corvel::python {
namespace {

using config_file::DateTime;
using config_file::DateTimeKind;
using config_file::Value;
using config_file::ValueError;

// The offset of an aware datetime in minutes east of UTC, in `minutes`; false in `aware` for a
// naive one. TOML offsets are whole minutes: another one raises ValueError.
bool read_offset(PyObject* datetime, bool& aware, std::int16_t& minutes) {
  const Ref offset(PyObject_CallMethod(datetime, "utcoffset", nullptr));
  if (!offset) {
    return false;
  }
  aware = offset.get() != Py_None;
  if (!aware) {
    return true;
  }
  if (!PyDelta_Check(offset.get())) {
    PyErr_SetString(PyExc_TypeError, "utcoffset() must give a timedelta or None");
    return false;
  }
  const long seconds =
      PyDateTime_DELTA_GET_DAYS(offset.get()) * 86400L + PyDateTime_DELTA_GET_SECONDS(offset.get());
  if (PyDateTime_DELTA_GET_MICROSECONDS(offset.get()) != 0 || seconds % 60 != 0) {
    PyErr_SetString(PyExc_ValueError, "a TOML offset is a whole number of minutes");
    return false;
  }
  // A timedelta that utcoffset() gives is less than a day either way.
  minutes = static_cast<std::int16_t>(seconds / 60);
  return true;
}

// The fields of a time of day, and its microseconds as a fraction of six digits when it has
// any.
void set_time(DateTime& out, int hour, int minute, int second, int microsecond) {
  out.hour = static_cast<std::uint8_t>(hour);
  out.minute = static_cast<std::uint8_t>(minute);
  out.second = static_cast<std::uint8_t>(second);
  out.fraction = static_cast<std::uint32_t>(microsecond);
  out.fraction_digits = microsecond != 0 ? 6 : 0;
}

void set_date(DateTime& out, int year, int month, int day) {
  out.year = static_cast<std::uint16_t>(year);
  out.month = static_cast<std::uint8_t>(month);
  out.day = static_cast<std::uint8_t>(day);
}

// A datetime, date or time as the library's date-time; a datetime is a date too, so it is
// asked for first. False, with nothing raised, for any other value.
bool read_date_time(PyObject* value, DateTime& out, bool& failed) {
  failed = false;
  if (PyDateTime_Check(value)) {
    set_date(out, PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value),
             PyDateTime_GET_DAY(value));
    set_time(out, PyDateTime_DATE_GET_HOUR(value), PyDateTime_DATE_GET_MINUTE(value),
             PyDateTime_DATE_GET_SECOND(value), PyDateTime_DATE_GET_MICROSECOND(value));
    bool aware = false;
    failed = !read_offset(value, aware, out.offset_minutes);
    out.kind = aware ? DateTimeKind::OffsetDateTime : DateTimeKind::LocalDateTime;
    return true;
  }
  if (PyDate_Check(value)) {
    out.kind = DateTimeKind::LocalDate;
    set_date(out, PyDateTime_GET_YEAR(value), PyDateTime_GET_MONTH(value),
             PyDateTime_GET_DAY(value));
    return true;
  }
  if (PyTime_Check(value)) {
    if (PyDateTime_TIME_GET_TZINFO(value) != Py_None) {
      PyErr_SetString(PyExc_ValueError, "a TOML time has no offset");
      failed = true;
      return true;
    }
    out.kind = DateTimeKind::LocalTime;
    set_time(out, PyDateTime_TIME_GET_HOUR(value), PyDateTime_TIME_GET_MINUTE(value),
             PyDateTime_TIME_GET_SECOND(value), PyDateTime_TIME_GET_MICROSECOND(value));
    return true;
  }
  return false;
}

bool read_nested(PyObject* value, int depth, Value& out);

bool read_items(PyObject* value, int depth, Value& out) {
  // A copy of a list, since asking a datetime for its offset may run code that changes it.
  const Ref items(PySequence_Tuple(value));
  if (!items) {
    return false;
  }
  const Py_ssize_t count = PyTuple_GET_SIZE(items.get());
  Value::Array& array = out.data.emplace<Value::Array>();
  array.resize(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!read_nested(PyTuple_GET_ITEM(items.get(), i), depth + 1,
                     array[static_cast<std::size_t>(i)])) {
      return false;
    }
  }
  return true;
}

bool read_table(PyObject* value, int depth, Value& out) {
  // A copy of the items, for the same reason.
  const Ref items(PyDict_Items(value));
  if (!items) {
    return false;
  }
  const Py_ssize_t count = PyList_GET_SIZE(items.get());
  Value::Table& table = out.data.emplace<Value::Table>();
  table.resize(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    if (!PyUnicode_Check(key)) {
      PyErr_Format(PyExc_TypeError, "keys of a TOML table must be str, not %.200s",
                   Py_TYPE(key)->tp_name);
      return false;
    }
    std::string_view text;
    auto& [name, entry] = table[static_cast<std::size_t>(i)];
    if (!read_str(key, text)) {
      return false;
    }
    name = text;
    if (!read_nested(PyTuple_GET_ITEM(pair, 1), depth + 1, entry)) {
      return false;
    }
  }
  return true;
}

// The library's value of the Python value `value`, which stands `depth` lists, tuples and dicts
// deep. False, with an exception raised, for a value that has none.
bool read_nested(PyObject* value, int depth, Value& out) {
  if (PyUnicode_Check(value)) {
    std::string_view text;
    if (!read_str(value, text)) {
      return false;
    }
    out.data = std::string(text);
    return true;
  }
  if (PyBool_Check(value)) {
    out.data = value == Py_True;
    return true;
  }
  if (PyLong_Check(value)) {
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0) {
      PyErr_SetString(PyExc_OverflowError, "a TOML integer fits in 64 bits, signed");
      return false;
    }
    if (n == -1 && PyErr_Occurred() != nullptr) {
      return false;
    }
    out.data = std::int64_t{n};
    return true;
  }
  if (PyFloat_Check(value)) {
    const double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred() != nullptr) {
      return false;
    }
    out.data = d;
    return true;
  }
  DateTime date_time;
  bool failed = false;
  if (read_date_time(value, date_time, failed)) {
    out.data = date_time;
    return !failed;
  }
  const bool list = PyList_Check(value) || PyTuple_Check(value);
  if (list || PyDict_Check(value)) {
    if (depth == corvel::support::kMaxDepth) {
      // One level past what TOML takes: the spelling refuses it with its own message, and a
      // list that holds itself is read no further.
      out.data = Value::Array{};
      return true;
    }
    return list ? read_items(value, depth, out) : read_table(value, depth, out);
  }
  PyErr_Format(PyExc_TypeError, "no TOML literal for %.200s", Py_TYPE(value)->tp_name);
  return false;
}

// The number of `count` digits at `text[at]`, which has parsed as a date-time.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
  int n = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// A date-time as tomllib gives it: a datetime (aware when it has an offset), a date or a time,
// its fraction cut to microseconds. The source has parsed, so its layout is known; in TOML 1.1
// the seconds may be missing.
PyObject* date_time_object(std::string_view source, config_file::DateTimeKind kind) {
  using config_file::DateTimeKind;
  if (kind == DateTimeKind::LocalDate) {
    return PyDate_FromDate(digits_at(source, 0, 4), digits_at(source, 5, 2),
                           digits_at(source, 8, 2));
  }
  const std::size_t time = kind == DateTimeKind::LocalTime ? 0 : 11;
  const int hour = digits_at(source, time, 2);
  const int minute = digits_at(source, time + 3, 2);
  std::size_t at = time + 5;
  int second = 0;
  int micro = 0;
  if (at < source.size() && source[at] == ':') {
    second = digits_at(source, at + 1, 2);
    at += 3;
    if (at < source.size() && source[at] == '.') {
      int scale = 100000;
      for (++at; at < source.size() && source[at] >= '0' && source[at] <= '9'; ++at) {
        micro += (source[at] - '0') * scale;
        scale /= 10;
      }
    }
  }
  if (kind == DateTimeKind::LocalTime) {
    return PyTime_FromTime(hour, minute, second, micro);
  }
  const int year = digits_at(source, 0, 4);
  const int month = digits_at(source, 5, 2);
  const int day = digits_at(source, 8, 2);
  if (kind == DateTimeKind::LocalDateTime) {
    return PyDateTime_FromDateAndTime(year, month, day, hour, minute, second, micro);
  }
  Ref zone;
  if (source[at] == 'Z' || source[at] == 'z') {
    zone = Ref(Py_NewRef(PyDateTime_TimeZone_UTC));
  } else {
    const int sign = source[at] == '-' ? -1 : 1;
    const int minutes = digits_at(source, at + 1, 2) * 60 + digits_at(source, at + 4, 2);
    const Ref offset(PyDelta_FromDSU(0, sign * minutes * 60, 0));
    if (!offset) {
      return nullptr;
    }
    zone = Ref(PyTimeZone_FromOffset(offset.get()));
  }
  if (!zone) {
    return nullptr;
  }
  return PyDateTimeAPI->DateTime_FromDateAndTime(year, month, day, hour, minute, second, micro,
                                                 zone.get(), PyDateTimeAPI->DateTimeType);
}

}  // namespace

bool import_datetime() {
  PyDateTime_IMPORT;
  return PyDateTimeAPI != nullptr;
}

bool read_str(PyObject* str, std::string_view& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) {
    return false;
  }
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

PyObject* to_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

bool read_value(PyObject* value, Value& out) {
  return read_nested(value, 0, out);
}

bool append_literal(PyObject* value, std::string& out) {
  Value read;
  if (!read_value(value, read)) {
    return false;
  }
  Result<std::string, ValueError> literal = config_file::to_literal(read);
  if (!literal.ok()) {
    PyErr_SetString(PyExc_ValueError, literal.error().message.c_str());
    return false;
  }
  out += literal.value();
  return true;
}

PyObject* build_value(const Tape& tape) {
  std::vector<Ref> open;  // the dicts and lists not yet closed, outermost first
  Ref key;                // the key of the entry whose value comes next
  Ref result;
  // Files `value` where it belongs; false when Python fails.
  const auto place = [&](Ref value) {
    if (!value) {
      return false;
    }
    if (open.empty()) {
      result = std::move(value);
      return true;
    }
    PyObject* container = open.back().get();
    return PyList_Check(container) ? PyList_Append(container, value.get()) == 0
                                   : PyDict_SetItem(container, key.get(), value.get()) == 0;
  };
  for (const Tape::Event& event : tape.events()) {
    bool done = true;
    switch (event.op) {
      case Tape::Op::BeginTable:
      case Tape::Op::BeginArray: {
        Ref container(event.op == Tape::Op::BeginTable ? PyDict_New() : PyList_New(0));
        // A container goes into the one around it at once, while the key is the right one.
        done = container && place(Ref(Py_NewRef(container.get())));
        open.push_back(std::move(container));
        break;
      }
      case Tape::Op::EndTable:
      case Tape::Op::EndArray:
        open.pop_back();
        break;
      case Tape::Op::Key:
        key = Ref(to_str(tape.text(event)));
        done = static_cast<bool>(key);
        break;
      case Tape::Op::String:
        done = place(Ref(to_str(tape.text(event))));
        break;
      case Tape::Op::Integer:
        done = place(Ref(PyLong_FromLongLong(event.integer)));
        break;
      case Tape::Op::Float:
        done = place(Ref(PyFloat_FromDouble(event.floating)));
        break;
      case Tape::Op::Boolean:
        done = place(Ref(PyBool_FromLong(static_cast<long>(event.integer))));
        break;
      case Tape::Op::DateTime:
        done = place(Ref(date_time_object(tape.text(event), event.kind)));
        break;
    }
    if (!done) {
      return nullptr;
    }
  }
  return result.release();
}

}  // namespace corvel::python
