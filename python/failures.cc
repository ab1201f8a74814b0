#include "python/failures.h"

#include <string.h>

#include <optional>
#include <string_view>
#include <variant>

#include "support/overloaded.h"

namespace corvel::python {
namespace {

using config_file::Error;
using files::FileFailure;
using files::SystemError;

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

}  // namespace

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

PyObject* raise_file_failure(const ModuleState& state, const FileFailure& failure, PyObject* path) {
  return std::visit(
      corvel::support::Overloaded{
          [&](const SystemError& system) { return raise_system_error(state, system, path); },
          [&](const Error& engine) { return raise_engine_failure(state, engine); },
      },
      failure);
}

}  // namespace corvel::python
