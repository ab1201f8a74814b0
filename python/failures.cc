#include "python/failures.h"

#include <string.h>

#include <string_view>
#include <variant>

#include "support/overloaded.h"

namespace corvel::python {
namespace {

using config_file::Error;
using files::FileFailure;
using files::SystemError;

// A str of `text`, its bytes that are not UTF-8 replaced: a report quotes the line at fault,
// which holds whatever bytes a bytes text held there.
PyObject* to_text(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// An exception of `type` with `message` and the kind `kind`.
Ref make_error(PyObject* type, std::string_view message, std::string_view kind) {
  const Ref text(to_text(message));
  if (!text) {
    return {};
  }
  Ref error(PyObject_CallOneArg(type, text.get()));
  const Ref name(to_text(kind));
  if (!error || !name || PyObject_SetAttrString(error.get(), "kind", name.get()) != 0) {
    return {};
  }
  return error;
}

// Whether a failure of `kind` names a key (or an array, or a table) in its message.
bool names_a_key(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Parse:
    case Error::Kind::EmptyPath:
    case Error::Kind::InvalidKey:
    case Error::Kind::InvalidLiteral:
      return false;
    case Error::Kind::BadArgument:
    case Error::Kind::NotATable:
    case Error::Kind::KeyPathTooLong:
    case Error::Kind::NestedTooDeep:
    case Error::Kind::Missing:
    case Error::Kind::KeySyntax:
    case Error::Kind::NotAnArray:
    case Error::Kind::OutOfRange:
    case Error::Kind::NoMatch:
    case Error::Kind::NotAMember:
      return true;
  }
  return false;
}

// An OSError with the error number, the system's description and the path as given; OSError
// itself picks the subclass (FileNotFoundError for ENOENT, and so on). A text that is not
// UTF-8 is an Error with the command's message.
PyObject* raise_system_error(const ModuleState& state, const SystemError& error, PyObject* path) {
  Ref raised;
  switch (error.kind) {
    case SystemError::Kind::InvalidUtf8:
      return raise_error(state.error, files::describe(error), "invalid_utf8");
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

PyObject* raise_error(PyObject* type, std::string_view message, std::string_view kind) {
  const Ref error = make_error(type, message, kind);
  if (error) {
    PyErr_SetObject(type, error.get());
  }
  return nullptr;
}

PyObject* raise_engine_failure(const ModuleState& state, const Error& failure) {
  PyObject* const type = failure.kind == Error::Kind::Parse       ? state.parse_error
                         : failure.kind == Error::Kind::KeySyntax ? state.error
                                                                  : state.patch_error;
  const Ref error = make_error(type, failure.message, config_file::kind_name(failure.kind));
  if (!error) {
    return nullptr;
  }
  if (names_a_key(failure.kind)) {
    const Ref key(to_text(failure.key));
    if (!key || PyObject_SetAttrString(error.get(), "key", key.get()) != 0) {
      return nullptr;
    }
  }
  if (failure.at.line != 0) {
    const Ref line(PyLong_FromSize_t(failure.at.line));
    const Ref column(PyLong_FromSize_t(failure.at.column));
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
