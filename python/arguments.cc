#include "python/arguments.h"

#include <cstddef>
#include <utility>

#include "corvel/result.hpp"
#include "corvel/toml_version.hpp"
#include "python/failures.h"
#include "python/values.h"
#include "support/limits.h"
#include "support/quote.h"

namespace corvel::python {
namespace {

using config_file::Error;
using config_file::Key;
using config_file::KeyedPatch;
using config_file::Patch;
using corvel::Result;

bool too_large(const ModuleState& state, std::size_t size) {
  const std::string message = "text too large: " + std::to_string(size) + " bytes, at most " +
                              std::to_string(corvel::support::kMaxTextSize - 1);
  raise_error(state.error, message, "too_large");
  return false;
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
    if (!value || !read_literal(state, value.get(), text)) {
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
  if (!read_literal(state, literal, text)) {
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
  // The items of a mapping are copied first: reading a value may run Python code (a
  // datetime's utcoffset(), say), which could change the mapping meanwhile.
  Ref items;
  PyObject* pairs = edits;
  if (PyDict_Check(edits) || PyObject_HasAttrString(edits, "keys")) {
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
    // Held while they are read, since reading a value may run code that changes a list pair.
    PyObject** two = PySequence_Fast_ITEMS(pair.get());
    const Ref key(Py_NewRef(two[0]));
    const Ref value(Py_NewRef(two[1]));
    if (!read_edit(state, key.get(), value.get(), options, out)) {
      return false;
    }
  }
}

}  // namespace

bool read_literal(const ModuleState& state, PyObject* value, std::string& out) {
  if (state.raw_type == nullptr ||
      !PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(state.raw_type))) {
    return append_literal(value, out);
  }
  const Ref text(PyObject_GetAttrString(value, "text"));
  if (!text) {
    return false;
  }
  if (!PyUnicode_Check(text.get())) {
    PyErr_Format(PyExc_TypeError, "corvel.Raw holds TOML text, a str, not %.200s",
                 Py_TYPE(text.get())->tp_name);
    return false;
  }
  std::string_view written;
  if (!read_str(text.get(), written)) {
    return false;
  }
  out = written;
  return true;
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

}  // namespace corvel::python
