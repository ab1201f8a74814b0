// The extension module corvel._corvel, which the package corvel re-exports: its functions and
// their documentation. get and patch work on texts through the engine, get_file and patch_file
// through the command's own file handling. Every argument is converted while the GIL is held
// (arguments.h); the work itself runs without it, so that other threads go on meanwhile (the
// engine keeps no state between calls). Each failure becomes an exception that carries the
// tool's own message (failures.h).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"
#include "files/file_operations.h"
#include "python/arguments.h"
#include "python/failures.h"
#include "python/module_state.h"
#include "python/values.h"

namespace corvel::python {
namespace {

using config_file::Error;
using config_file::Key;
using config_file::KeyedPatch;
using files::FileFailure;

// Each name list must match, in order, the output pointers handed to PyArg_ParseTupleAndKeywords,
// and the final nullptr ends the list as the C API requires. With the format "OO|$zz", text and
// key are required and may be passed by position or keyword, while toml and keys are keyword-only.
// A "z" argument of None leaves the pointer at nullptr, so get(t, "a.b", keys=None) behaves like
// get(t, "a.b").
constexpr const char* kTextKey[] = {"text", "key", "toml", "keys", nullptr};
// "existing" sits between toml and keys because the edit formats read "OO|$zpz". The "p" unit
// stores the truth value of whatever is passed as an int.
constexpr const char* kTextEdits[] = {"text", "edits", "toml", "existing", "keys", nullptr};
// The path lists differ from the text lists only in their first name, so a keyword call spells it
// path=... and argument errors name "path".
constexpr const char* kPathKey[] = {"path", "key", "toml", "keys", nullptr};
constexpr const char* kPathEdits[] = {"path", "edits", "toml", "existing", "keys", nullptr};
// literal takes exactly one argument.
constexpr const char* kValue[] = {"value", nullptr};

// The keyword names as the C API takes them (it changes none of them).
char** keywords(const char* const* names) {
  return const_cast<char**>(names);
}

// What a call with one key reads: a text or a file's path, the key, and the options.
struct KeyCall {
  // This is filled only for a call on a text. The view reads bytes that belong to the text
  // argument or to holder, so it stays valid only while the call runs.
  TextBytes bytes;   // a call on a text: its bytes
  std::string path;  // a call on a file: its path
  // read_path fills this with the result of os.fspath, and raise_file_failure later receives it to
  // name the file.
  Ref name;          // and the path as given, for the messages
  // Empty until read_key_argument succeeds. Every caller dereferences it only after read_key_call
  // has returned true, and that requires this step to have succeeded.
  std::optional<Key> key;
  // Key calls never set existing, so it keeps its default here.
  config_file::Options options;
};

// Reads the arguments (TEXT or PATH, KEY, *, toml=None, keys=None) of a call whose format for
// the C API is `format`; false with the Python exception set where one is wrong.
bool read_key_call(const ModuleState& state, PyObject* args, PyObject* kwargs, const char* format,
                   bool on_file, KeyCall& call) {
  PyObject* first = nullptr;
  PyObject* key = nullptr;
  const char* toml = nullptr;
  const char* keys = nullptr;
  // The flag picks the keyword names, so a parsing error names "path" or "text" to match the
  // function.
  if (PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords(on_file ? kPathKey : kTextKey),
                                  &first, &key, &toml, &keys) == 0) {
    return false;
  }
  // The options come first because read_key_argument needs options.keys to choose the key
  // language. The && stops at the first step that fails and leaves that step's exception set.
  return read_options(toml, keys, call.options) &&
         (on_file ? read_path(first, call.path, call.name) : read_text(state, first, call.bytes)) &&
         read_key_argument(state, key, call.options, call.key);
}

// Returns the printed form at key as a str, or None when nothing is there.
PyObject* get(PyObject* module, PyObject* args, PyObject* kwargs) {
  const ModuleState& state = state_of(module);
  KeyCall call;
  if (!read_key_call(state, args, kwargs, "OO|$zz:get", false, call)) {
    return nullptr;
  }
  // The Result is emplaced inside the lambda because the lambda runs without the GIL. It may only
  // use C++ data, such as the view and the parsed key, and never the Python objects themselves.
  std::optional<Result<std::optional<std::string>, Error>> found;
  without_gil(
      [&] { found.emplace(config_file::read_value(call.bytes.view, *call.key, call.options)); });
  // An engine fault, such as a parse failure, becomes a Python exception, and
  // raise_engine_failure's return value is returned to the interpreter.
  if (!found->ok()) {
    return raise_engine_failure(state, found->error());
  }
  // An empty optional means the key names nothing, which gives None. A present but empty string
  // still gives "".
  if (!found->value().has_value()) {
    Py_RETURN_NONE;
  }
  return to_str(*found->value());
}

// Unlike the key calls, this parses its own arguments because of the extra existing flag.
PyObject* patch(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* text = nullptr;
  PyObject* edits = nullptr;
  const char* toml = nullptr;
  // An int because the "p" format unit writes an int.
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
  // This is set before read_options, which touches only keys and toml, so the flag survives.
  options.existing = existing != 0;
  // read_options must run before read_edits_argument so that the edit keys are read in the chosen
  // key language. Reading edits may run Python code, so every edit is fully converted into patches
  // here, before the GIL is released.
  if (!read_options(toml, keys, options) || !read_text(state, text, bytes) ||
      !read_edits_argument(state, edits, options, patches)) {
    return nullptr;
  }
  std::optional<Result<std::string, Error>> patched;
  // The edits apply in order, all or nothing, and only the C++ view and patches cross into the
  // lambda.
  without_gil([&] { patched.emplace(config_file::patch_toml(bytes.view, patches, options)); });
  if (!patched->ok()) {
    return raise_engine_failure(state, patched->error());
  }
  return to_str(patched->value());
}

// This mirrors get(), but the engine reads the file itself through files::get_file, so the path
// string and not the text is passed.
PyObject* get_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  const ModuleState& state = state_of(module);
  KeyCall call;
  if (!read_key_call(state, args, kwargs, "OO|$zz:get_file", true, call)) {
    return nullptr;
  }
  std::optional<Result<std::optional<std::string>, FileFailure>> found;
  without_gil([&] { found.emplace(corvel::files::get_file(call.path, *call.key, call.options)); });
  if (!found->ok()) {
    // call.name holds the path as the caller gave it, after os.fspath, so the OSError can carry it
    // as filename.
    return raise_file_failure(state, found->error(), call.name.get());
  }
  if (!found->value().has_value()) {
    Py_RETURN_NONE;
  }
  return to_str(*found->value());
}

// Like get(), but the result is Python data built from what the engine records.
PyObject* value(PyObject* module, PyObject* args, PyObject* kwargs) {
  const ModuleState& state = state_of(module);
  KeyCall call;
  if (!read_key_call(state, args, kwargs, "OO|$zz:value", false, call)) {
    return nullptr;
  }
  // visit_value fills the tape while the GIL is released. build_value turns it into Python objects
  // only afterwards, once the GIL is held again.
  Tape tape;
  std::optional<Result<bool, Error>> found;
  without_gil([&] {
    found.emplace(config_file::visit_value(call.bytes.view, *call.key, tape, call.options));
  });
  if (!found->ok()) {
    return raise_engine_failure(state, found->error());
  }
  // false means nothing is at key, so the result is None rather than an empty structure.
  if (!found->value()) {
    Py_RETURN_NONE;
  }
  return build_value(tape);
}

// The file counterpart of value(), with file failures raised through raise_file_failure.
PyObject* value_file(PyObject* module, PyObject* args, PyObject* kwargs) {
  const ModuleState& state = state_of(module);
  KeyCall call;
  if (!read_key_call(state, args, kwargs, "OO|$zz:value_file", true, call)) {
    return nullptr;
  }
  Tape tape;
  std::optional<Result<bool, FileFailure>> found;
  without_gil(
      [&] { found.emplace(corvel::files::visit_file(call.path, *call.key, tape, call.options)); });
  if (!found->ok()) {
    return raise_file_failure(state, found->error(), call.name.get());
  }
  if (!found->value()) {
    Py_RETURN_NONE;
  }
  return build_value(tape);
}

// Parses the same keywords as patch(), with a path in place of text.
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
  // The same order as patch(): options first, then the path, then the edits, all while the GIL is
  // held.
  if (!read_options(toml, keys, options) || !read_path(path_arg, path, name) ||
      !read_edits_argument(state, edits, options, patches)) {
    return nullptr;
  }
  // Unlike the other calls, this Result is default-constructed and then assigned inside the
  // lambda.
  Result<void, FileFailure> patched;
  without_gil([&] { patched = corvel::files::patch_file(path, patches, options); });
  if (!patched.ok()) {
    return raise_file_failure(state, patched.error(), name.get());
  }
  // Success has no value to give, so the call returns None.
  Py_RETURN_NONE;
}

// The GIL is never released here, because read_literal may run Python code, such as reading a
// Raw's text attribute.
PyObject* literal(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* value = nullptr;
  if (PyArg_ParseTupleAndKeywords(args, kwargs, "O:literal", keywords(kValue), &value) == 0) {
    return nullptr;
  }
  std::string text;
  // A value that is a corvel.Raw instance gives its text unchanged. Any other value is spelled by
  // append_literal.
  if (!read_literal(state_of(module), value, text)) {
    return nullptr;
  }
  return to_str(text);
}

// A function of the module, with the C++ exceptions that may escape it (running out of memory
// above all) turned into Python's.
template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
PyObject* guarded(PyObject* module, PyObject* args, PyObject* kwargs) noexcept {
  // No C++ exception may unwind into the interpreter's C frames. Because this wrapper is noexcept,
  // anything that escaped it would end the process, so every exception is caught here.
  try {
    return Function(module, args, kwargs);
  } catch (const std::bad_alloc&) {
    // PyErr_NoMemory sets MemoryError and returns nullptr, which is the failure value the
    // interpreter expects.
    return PyErr_NoMemory();
  } catch (const std::exception& failure) {
    // The C++ message becomes the RuntimeError text, and nullptr tells the interpreter an
    // exception is set.
    PyErr_SetString(PyExc_RuntimeError, failure.what());
    return nullptr;
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
    return nullptr;
  }
}

// Each table entry stores guarded<Function>, so every exported function runs inside the exception
// guard. The METH_KEYWORDS flag in kMethods makes the interpreter call it with three arguments
// even though the stored type takes two.
template <PyObject* (*Function)(PyObject*, PyObject*, PyObject*)>
PyCFunction method() {
  // The C API's way to store a function that also takes keywords.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded<Function>));
}

// The module docstring is what help() shows for corvel._corvel.
PyDoc_STRVAR(kModuleDoc,
             "Read and edit TOML config texts and files, keeping their layout.\n"
             "\n"
             "The engine of the corvel-core command: get() gives what `config get` prints,\n"
             "patch() changes only the named entries and keeps every comment, blank line,\n"
             "spelling and order of the rest byte for byte. get_file() and patch_file() do\n"
             "the same on files, with the command's own locking and safe rewriting.\n");

// The first line, followed by "--" and a blank line, is the CPython signature form: the
// interpreter splits it off as __text_signature__, so inspect.signature reports the parameters and
// help() shows the rest.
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

// The signature line must list the same keywords, in the same order, as kTextEdits and the
// "OO|$zpz" format.
PyDoc_STRVAR(kPatchDoc,
             "patch($module, /, text, edits, *, toml=None, existing=False, keys=None)\n"
             "--\n"
             "\n"
             "The TOML document text with edits applied in order; every comment, blank line\n"
             "and spelling that no edit touches is kept. All or nothing.\n"
             "\n"
             "edits is a mapping or an iterable of (key, value) pairs. A value is set as the\n"
             "TOML value it is, making the tables on the way: a str is a string (\"1.0\" is the\n"
             "string \"1.0\"), an int an integer, a float a float, a bool a boolean, a\n"
             "datetime, date or time a date-time, a list or tuple an array and a dict an\n"
             "inline table: patch(text, {\"server.port\": 9090}). corvel.Raw(text) sets the\n"
             "TOML text as it stands, spacing, number base, quote style and a trailing\n"
             "comment included: patch(text, {\"mask\": corvel.Raw(\"0x1F  # low bits\")}).\n"
             "None removes key with its comment lines, and removing what is not there is no\n"
             "fault. Keys are as for get(); text is a str or UTF-8 bytes, and the result a\n"
             "str. toml, the TOML version of text and of Raw texts, and keys are as for get().\n"
             "\n"
             "corvel.Append(value) appends value to the array or array of tables at key, laid\n"
             "out as its elements are (a dict appended to an array of tables is a new\n"
             "[[member]]), and corvel.Insert(index, value) inserts it there so that it becomes\n"
             "element index: patch(text, {\"project.dependencies\": corvel.Append(\"rich\")},\n"
             "keys=\"toml\"); value is a value or a Raw text, as above. With keys=\"toml\" sets\n"
             "and removals reach inside inline tables, arrays and arrays of tables too,\n"
             "'bin[0].name' or 'deps[= \"x\"]'. With existing=True an edit may only replace\n"
             "what is there: one that would make an entry or a table raises PatchError,\n"
             "naming the first key that is missing.\n"
             "\n"
             "Raises ParseError when text is not valid TOML, PatchError when an edit cannot\n"
             "apply (a Raw text that is no TOML value, a key through something that is not a\n"
             "table, an empty key), TypeError for a value that has no TOML form (bytes, a\n"
             "set, a Raw inside a list), and what literal() raises for a value TOML cannot\n"
             "hold.");

// The keywords here match kPathKey.
PyDoc_STRVAR(kGetFileDoc,
             "get_file($module, /, path, key, *, toml=None, keys=None)\n"
             "--\n"
             "\n"
             "get() on the file at path (a str, bytes or os.PathLike), read as\n"
             "`corvel-core config get` reads it.\n"
             "\n"
             "Raises OSError (with errno and filename) when the file cannot be read, Error\n"
             "when it is not UTF-8, and ParseError when it is not valid TOML.");

// The keywords here match kPathEdits.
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

// value shares kTextKey and its format with get, so this signature lists the same keywords.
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

// literal has no keyword-only arguments, only value, as in kValue.
PyDoc_STRVAR(kLiteralDoc,
             "literal($module, /, value)\n"
             "--\n"
             "\n"
             "The TOML literal text of a Python value, the text that corvel.Raw would need to\n"
             "set it: a str as a basic string with the escapes it needs, an int, a float (inf,\n"
             "-inf and nan too), a bool, a datetime (with its offset when it is aware), a date,\n"
             "a time, a list or tuple as an array, and a dict with str keys as an inline table\n"
             "whose keys are quoted where they must be: literal({\"a b\": [1, 2.5]}) is\n"
             "'{ \"a b\" = [1, 2.5] }'. A Raw gives its text.\n"
             "\n"
             "Raises TypeError for any other value (None among them), OverflowError for an\n"
             "int outside 64 bits, and ValueError for what TOML cannot hold: a time with an\n"
             "offset, an offset that is not whole minutes, nesting deeper than 79 levels.");

// The attribute names listed here are the ones add_exceptions gives the Error class with None
// defaults.
PyDoc_STRVAR(kErrorDoc,
             "A fault that corvel reports with the tool's own message: the base of\n"
             "ParseError and PatchError, and raised itself for a key text that does not\n"
             "parse, or a file or text that cannot be read as UTF-8 or is too large.\n"
             "\n"
             "kind names the fault: \"parse\", \"invalid_literal\", \"empty_path\",\n"
             "\"not_a_table\", \"key_path_too_long\", \"nested_too_deep\", \"missing\",\n"
             "\"key_syntax\", \"not_an_array\", \"out_of_range\", \"no_match\",\n"
             "\"not_a_member\", \"invalid_utf8\" or \"too_large\". key is the key (or array,\n"
             "or table) that the message names, and line and column (both from 1, the column in\n"
             "characters) where the fault is: in the document, in a Raw text, or in a key\n"
             "text. Each is None where the fault has none.");
// ParseError and PatchError add no attributes of their own; they inherit kind, key, line and
// column from Error.
PyDoc_STRVAR(kParseErrorDoc,
             "The text or file is not valid TOML. The message is the tool's whole report;\n"
             "line and column (both from 1, the column in characters) say where the fault is.");
PyDoc_STRVAR(kPatchErrorDoc,
             "An edit cannot apply; the message says why, as the tool says it, and kind, key,\n"
             "line and column tell it as data.");

// Takes the package's classes Append, Insert and Raw, once, on import.
PyObject* set_edit_types(PyObject* module, PyObject* args, PyObject*) {
  // Each "O!" unit with PyType_Type accepts only a type object, so passing an instance raises
  // TypeError before any state changes.
  PyObject* append = nullptr;
  PyObject* insert = nullptr;
  PyObject* raw = nullptr;
  if (PyArg_ParseTuple(args, "O!O!O!:_set_edit_types", &PyType_Type, &append, &PyType_Type, &insert,
                       &PyType_Type, &raw) == 0) {
    return nullptr;
  }
  ModuleState& state = state_of(module);
  // Py_XSETREF drops any earlier reference, so a second call replaces the types instead of leaking
  // them. Until this runs the three fields are null: read_edit then matches no Append or Insert,
  // and read_literal treats no value as Raw.
  Py_XSETREF(state.append_type, Py_NewRef(append));
  Py_XSETREF(state.insert_type, Py_NewRef(insert));
  Py_XSETREF(state.raw_type, Py_NewRef(raw));
  Py_RETURN_NONE;
}

// Every entry uses the same calling convention because method<> always stores guarded<>. The
// all-null entry ends the table.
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

// This visits every object the module state owns so the cycle collector can see those references.
// It must cover the same fields as clear.
int traverse(PyObject* module, visitproc visit, void* arg) {
  ModuleState& state = state_of(module);
  Py_VISIT(state.error);
  Py_VISIT(state.parse_error);
  Py_VISIT(state.patch_error);
  Py_VISIT(state.append_type);
  Py_VISIT(state.insert_type);
  Py_VISIT(state.raw_type);
  return 0;
}

// Py_CLEAR sets each field to null after releasing it, so a second run, such as free_module after
// the collector has cleared the module, does nothing.
int clear(PyObject* module) {
  ModuleState& state = state_of(module);
  Py_CLEAR(state.error);
  Py_CLEAR(state.parse_error);
  Py_CLEAR(state.patch_error);
  Py_CLEAR(state.append_type);
  Py_CLEAR(state.insert_type);
  Py_CLEAR(state.raw_type);
  return 0;
}

// Called when the module object is freed; it releases whatever clear has not already released.
void free_module(void* module) {
  clear(static_cast<PyObject*>(module));
}

// sizeof(ModuleState) asks the interpreter for per-module state memory, which it zero-fills, so
// every object pointer starts null before add_exceptions and _set_edit_types fill it.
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

// Creates Error, ParseError and PatchError, stores them in the module state for the raise helpers,
// and adds them to the module.
bool add_exceptions(PyObject* module) {
  ModuleState& state = state_of(module);
  // What a failure tells beside its message, None where it has nothing to tell.
  const Ref attributes(Py_BuildValue("{sOsOsOsO}", "kind", Py_None, "key", Py_None, "line", Py_None,
                                     "column", Py_None));
  if (!attributes) {
    return false;
  }
  // Error derives from ValueError, so code that catches ValueError also catches every corvel
  // failure.
  state.error =
      PyErr_NewExceptionWithDoc("corvel.Error", kErrorDoc, PyExc_ValueError, attributes.get());
  if (state.error == nullptr) {
    return false;
  }
  // ParseError and PatchError subclass Error, so catching Error catches both.
  state.parse_error =
      PyErr_NewExceptionWithDoc("corvel.ParseError", kParseErrorDoc, state.error, nullptr);
  state.patch_error =
      PyErr_NewExceptionWithDoc("corvel.PatchError", kPatchErrorDoc, state.error, nullptr);
  // PyModule_AddObjectRef adds its own reference, so the state keeps its reference for the raise
  // helpers and for traverse and clear.
  return state.parse_error != nullptr && state.patch_error != nullptr &&
         PyModule_AddObjectRef(module, "Error", state.error) == 0 &&
         PyModule_AddObjectRef(module, "ParseError", state.parse_error) == 0 &&
         PyModule_AddObjectRef(module, "PatchError", state.patch_error) == 0;
}

}  // namespace
}  // namespace corvel::python

// The import hook; a null return tells the interpreter an exception is set and the import fails.
PyMODINIT_FUNC PyInit__corvel() {
  // This runs before the module is made, and a failure stops the import.
  if (!corvel::python::import_datetime()) {
    return nullptr;
  }
  // Ref owns the new module, so any failure return below drops it.
  corvel::python::Ref module(PyModule_Create(&corvel::python::kModule));
  if (!module || !corvel::python::add_exceptions(module.get()) ||
      PyModule_AddStringConstant(module.get(), "__version__", CORVEL_VERSION) != 0) {
    return nullptr;
  }
  // release hands the reference to the interpreter without dropping it.
  return module.release();
}
