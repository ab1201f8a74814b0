// The failures of the library and the file code raised as the module's exceptions, each with the
// tool's own message.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "corvel/config_file.hpp"
#include "files/file_operations.h"
#include "python/module_state.h"

namespace corvel::python {

/// Raises an exception of `type`, one of the module's, with `message` and the kind `kind`.
/// Gives nullptr.
PyObject* raise_error(PyObject* type, std::string_view message, std::string_view kind);

/// Raises ParseError for the report of a text that is not valid TOML, Error for a key text that
/// does not parse, PatchError for every other failure of the engine; each with the failure's
/// kind, the key it names and where it is (line and column). Gives nullptr.
PyObject* raise_engine_failure(const ModuleState& state, const config_file::Error& failure);

/// Raises the failure of a file operation on `path` (the str or bytes that names it): an
/// OSError for a system error, with the error number, the system's description and the path;
/// Error with the command's message for a file that is not UTF-8; or as raise_engine_failure
/// does. Gives nullptr.
PyObject* raise_file_failure(const ModuleState& state, const files::FileFailure& failure,
                             PyObject* path);

}  // namespace corvel::python
