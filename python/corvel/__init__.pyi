import datetime
from collections.abc import Iterable, Mapping
from os import PathLike

__version__: str

# A key text in the key language that keys= names (split at every "." as the command splits
# it, or a TOML key path with selectors), or the segments themselves: a str names a key by its
# text, an int is an index.
_Key = str | tuple[str | int, ...] | list[str | int]
# A Python value, which an edit sets as the TOML value it is: a str is a string.
_Value = (
    str | int | float | bool | datetime.datetime | datetime.date | datetime.time
    | list[_Value] | tuple[_Value, ...] | dict[str, _Value]
)

class Raw:
    """TOML text that an edit sets as it stands: Raw('0x1F  # mask')."""

    text: str
    def __init__(self, text: str) -> None: ...

class Append:
    """An edit that appends value to the array, or array of tables, at its key."""

    value: _Value | Raw
    def __init__(self, value: _Value | Raw) -> None: ...

class Insert:
    """An edit that inserts value so that it becomes element index of the array at its key."""

    index: int
    value: _Value | Raw
    def __init__(self, index: int, value: _Value | Raw) -> None: ...

# What an edit does: set a Python value (a str is a string) or Raw TOML text, remove the key
# (None), or append or insert into an array.
_Literal = _Value | Raw | Append | Insert | None
_Edits = Mapping[str | tuple[str | int, ...], _Literal] | Iterable[tuple[_Key, _Literal]]
_Path = str | bytes | PathLike[str] | PathLike[bytes]

class Error(ValueError):
    """A fault that corvel reports with the tool's own message."""

    # The kind of fault: "parse", "invalid_literal", "not_a_table", "missing", "key_syntax",
    # "not_an_array", "out_of_range", "no_match", "not_a_member", "empty_path",
    # "key_path_too_long", "nested_too_deep", "invalid_utf8", "too_large".
    kind: str | None
    # The key (or array, or table) that the message names, where it names one.
    key: str | None
    # Where the fault is, both from 1: in the document, the literal or the key text.
    line: int | None
    column: int | None

class ParseError(Error):
    """The text or file is not valid TOML; the message is the tool's whole report."""

    line: int
    column: int

class PatchError(Error):
    """An edit cannot apply; the message says why."""

# The TOML version texts are read as: "1.0" (the default) or "1.1".
_Toml = str | None
# The key language of key texts: "plain" (the default) or "toml".
_Keys = str | None

def get(text: str | bytes, key: _Key, *, toml: _Toml = None, keys: _Keys = None) -> str | None:
    """What `corvel-core config get` prints for key in text, or None when nothing is there."""

def patch(
    text: str | bytes,
    edits: _Edits,
    *,
    toml: _Toml = None,
    existing: bool = False,
    keys: _Keys = None,
) -> str:
    """text with edits applied in order, everything else kept; all or nothing."""

# What value() gives: the data of a document as tomllib gives it.
_Data = (
    str | int | float | bool | datetime.datetime | datetime.date | datetime.time
    | list[_Data] | dict[str, _Data]
)

def value(text: str | bytes, key: _Key, *, toml: _Toml = None, keys: _Keys = None) -> _Data | None:
    """What is at key in text as Python data, as tomllib gives it, or None."""

def value_file(path: _Path, key: _Key, *, toml: _Toml = None, keys: _Keys = None) -> _Data | None:
    """value() on the file at path, read as get_file() reads it."""

def get_file(path: _Path, key: _Key, *, toml: _Toml = None, keys: _Keys = None) -> str | None:
    """get() on the file at path, read as `corvel-core config get` reads it."""

def patch_file(
    path: _Path,
    edits: _Edits,
    *,
    toml: _Toml = None,
    existing: bool = False,
    keys: _Keys = None,
) -> None:
    """patch() on the file at path, locked and safely rewritten as `config patch` does it."""

def literal(value: _Value | Raw) -> str:
    """The TOML literal text of value, as Raw takes it."""
