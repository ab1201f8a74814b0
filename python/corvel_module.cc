// The extension module corvel._corvel, which the package corvel re-exports: get and patch on
// texts through the engine, and get_file and patch_file through the command's own file
// handling. Every argument is converted while the GIL is held; the work itself runs without
// it, so that other threads go on meanwhile (the engine keeps no state between calls). Each
// failure becomes an exception that carries the tool's own message.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <datetime.h>
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"
#include "corvel/toml_version.hpp"
#include "corvel/value.hpp"
#include "files/file_operations.h"
#include "support/limits.h"
#include "support/overloaded.h"
#include "support/quote.h"

namespace {

namespace config_file = corvel::config_file;
using config_file::DateTime;
using config_file::DateTimeKind;
using config_file::Error;
using config_file::Key;
using config_file::KeyedPatch;
using config_file::Patch;
using config_file::Value;
using config_file::ValueError;
using corvel::Result;
using corvel::files::FileFailure;
using corvel::files::SystemError;

// The module's exception classes, made with the module.
struct ModuleState {
  PyObject* error;
  PyObject* parse_error;
  PyObject* patch_error;
  // The package's edit classes corvel.Append and corvel.Insert, which it hands over on import.
  PyObject* append_type;
  PyObject* insert_type;
};

ModuleState& state_of(PyObject* module) {
  return *static_cast<ModuleState*>(PyModule_GetState(module));
}

// An owned reference, given up when dropped.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* object) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(other.release()) {}
  Ref& operator=(Ref&& other) noexcept {
    Ref old(std::exchange(object_, other.release()));
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  PyObject* release() { return std::exchange(object_, nullptr); }

 private:
  PyObject* object_ = nullptr;
};

// Runs `work` with the GIL released. A C++ exception it throws is thrown again once the GIL
// is back, since it must not leave the thread without its Python state.
template <typename Work>
void without_gil(Work&& work) {
  std::exception_ptr failure;
  Py_BEGIN_ALLOW_THREADS try { work(); } catch (...) {
    failure = std::current_exception();
  }
  Py_END_ALLOW_THREADS if (failure) {
    std::rethrow_exception(failure);
  }
}

// --- Arguments ---------------------------------------------------------------------------------

// The UTF-8 bytes of a text argument. They belong to the argument itself, or to `holder` for
// a str that is not ASCII; neither can change while it is referenced, so the bytes may be read
// without the GIL.
struct TextBytes {
  std::string_view view;
  Ref holder;
};

bool too_large(const ModuleState& state, std::size_t size) {
  const std::string message = "text too large: " + std::to_string(size) + " bytes, at most " +
                              std::to_string(corvel::support::kMaxTextSize - 1);
  PyErr_SetString(state.error, message.c_str());
  return false;
}

bool read_text(const ModuleState& state, PyObject* text, TextBytes& out) {
  constexpr std::size_t kMax = corvel::support::kMaxTextSize;
  if (PyUnicode_Check(text)) {
    // A str has at least as many UTF-8 bytes as characters, so one that is too long is refused
    // before it is encoded.
    const Py_ssize_t length = PyUnicode_GetLength(text);
    if (length < 0) {
      return false;
    }
    if (static_cast<std::size_t>(length) >= kMax) {
      return too_large(state, static_cast<std::size_t>(length));
    }
    if (PyUnicode_IS_ASCII(text)) {
      // An ASCII str is its own UTF-8: no copy is made.
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(text, &size);
      if (data == nullptr) {
        return false;
      }
      out.view = std::string_view(data, static_cast<std::size_t>(size));
    } else {
      // Encoded into a bytes object of its own, which goes with the call; the str would keep a
      // UTF-8 copy of itself for the rest of its life. A lone surrogate raises
      // UnicodeEncodeError here.
      out.holder = Ref(PyUnicode_AsUTF8String(text));
      if (!out.holder) {
        return false;
      }
      out.view = std::string_view(PyBytes_AS_STRING(out.holder.get()),
                                  static_cast<std::size_t>(PyBytes_GET_SIZE(out.holder.get())));
    }
  } else if (PyBytes_Check(text)) {
    out.view =
        std::string_view(PyBytes_AS_STRING(text), static_cast<std::size_t>(PyBytes_GET_SIZE(text)));
  } else {
    PyErr_Format(PyExc_TypeError, "text must be str or bytes, not %.200s", Py_TYPE(text)->tp_name);
    return false;
  }
  if (out.view.size() >= kMax) {
    return too_large(state, out.view.size());
  }
  return true;
}

// The UTF-8 form of a str that names a key or spells a literal. Small, so the str may keep it.
bool read_str(PyObject* str, std::string_view& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) {
    return false;
  }
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

// A key: a key text in the key language of `options` (split at every "." as the command splits
// it, or a TOML key path), or a tuple or list of segments: a str names a key by its text, an
// int is an index. A TOML key text that does not parse is given back in `fault`.
bool read_key(PyObject* key, const config_file::Options& options, std::optional<Key>& out,
              std::optional<Error>& fault) {
  if (PyUnicode_Check(key)) {
    std::string_view text;
    if (!read_str(key, text)) {
      return false;
    }
    if (options.keys == config_file::KeyLanguage::Plain) {
      out.emplace(text);
      return true;
    }
    Result<Key, Error> parsed = config_file::parse_key(text, options);
    if (!parsed.ok()) {
      fault = std::move(parsed.error());
      return true;
    }
    out.emplace(std::move(parsed.value()));
    return true;
  }
  if (!PyTuple_Check(key) && !PyList_Check(key)) {
    PyErr_Format(PyExc_TypeError,
                 "key must be a str, or a tuple or list of str and int, not %.200s",
                 Py_TYPE(key)->tp_name);
    return false;
  }
  // No Python code runs below, so a list cannot change while it is read.
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(key);
  PyObject** items = PySequence_Fast_ITEMS(key);
  std::vector<Key::Segment> segments;
  segments.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (PyLong_Check(items[i]) && !PyBool_Check(items[i])) {
      const long long at = PyLong_AsLongLong(items[i]);
      if (at == -1 && PyErr_Occurred() != nullptr) {
        return false;
      }
      segments.emplace_back(Key::Index{at});
      continue;
    }
    if (!PyUnicode_Check(items[i])) {
      PyErr_Format(PyExc_TypeError, "key segments must be str or int, not %.200s",
                   Py_TYPE(items[i])->tp_name);
      return false;
    }
    std::string_view segment;
    if (!read_str(items[i], segment)) {
      return false;
    }
    segments.emplace_back(std::string(segment));
  }
  out = Key::from_parts(std::move(segments));
  return true;
}

// --- Python values as TOML values --------------------------------------------------------------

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

bool read_value(PyObject* value, int depth, Value& out);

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
    if (!read_value(PyTuple_GET_ITEM(items.get(), i), depth + 1,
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
    if (!read_value(PyTuple_GET_ITEM(pair, 1), depth + 1, entry)) {
      return false;
    }
  }
  return true;
}

// The library's value of the Python value `value`, which stands `depth` lists, tuples and dicts
// deep. False, with an exception raised, for a value that has none.
bool read_value(PyObject* value, int depth, Value& out) {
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

// Appends the TOML literal of `value`, as the library spells the value the module reads from it.
// False, with an exception raised, for a value that has none: ValueError for what TOML cannot
// hold.
bool append_literal(PyObject* value, std::string& out) {
  Value read;
  if (!read_value(value, 0, read)) {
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

// The TOML literal of an edit's value: a str as it is written, any other value spelled as
// literal() spells it.
bool read_literal(PyObject* value, std::string& out) {
  if (PyUnicode_Check(value)) {
    std::string_view written;
    if (!read_str(value, written)) {
      return false;
    }
    out = written;
    return true;
  }
  return append_literal(value, out);
}

// What the edits read so far: the patches, or the first key text that does not parse.
struct Edits {
  std::vector<KeyedPatch> patches;
  std::optional<Error> fault;
};

bool read_edit(const ModuleState& state, PyObject* key, PyObject* literal,
               const config_file::Options& options, Edits& out) {
  std::optional<Key> path;
  if (!read_key(key, options, path, out.fault)) {
    return false;
  }
  if (out.fault) {
    return true;
  }
  if (literal == Py_None) {
    out.patches.push_back({std::move(*path), Patch{Patch::Remove{}}});
    return true;
  }
  const auto is = [&](PyObject* type) {
    return type != nullptr && PyObject_TypeCheck(literal, reinterpret_cast<PyTypeObject*>(type));
  };
  const bool append = is(state.append_type);
  const bool insert = is(state.insert_type);
  std::string text;
  if (append || insert) {
    const Ref value(PyObject_GetAttrString(literal, "value"));
    if (!value || !read_literal(value.get(), text)) {
      return false;
    }
    if (append) {
      out.patches.push_back({std::move(*path), Patch{Patch::Append{std::move(text)}}});
      return true;
    }
    const Ref index(PyObject_GetAttrString(literal, "index"));
    if (!index) {
      return false;
    }
    const long long at = PyLong_AsLongLong(index.get());
    if (at == -1 && PyErr_Occurred() != nullptr) {
      return false;
    }
    out.patches.push_back({std::move(*path), Patch{Patch::Insert{at, std::move(text)}}});
    return true;
  }
  if (!read_literal(literal, text)) {
    return false;
  }
  out.patches.push_back({std::move(*path), Patch{Patch::Set{std::move(text)}}});
  return true;
}

bool not_a_pair(PyObject* item) {
  PyErr_Format(PyExc_TypeError, "each edit must be a (key, literal) pair, not %.200s",
               Py_TYPE(item)->tp_name);
  return false;
}

// The edits in order: a mapping (known, as dict.update knows one, by its keys method) gives
// its items, anything else must iterate over (key, literal) pairs.
bool read_edits(const ModuleState& state, PyObject* edits, const config_file::Options& options,
                Edits& out) {
  if (PyDict_CheckExact(edits)) {
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* literal = nullptr;
    // Reading keys and literals runs no Python code, so the dict cannot change meanwhile.
    while (PyDict_Next(edits, &at, &key, &literal)) {
      if (!read_edit(state, key, literal, options, out)) {
        return false;
      }
    }
    return true;
  }
  Ref items;
  PyObject* pairs = edits;
  if (PyObject_HasAttrString(edits, "keys")) {
    items = Ref(PyMapping_Items(edits));
    if (!items) {
      return false;
    }
    pairs = items.get();
  } else if (PyUnicode_Check(edits) || PyBytes_Check(edits)) {
    PyErr_Format(PyExc_TypeError,
                 "edits must be a mapping or an iterable of (key, literal) pairs, not %.200s",
                 Py_TYPE(edits)->tp_name);
    return false;
  }
  Ref iterator(PyObject_GetIter(pairs));
  if (!iterator) {
    return false;
  }
  for (;;) {
    Ref item(PyIter_Next(iterator.get()));
    if (!item) {
      return PyErr_Occurred() == nullptr;
    }
    // A str of two characters is a sequence of two items too, but no pair.
    if (PyUnicode_Check(item.get()) || PyBytes_Check(item.get())) {
      return not_a_pair(item.get());
    }
    Ref pair(PySequence_Fast(item.get(), "each edit must be a (key, literal) pair"));
    if (!pair) {
      return false;
    }
    if (PySequence_Fast_GET_SIZE(pair.get()) != 2) {
      return not_a_pair(item.get());
    }
    PyObject** two = PySequence_Fast_ITEMS(pair.get());
    if (!read_edit(state, two[0], two[1], options, out)) {
      return false;
    }
  }
}

// The file system form of a path argument (str, bytes or os.PathLike), and the str or bytes
// that names it in an OSError. A NUL in the path raises ValueError.
bool read_path(PyObject* path, std::string& out, Ref& name) {
  name = Ref(PyOS_FSPath(path));
  if (!name) {
    return false;
  }
  PyObject* encoded = nullptr;
  if (PyUnicode_FSConverter(name.get(), &encoded) == 0) {
    return false;
  }
  const Ref owned(encoded);
  out.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
  return true;
}

// --- Results and failures ------------------------------------------------------------------

PyObject* to_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

// ParseError for the report of a text that is not valid TOML, with its line and column; Error
// for a key text that does not parse; PatchError for every other failure of the engine.
PyObject* raise_engine_failure(const ModuleState& state, const Error& failure) {
  const std::string_view message = failure.message;
  const std::optional<config_file::ReportPosition> at = config_file::parse_error_position(failure);
  PyObject* const type = at                                       ? state.parse_error
                         : failure.kind == Error::Kind::KeySyntax ? state.error
                                                                  : state.patch_error;
  // A report quotes the line at fault, which holds whatever bytes a bytes text held there.
  const Ref text(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) {
    return nullptr;
  }
  const Ref error(PyObject_CallOneArg(type, text.get()));
  if (!error) {
    return nullptr;
  }
  if (at) {
    const Ref line(PyLong_FromSize_t(at->line));
    const Ref column(PyLong_FromSize_t(at->column));
    if (!line || !column || PyObject_SetAttrString(error.get(), "line", line.get()) != 0 ||
        PyObject_SetAttrString(error.get(), "column", column.get()) != 0) {
      return nullptr;
    }
  }
  PyErr_SetObject(type, error.get());
  return nullptr;
}

// An OSError with the error number, the system's description and the path as given; OSError
// itself picks the subclass (FileNotFoundError for ENOENT, and so on). A text that is not
// UTF-8 is an Error with the command's message.
PyObject* raise_system_error(const ModuleState& state, const SystemError& error, PyObject* path) {
  Ref raised;
  switch (error.kind) {
    case SystemError::Kind::InvalidUtf8:
      PyErr_SetString(state.error, corvel::files::describe(error).c_str());
      return nullptr;
    case SystemError::Kind::WriteZero:
      raised = Ref(PyObject_CallFunction(PyExc_OSError, "OsO", Py_None,
                                         corvel::files::describe(error).c_str(), path));
      break;
    case SystemError::Kind::Os: {
      char buffer[128];
      // The GNU strerror_r, which may give a static text instead of filling the buffer.
      const char* text = strerror_r(error.code, buffer, sizeof buffer);
      const Ref description(PyUnicode_DecodeLocale(text, "surrogateescape"));
      if (!description) {
        return nullptr;
      }
      raised =
          Ref(PyObject_CallFunction(PyExc_OSError, "iOO", error.code, description.get(), path));
      break;
    }
  }
  if (!raised) {
    return nullptr;
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.get())), raised.get());
  return nullptr;
}

PyObject* raise_file_failure(const ModuleState& state, const FileFailure& failure, PyObject* path) {
  return std::visit(
      corvel::support::Overloaded{
          [&](const SystemError& system) { return raise_system_error(state, system, path); },
          [&](const Error& engine) { return raise_engine_failure(state, engine); },
      },
      failure);
}

// --- Values as Python data -----------------------------------------------------------------------

// What visit_value hands over, recorded without the GIL, so that the Python data can be built
// from it with the GIL afterwards, in one quick pass.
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

// The Python data of a recorded value: dicts, lists, str, int, float, bool and the datetime
// types, as tomllib gives them.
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

// --- The functions -------------------------------------------------------------------------

constexpr const char* kTextKey[] = {"text", "key", "toml", "keys", nullptr};
constexpr const char* kTextEdits[] = {"text", "edits", "toml", "existing", "keys", nullptr};
constexpr const char* kPathKey[] = {"path", "key", "toml", "keys", nullptr};
constexpr const char* kPathEdits[] = {"path", "edits", "toml", "existing", "keys", nullptr};
constexpr const char* kValue[] = {"value", nullptr};

// The keyword names as the C API takes them (it changes none of them).
char** keywords(const char* const* names) {
  return const_cast<char**>(names);
}

// The options that the keywords name: toml the TOML version ("1.0", the default, or "1.1"),
// keys the key language ("plain", the default, or "toml"); None is the default for both.
// False, with ValueError raised, for any other.
bool read_options(const char* toml, const char* keys, config_file::Options& options) {
  if (keys != nullptr) {
    const std::string_view language = keys;
    if (language != "plain" && language != "toml") {
      const std::string message = "unsupported key language " +
                                  corvel::support::quote_argument(language) +
                                  " (supported: plain, toml)";
      PyErr_SetString(PyExc_ValueError, message.c_str());
      return false;
    }
    options.keys =
        language == "toml" ? config_file::KeyLanguage::Toml : config_file::KeyLanguage::Plain;
  }
  if (toml == nullptr) {
    return true;
  }
  const std::optional<corvel::TomlVersion> version = corvel::toml_version_named(toml);
  if (!version) {
    PyErr_SetString(PyExc_ValueError, corvel::support::unsupported_toml_version(toml).c_str());
    return false;
  }
  options.toml = *version;
  return true;
}

// The key path of a function's key argument, or false with an exception raised.
bool read_key_argument(const ModuleState& state, PyObject* key, const config_file::Options& options,
                       std::optional<Key>& out) {
  std::optional<Error> fault;
  if (!read_key(key, options, out, fault)) {
    return false;
  }
  if (fault) {
    raise_engine_failure(state, *fault);
    return false;
  }
  return true;
}

// The edits of a function's edits argument, or false with an exception raised.
bool read_edits_argument(const ModuleState& state, PyObject* edits,
                         const config_file::Options& options, std::vector<KeyedPatch>& out) {
  Edits read;
  if (!read_edits(state, edits, options, read)) {
    return false;
  }
  if (read.fault) {
    raise_engine_failure(state, *read.fault);
    return false;
  }
  out = std::move(read.patches);
  return true;
}

PyObject* get(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* text = nullptr;
  PyObject* key = nullptr;
  const char* toml = nullptr;
  const char* keys = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$zz:get", keywords(kTextKey), &text, &key,
                                  &toml, &keys) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  TextBytes bytes;
  std::optional<Key> path;
  config_file::Options options;
  if (!read_options(toml, keys, options) || !read_text(state, text, bytes) ||
      !read_key_argument(state, key, options, path)) {
    return nullptr;
  }
  std::optional<Result<std::optional<std::string>, Error>> found;
  without_gil([&] { found.emplace(config_file::read_value(bytes.view, *path, options)); });
  if (!found->ok()) {
    return raise_engine_failure(state, found->error());
  }
  if (!found->value().has_value()) {
    Py_RETURN_NONE;
  }
  return to_str(*found->value());
}

PyObject* patch(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* text = nullptr;
  PyObject* edits = nullptr;
  const char* toml = nullptr;
  int existing = 0;
  const char* keys = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$zpz:patch", keywords(kTextEdits), &text,
                                  &edits, &toml, &existing, &keys) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  TextBytes bytes;
  std::vector<KeyedPatch> patches;
  config_file::Options options;
  options.existing = existing != 0;
  if (!read_options(toml, keys, options) || !read_text(state, text, bytes) ||
      !read_edits_argument(state, edits, options, patches)) {
    return nullptr;
  }
  std::optional<Result<std::string, Error>> patched;
  without_gil([&] { patched.emplace(config_file::patch_toml(bytes.view, patches, options)); });
  if (!patched->ok()) {
    return raise_engine_failure(state, patched->error());
  }
  return to_str(patched->value());
}

PyObject* get_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* path_arg = nullptr;
  PyObject* key = nullptr;
  const char* toml = nullptr;
  const char* keys = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$zz:get_file", keywords(kPathKey), &path_arg,
                                  &key, &toml, &keys) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  std::string path;
  Ref name;
  std::optional<Key> key_path;
  config_file::Options options;
  if (!read_options(toml, keys, options) || !read_path(path_arg, path, name) ||
      !read_key_argument(state, key, options, key_path)) {
    return nullptr;
  }
  std::optional<Result<std::optional<std::string>, FileFailure>> found;
  without_gil([&] { found.emplace(corvel::files::get_file(path, *key_path, options)); });
  if (!found->ok()) {
    return raise_file_failure(state, found->error(), name.get());
  }
  if (!found->value().has_value()) {
    Py_RETURN_NONE;
  }
  return to_str(*found->value());
}

PyObject* value(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* text = nullptr;
  PyObject* key = nullptr;
  const char* toml = nullptr;
  const char* keys = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$zz:value", keywords(kTextKey), &text, &key,
                                  &toml, &keys) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  TextBytes bytes;
  std::optional<Key> path;
  config_file::Options options;
  if (!read_options(toml, keys, options) || !read_text(state, text, bytes) ||
      !read_key_argument(state, key, options, path)) {
    return nullptr;
  }
  Tape tape;
  std::optional<Result<bool, Error>> found;
  without_gil([&] { found.emplace(config_file::visit_value(bytes.view, *path, tape, options)); });
  if (!found->ok()) {
    return raise_engine_failure(state, found->error());
  }
  if (!found->value()) {
    Py_RETURN_NONE;
  }
  return build_value(tape);
}

PyObject* value_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* path_arg = nullptr;
  PyObject* key = nullptr;
  const char* toml = nullptr;
  const char* keys = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$zz:value_file", keywords(kPathKey), &path_arg,
                                  &key, &toml, &keys) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  std::string path;
  Ref name;
  std::optional<Key> key_path;
  config_file::Options options;
  if (!read_options(toml, keys, options) || !read_path(path_arg, path, name) ||
      !read_key_argument(state, key, options, key_path)) {
    return nullptr;
  }
  Tape tape;
  std::optional<Result<bool, FileFailure>> found;
  without_gil([&] { found.emplace(corvel::files::visit_file(path, *key_path, tape, options)); });
  if (!found->ok()) {
    return raise_file_failure(state, found->error(), name.get());
  }
  if (!found->value()) {
    Py_RETURN_NONE;
  }
  return build_value(tape);
}

PyObject* patch_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* path_arg = nullptr;
  PyObject* edits = nullptr;
  const char* toml = nullptr;
  int existing = 0;
  const char* keys = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$zpz:patch_file", keywords(kPathEdits),
                                  &path_arg, &edits, &toml, &existing, &keys) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  std::string path;
  Ref name;
  std::vector<KeyedPatch> patches;
  config_file::Options options;
  options.existing = existing != 0;
  if (!read_options(toml, keys, options) || !read_path(path_arg, path, name) ||
      !read_edits_argument(state, edits, options, patches)) {
    return nullptr;
  }
  Result<void, FileFailure> patched;
  without_gil([&] { patched = corvel::files::patch_file(path, patches, options); });
  if (!patched.ok()) {
    return raise_file_failure(state, patched.error(), name.get());
  }
  Py_RETURN_NONE;
}

PyObject* literal(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* value = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "O:literal", keywords(kValue), &value) == 0) {
    return nullptr;
  }
  std::string text;
  if (!append_literal(value, text)) {
    return nullptr;
  }
  return to_str(text);
}

// A function of the module, with the C++ exceptions that may escape it (running out of memory
// above all) turned into Python's.
template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
PyObject* guarded(PyObject* module, PyObject* args, PyObject* kwargs) noexcept {
  try {
    return Function(module, args, kwargs);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& failure) {
    PyErr_SetString(PyExc_RuntimeError, failure.what());
    return nullptr;
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    return nullptr;
  }
}

template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
PyCFunction method() {
  // The C API's way to store a function that also takes keywords.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<Function>));
}

// --- Documentation ---------------------------------------------------------------------------

PyDoc_STRVAR(kModuleDoc,
             "Read and edit TOML config texts and files, keeping their layout.\n"
             "\n"
             "The engine of the corvel-core command: get() gives what `config get` prints,\n"
             "patch() changes only the named entries and keeps every comment, blank line,\n"
             "spelling and order of the rest byte for byte. get_file() and patch_file() do\n"
             "the same on files, with the command's own locking and safe rewriting.\n");

PyDoc_STRVAR(kGetDoc,
             "get($module, /, text, key, *, toml=None, keys=None)\n"
             "--\n"
             "\n"
             "What `corvel-core config get` prints for key in the TOML document text, without\n"
             "the final newline; None when nothing is there.\n"
             "\n"
             "A string gives its decoded content, any other value the text that spells it\n"
             "(with a comment on its line), a table the listing of its entries.\n"
             "\n"
             "text is a str, or bytes holding UTF-8. key is a dotted key text such as\n"
             "\"server.port\", split at every \".\" with the empty pieces dropped, exactly as the\n"
             "command splits it (\"\" names the root table); or a tuple or list of segments,\n"
             "each naming one key by its decoded text whatever it holds, such as\n"
             "(\"target\", \"cfg(unix)\", \"dependencies\") or (\"thumbv8m.main-none-eabi\",),\n"
             "where an int is an index into an array or array of tables: (\"bin\", 0, \"name\").\n"
             "\n"
             "keys=\"toml\" reads a key text as a TOML key path instead, with selectors:\n"
             "'target.\"cfg(unix)\".dependencies', 'bin[-1].name', 'package[name = \"serde\"]'\n"
             "(every member whose entry equals the value, each result on lines of its own),\n"
             "'deps[= \"x\"]'; a key text that does not parse raises Error. \"plain\" (the\n"
             "default, also for None) names the command's splitting.\n"
             "\n"
             "toml names the TOML version that text is read as: \"1.0\" (the default, also\n"
             "for None) or \"1.1\"; any other raises ValueError. The other functions take it\n"
             "and keys too.\n"
             "\n"
             "Raises ParseError when text is not valid TOML, wherever the fault is.");

PyDoc_STRVAR(kPatchDoc,
             "patch($module, /, text, edits, *, toml=None, existing=False, keys=None)\n"
             "--\n"
             "\n"
             "The TOML document text with edits applied in order; every comment, blank line\n"
             "and spelling that no edit touches is kept. All or nothing.\n"
             "\n"
             "edits is a mapping or an iterable of (key, value) pairs. A str value is a TOML\n"
             "literal: it sets key to the value it spells, exactly as written (a trailing\n"
             "comment included), making the tables on the way; None removes key with its\n"
             "comment lines, and removing what is not there is no fault; any other value is\n"
             "set as literal() writes it: patch(text, {\"server.port\": 9090}). Keys are as\n"
             "for get(); text is a str or UTF-8 bytes, and the result a str. toml, the TOML\n"
             "version of text and the literals, and keys are as for get().\n"
             "\n"
             "corvel.Append(value) appends value to the array or array of tables at key, laid\n"
             "out as its elements are (a dict appended to an array of tables is a new\n"
             "[[member]]), and corvel.Insert(index, value) inserts it there so that it becomes\n"
             "element index: patch(text, {\"project.dependencies\": corvel.Append(\"rich\")},\n"
             "keys=\"toml\"). With keys=\"toml\" sets and removals reach inside inline tables,\n"
             "arrays and arrays of tables too, 'bin[0].name' or 'deps[= \"x\"]'. With "
             "existing=True an edit\n"
             "may only replace what is there: one that would make an entry or a table\n"
             "raises PatchError, naming the first key that is missing.\n"
             "\n"
             "Raises ParseError when text is not valid TOML, PatchError when an edit cannot\n"
             "apply (a literal that is no TOML value, a key through something that is not a\n"
             "table, an empty key), and TypeError for a value that is neither str, None nor\n"
             "a value literal() takes.");

PyDoc_STRVAR(kGetFileDoc,
             "get_file($module, /, path, key, *, toml=None, keys=None)\n"
             "--\n"
             "\n"
             "get() on the file at path (a str, bytes or os.PathLike), read as\n"
             "`corvel-core config get` reads it.\n"
             "\n"
             "Raises OSError (with errno and filename) when the file cannot be read, Error\n"
             "when it is not UTF-8, and ParseError when it is not valid TOML.");

PyDoc_STRVAR(kPatchFileDoc,
             "patch_file($module, /, path, edits, *, toml=None, existing=False, keys=None)\n"
             "--\n"
             "\n"
             "patch() on the file at path (a str, bytes or os.PathLike), as\n"
             "`corvel-core config patch` does it: a missing file is created; the file is\n"
             "locked against other edits, from this process and others, until its new\n"
             "text is in place; a symbolic link is followed and stays a link; the new text\n"
             "goes to a temporary file that is renamed over the old one with its mode and\n"
             "owner, or is written in place where a rename would split hard links or lose\n"
             "the owner. Nothing is written unless every edit applies, and a file whose\n"
             "text would come out as it was is left alone (its inode and times stay). With\n"
             "existing=True a missing file raises FileNotFoundError instead of being made.\n"
             "\n"
             "Raises OSError (with errno and filename) when the file cannot be read or\n"
             "written, Error when it is not UTF-8, ParseError when it is not valid TOML, and\n"
             "PatchError when an edit cannot apply.");

PyDoc_STRVAR(kValueDoc,
             "value($module, /, text, key, *, toml=None, keys=None)\n"
             "--\n"
             "\n"
             "What is at key in the TOML document text as Python data, exactly as\n"
             "tomllib.loads() gives that part of the document: dict, list, str, int, float,\n"
             "bool, datetime.datetime, datetime.date or datetime.time; None when nothing is\n"
             "there. Keys are as for get(); \"\" or () gives the whole document.\n"
             "\n"
             "Raises ParseError when text is not valid TOML, wherever the fault is.");

PyDoc_STRVAR(kValueFileDoc,
             "value_file($module, /, path, key, *, toml=None, keys=None)\n"
             "--\n"
             "\n"
             "value() on the file at path, read as get_file() reads it.\n"
             "\n"
             "Raises OSError (with errno and filename) when the file cannot be read, Error\n"
             "when it is not UTF-8, and ParseError when it is not valid TOML.");

PyDoc_STRVAR(
    kLiteralDoc,
    "literal($module, /, value)\n"
    "--\n"
    "\n"
    "The TOML literal text of a Python value, as patch() takes it: a str as a basic\n"
    "string with the escapes it needs, an int, a float (inf, -inf and nan too), a\n"
    "bool, a datetime (with its offset when it is aware), a date, a time, a list or\n"
    "tuple as an array, and a dict with str keys as an inline table whose keys are\n"
    "quoted where they must be: literal({\"a b\": [1, 2.5]}) is '{ \"a b\" = [1, 2.5] }'.\n"
    "\n"
    "Raises TypeError for any other value (None among them), OverflowError for an\n"
    "int outside 64 bits, and ValueError for what TOML cannot hold: a time with an\n"
    "offset, an offset that is not whole minutes, nesting deeper than 79 levels.");

PyDoc_STRVAR(kErrorDoc,
             "A fault that corvel reports with the tool's own message: the base of\n"
             "ParseError and PatchError, and raised itself for a file or text that cannot be\n"
             "read as UTF-8 or is too large.");
PyDoc_STRVAR(kParseErrorDoc,
             "The text or file is not valid TOML. The message is the tool's whole report;\n"
             "line and column (both from 1, the column in characters) say where the fault is.");
PyDoc_STRVAR(kPatchErrorDoc, "An edit cannot apply; the message says why, as the tool says it.");

// Takes the package's edit classes, once, on import.
PyObject* set_edit_types(PyObject* module, PyObject* args, PyObject*) {
  PyObject* append = nullptr;
  PyObject* insert = nullptr;
  if (PyArg_ParseTuple(args, "O!O!:_set_edit_types", &PyType_Type, &append, &PyType_Type,
                       &insert) == 0) {
    return nullptr;
  }
  ModuleState& state = state_of(module);
  Py_XSETREF(state.append_type, Py_NewRef(append));
  Py_XSETREF(state.insert_type, Py_NewRef(insert));
  Py_RETURN_NONE;
}

PyMethodDef kMethods[] = {
    {"get", method<get>(), METH_VARARGS | METH_KEYWORDS, kGetDoc},
    {"patch", method<patch>(), METH_VARARGS | METH_KEYWORDS, kPatchDoc},
    {"get_file", method<get_file>(), METH_VARARGS | METH_KEYWORDS, kGetFileDoc},
    {"patch_file", method<patch_file>(), METH_VARARGS | METH_KEYWORDS, kPatchFileDoc},
    {"value", method<value>(), METH_VARARGS | METH_KEYWORDS, kValueDoc},
    {"value_file", method<value_file>(), METH_VARARGS | METH_KEYWORDS, kValueFileDoc},
    {"literal", method<literal>(), METH_VARARGS | METH_KEYWORDS, kLiteralDoc},
    {"_set_edit_types", method<set_edit_types>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int traverse(PyObject* module, visitproc visit, void* arg) {
  ModuleState& state = state_of(module);
  Py_VISIT(state.error);
  Py_VISIT(state.parse_error);
  Py_VISIT(state.patch_error);
  Py_VISIT(state.append_type);
  Py_VISIT(state.insert_type);
  return 0;
}

int clear(PyObject* module) {
  ModuleState& state = state_of(module);
  Py_CLEAR(state.error);
  Py_CLEAR(state.parse_error);
  Py_CLEAR(state.patch_error);
  Py_CLEAR(state.append_type);
  Py_CLEAR(state.insert_type);
  return 0;
}

void free_module(void* module) {
  clear(static_cast<PyObject*>(module));
}

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "corvel._corvel",
    kModuleDoc,
    sizeof(ModuleState),
    kMethods,
    nullptr,
    traverse,
    clear,
    free_module,
};

bool add_exceptions(PyObject* module) {
  ModuleState& state = state_of(module);
  state.error = PyErr_NewExceptionWithDoc("corvel.Error", kErrorDoc, PyExc_ValueError, nullptr);
  if (state.error == nullptr) {
    return false;
  }
  state.parse_error =
      PyErr_NewExceptionWithDoc("corvel.ParseError", kParseErrorDoc, state.error, nullptr);
  state.patch_error =
      PyErr_NewExceptionWithDoc("corvel.PatchError", kPatchErrorDoc, state.error, nullptr);
  return state.parse_error != nullptr && state.patch_error != nullptr &&
         PyModule_AddObjectRef(module, "Error", state.error) == 0 &&
         PyModule_AddObjectRef(module, "ParseError", state.parse_error) == 0 &&
         PyModule_AddObjectRef(module, "PatchError", state.patch_error) == 0;
}

}  // namespace

PyMODINIT_FUNC PyInit__corvel() {
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) {
    return nullptr;
  }
  Ref module(PyModule_Create(&kModule));
  if (!module || !add_exceptions(module.get()) ||
      PyModule_AddStringConstant(module.get(), "__version__", CORVEL_VERSION) != 0) {
    return nullptr;
  }
  return module.release();
}
