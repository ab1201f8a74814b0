// What every part of the extension module shares: its state (the exception classes and the
// package's edit classes), owned references, and running work without the GIL.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <utility>

namespace corvel::python {

/// The module's exception classes, made with the module, and the package's edit classes.
struct ModuleState {
  PyObject* error;
  PyObject* parse_error;
  PyObject* patch_error;
  // The package's classes corvel.Append, corvel.Insert and corvel.Raw, which it hands over on
  // import.
  PyObject* append_type;
  PyObject* insert_type;
  PyObject* raw_type;
};

inline ModuleState& state_of(PyObject* module) {
  return *static_cast<ModuleState*>(PyModule_GetState(module));
}

/// An owned reference, given up when dropped.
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

/// Runs `work` with the GIL released. A C++ exception it throws is thrown again once the GIL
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

}  // namespace corvel::python
