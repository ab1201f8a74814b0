// The extension module corvel._corvel, which the package corvel re-exports: get and patch on
// texts through the engine, and get_file and patch_file through the command's own file
// handling. Every argument is converted while the GIL is held; the work itself runs without
// it, so that other threads go on meanwhile (the engine keeps no state between calls). Each
// failure becomes an exception that carries the tool's own message.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <string.h>

#include <cstddef>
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
#include "files/file_operations.h"
#include "support/limits.h"
#include "support/overloaded.h"
#include "support/quote.h"

namespace {

namespace config_file = corvel::config_file;
using config_file::Error;
using config_file::Key;
using config_file::KeyedPatch;
using config_file::Patch;
using corvel::Result;
using corvel::files::FileFailure;
using corvel::files::SystemError;

// The module's exception classes, made with the module.
struct ModuleState {
  PyObject* error;
  PyObject* parse_error;
  PyObject* patch_error;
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

// A key: a dotted key text, split as the command splits it, or a tuple or list of segments.
bool read_key(PyObject* key, std::optional<Key>& out) {
  if (PyUnicode_Check(key)) {
    std::string_view dotted;
    if (!read_str(key, dotted)) {
      return false;
    }
    out.emplace(dotted);
    return true;
  }
  if (!PyTuple_Check(key) && !PyList_Check(key)) {
    PyErr_Format(PyExc_TypeError, "key must be a str, or a tuple or list of str, not %.200s",
                 Py_TYPE(key)->tp_name);
    return false;
  }
  // No Python code runs below, so a list cannot change while it is read.
  const Py_ssize_t count = PySequence_Fast_GET_SIZE(key);
  PyObject** items = PySequence_Fast_ITEMS(key);
  std::vector<std::string> segments;
  segments.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!PyUnicode_Check(items[i])) {
      PyErr_Format(PyExc_TypeError, "key segments must be str, not %.200s",
                   Py_TYPE(items[i])->tp_name);
      return false;
    }
    std::string_view segment;
    if (!read_str(items[i], segment)) {
      return false;
    }
    segments.emplace_back(segment);
  }
  out = Key::from_segments(std::move(segments));
  return true;
}

bool read_edit(PyObject* key, PyObject* literal, std::vector<KeyedPatch>& out) {
  std::optional<Key> path;
  if (!read_key(key, path)) {
    return false;
  }
  if (literal == Py_None) {
    out.push_back({std::move(*path), Patch{Patch::Remove{}}});
    return true;
  }
  if (!PyUnicode_Check(literal)) {
    PyErr_Format(PyExc_TypeError, "literal must be a str or None, not %.200s",
                 Py_TYPE(literal)->tp_name);
    return false;
  }
  std::string_view text;
  if (!read_str(literal, text)) {
    return false;
  }
  out.push_back({std::move(*path), Patch{Patch::Set{std::string(text)}}});
  return true;
}

bool not_a_pair(PyObject* item) {
  PyErr_Format(PyExc_TypeError, "each edit must be a (key, literal) pair, not %.200s",
               Py_TYPE(item)->tp_name);
  return false;
}

// The edits in order: a mapping (known, as dict.update knows one, by its keys method) gives
// its items, anything else must iterate over (key, literal) pairs.
bool read_edits(PyObject* edits, std::vector<KeyedPatch>& out) {
  if (PyDict_CheckExact(edits)) {
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* literal = nullptr;
    // Reading keys and literals runs no Python code, so the dict cannot change meanwhile.
    while (PyDict_Next(edits, &at, &key, &literal)) {
      if (!read_edit(key, literal, out)) {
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
    if (!read_edit(two[0], two[1], out)) {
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

// ParseError for the report of a text that is not valid TOML, with its line and column;
// PatchError for every other failure of the engine.
PyObject* raise_engine_failure(const ModuleState& state, const Error& failure) {
  const std::string_view message = failure.message;
  const std::optional<config_file::ReportPosition> at = config_file::parse_error_position(failure);
  PyObject* const type = at ? state.parse_error : state.patch_error;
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

// --- The functions -------------------------------------------------------------------------

constexpr const char* kTextKey[] = {"text", "key", "toml", nullptr};
constexpr const char* kTextEdits[] = {"text", "edits", "toml", nullptr};
constexpr const char* kPathKey[] = {"path", "key", "toml", nullptr};
constexpr const char* kPathEdits[] = {"path", "edits", "toml", nullptr};

// The keyword names as the C API takes them (it changes none of them).
char** keywords(const char* const* names) {
  return const_cast<char**>(names);
}

// The options that the keyword toml names ("1.0", the default, or "1.1"; None is the default
// too). False, with ValueError raised, for any other version.
bool read_options(const char* toml, config_file::Options& options) {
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

PyObject* get(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* text = nullptr;
  PyObject* key = nullptr;
  const char* toml = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$z:get", keywords(kTextKey), &text, &key,
                                  &toml) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  TextBytes bytes;
  std::optional<Key> path;
  config_file::Options options;
  if (!read_options(toml, options) || !read_text(state, text, bytes) || !read_key(key, path)) {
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
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$z:patch", keywords(kTextEdits), &text, &edits,
                                  &toml) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  TextBytes bytes;
  std::vector<KeyedPatch> patches;
  config_file::Options options;
  if (!read_options(toml, options) || !read_text(state, text, bytes) ||
      !read_edits(edits, patches)) {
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
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$z:get_file", keywords(kPathKey), &path_arg,
                                  &key, &toml) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  std::string path;
  Ref name;
  std::optional<Key> key_path;
  config_file::Options options;
  if (!read_options(toml, options) || !read_path(path_arg, path, name) ||
      !read_key(key, key_path)) {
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

PyObject* patch_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* path_arg = nullptr;
  PyObject* edits = nullptr;
  const char* toml = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$z:patch_file", keywords(kPathEdits), &path_arg,
                                  &edits, &toml) == 0) {
    return nullptr;
  }
  const ModuleState& state = state_of(module);
  std::string path;
  Ref name;
  std::vector<KeyedPatch> patches;
  config_file::Options options;
  if (!read_options(toml, options) || !read_path(path_arg, path, name) ||
      !read_edits(edits, patches)) {
    return nullptr;
  }
  std::optional<FileFailure> failed;
  without_gil([&] { failed = corvel::files::patch_file(path, patches, options); });
  if (failed) {
    return raise_file_failure(state, *failed, name.get());
  }
  Py_RETURN_NONE;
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
             "get($module, /, text, key, *, toml=None)\n"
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
             "(\"target\", \"cfg(unix)\", \"dependencies\") or (\"thumbv8m.main-none-eabi\",).\n"
             "\n"
             "toml names the TOML version that text is read as: \"1.0\" (the default, also\n"
             "for None) or \"1.1\"; any other raises ValueError. The other functions take it\n"
             "too.\n"
             "\n"
             "Raises ParseError when text is not valid TOML, wherever the fault is.");

PyDoc_STRVAR(kPatchDoc,
             "patch($module, /, text, edits, *, toml=None)\n"
             "--\n"
             "\n"
             "The TOML document text with edits applied in order; every comment, blank line\n"
             "and spelling that no edit touches is kept. All or nothing.\n"
             "\n"
             "edits is a mapping or an iterable of (key, literal) pairs. A str literal sets\n"
             "key to the TOML value it spells, exactly as written (a trailing comment\n"
             "included), making the tables on the way; None removes key with its comment\n"
             "lines, and removing what is not there is no fault. Keys are as for get();\n"
             "text is a str or UTF-8 bytes, and the result a str. toml, the TOML version of\n"
             "text and the literals, is as for get().\n"
             "\n"
             "Raises ParseError when text is not valid TOML, and PatchError when an edit\n"
             "cannot apply (a literal that is no TOML value, a key through something that\n"
             "is not a table, an empty key).");

PyDoc_STRVAR(kGetFileDoc,
             "get_file($module, /, path, key, *, toml=None)\n"
             "--\n"
             "\n"
             "get() on the file at path (a str, bytes or os.PathLike), read as\n"
             "`corvel-core config get` reads it.\n"
             "\n"
             "Raises OSError (with errno and filename) when the file cannot be read, Error\n"
             "when it is not UTF-8, and ParseError when it is not valid TOML.");

PyDoc_STRVAR(kPatchFileDoc,
             "patch_file($module, /, path, edits, *, toml=None)\n"
             "--\n"
             "\n"
             "patch() on the file at path (a str, bytes or os.PathLike), as\n"
             "`corvel-core config patch` does it: a missing file is created; the file is\n"
             "locked against other edits, from this process and others, until its new\n"
             "text is in place; a symbolic link is followed and stays a link; the new text\n"
             "goes to a temporary file that is renamed over the old one with its mode and\n"
             "owner, or is written in place where a rename would split hard links or lose\n"
             "the owner. Nothing is written unless every edit applies.\n"
             "\n"
             "Raises OSError (with errno and filename) when the file cannot be read or\n"
             "written, Error when it is not UTF-8, ParseError when it is not valid TOML, and\n"
             "PatchError when an edit cannot apply.");

PyDoc_STRVAR(kErrorDoc,
             "A fault that corvel reports with the tool's own message: the base of\n"
             "ParseError and PatchError, and raised itself for a file or text that cannot be\n"
             "read as UTF-8 or is too large.");
PyDoc_STRVAR(kParseErrorDoc,
             "The text or file is not valid TOML. The message is the tool's whole report;\n"
             "line and column (both from 1, the column in characters) say where the fault is.");
PyDoc_STRVAR(kPatchErrorDoc, "An edit cannot apply; the message says why, as the tool says it.");

PyMethodDef kMethods[] = {
    {"get", method<get>(), METH_VARARGS | METH_KEYWORDS, kGetDoc},
    {"patch", method<patch>(), METH_VARARGS | METH_KEYWORDS, kPatchDoc},
    {"get_file", method<get_file>(), METH_VARARGS | METH_KEYWORDS, kGetFileDoc},
    {"patch_file", method<patch_file>(), METH_VARARGS | METH_KEYWORDS, kPatchFileDoc},
    {nullptr, nullptr, 0, nullptr},
};

int traverse(PyObject* module, visitproc visit, void* arg) {
  ModuleState& state = state_of(module);
  Py_VISIT(state.error);
  Py_VISIT(state.parse_error);
  Py_VISIT(state.patch_error);
  return 0;
}

int clear(PyObject* module) {
  ModuleState& state = state_of(module);
  Py_CLEAR(state.error);
  Py_CLEAR(state.parse_error);
  Py_CLEAR(state.patch_error);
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
  Ref module(PyModule_Create(&kModule));
  if (!module || !add_exceptions(module.get()) ||
      PyModule_AddStringConstant(module.get(), "__version__", CORVEL_VERSION) != 0) {
    return nullptr;
  }
  return module.release();
}
