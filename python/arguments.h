// The arguments of the module's functions read into what the library takes: texts, paths, key
// paths, edits and options.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "python/module_state.h"

namespace corvel::python {

namespace config_file = corvel::config_file;

/// The UTF-8 bytes of a text argument. They belong to the argument itself, or to `holder` for
/// a str that is not ASCII; neither can change while it is referenced, so the bytes may be read
/// without the GIL.
struct TextBytes {
  std::string_view view;
  Ref holder;
};

/// The bytes of a text argument, a str or bytes; false, with an exception raised, for another
/// type or a text too large.
bool read_text(const ModuleState& state, PyObject* text, TextBytes& out);

/// The file system form of a path argument (str, bytes or os.PathLike), and the str or bytes
/// that names it in an OSError. A NUL in the path raises ValueError.
bool read_path(PyObject* path, std::string& out, Ref& name);

/// The options that the keywords name: toml the TOML version ("1.0", the default, or "1.1"),
/// keys the key language ("plain", the default, or "toml"); None is the default for both.
/// False, with ValueError raised, for any other.
bool read_options(const char* toml, const char* keys, config_file::Options& options);

/// The TOML literal of an edit's value: the text of a corvel.Raw as it is written, any other
/// value spelled as the library spells the value it reads as (a str is a string). False, with
/// an exception raised, for a value that has none.
bool read_literal(const ModuleState& state, PyObject* value, std::string& out);

/// The key path of a function's key argument, or false with an exception raised.
bool read_key_argument(const ModuleState& state, PyObject* key, const config_file::Options& options,
                       std::optional<config_file::Key>& out);

/// The edits of a function's edits argument, or false with an exception raised.
bool read_edits_argument(const ModuleState& state, PyObject* edits,
                         const config_file::Options& options,
                         std::vector<config_file::KeyedPatch>& out);

}  // namespace corvel::python
