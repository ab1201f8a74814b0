"""Read and edit TOML config texts and files, keeping their layout.

The engine of the corvel-core command, in process: get() gives what `config get` prints,
patch() changes only the named entries and keeps every comment, blank line, spelling and order
of the rest byte for byte, and get_file() and patch_file() do the same on files with the
command's own locking and safe rewriting. value() and value_file() give a value as Python
data, as tomllib would.

An edit's value is a Python value and means what it says: "1.0" is the string "1.0", 1 the
integer, a dict an inline table, a datetime a date-time; None removes the key. TOML text to be
written as it stands (a number's base, a quote style, a trailing comment) is passed as
Raw('0x1F  # mask'), and literal() gives the text Raw would need for a value.
"""

from corvel import _corvel
from corvel._corvel import (
    Error,
    ParseError,
    PatchError,
    __version__,
    get,
    get_file,
    literal,
    patch,
    patch_file,
    value,
    value_file,
)


class Raw:
    """TOML text to set as it stands, spacing, number base, quote style and a trailing comment
    included: patch(text, {"mask": Raw("0x1F  # low bits")}). It stands for a whole value, not
    for one inside a list or dict; the text is judged when the edit applies, and PatchError
    says why when it is no TOML value."""

    __slots__ = ("text",)

    def __init__(self, text):
        if not isinstance(text, str):
            raise TypeError(f"corvel.Raw holds TOML text, a str, not {type(text).__name__}")
        self.text = text

    def __repr__(self):
        return f"corvel.Raw({self.text!r})"

    def __eq__(self, other):
        return isinstance(other, Raw) and self.text == other.text


class Append:
    """An edit that appends value to the array, or array of tables, at its key.

    value is a Python value (a str is a string) or a Raw TOML text. The new element is laid
    out as the array's elements are; an inline table (a dict) appended to an array of tables
    becomes a new [[member]] section. A missing key becomes an array of that one value (an
    array of tables, for a dict).
    """

    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value

    def __repr__(self):
        return f"corvel.Append({self.value!r})"

    def __eq__(self, other):
        return isinstance(other, Append) and self.value == other.value


class Insert:
    """An edit that inserts value into the array, or array of tables, at its key, so that it
    becomes element index (a negative index counts from the end, -1 appending)."""

    __slots__ = ("index", "value")

    def __init__(self, index, value):
        self.index = index
        self.value = value

    def __repr__(self):
        return f"corvel.Insert({self.index!r}, {self.value!r})"

    def __eq__(self, other):
        return isinstance(other, Insert) and (self.index, self.value) == (other.index, other.value)


_corvel._set_edit_types(Append, Insert, Raw)

__all__ = [
    "Append",
    "Error",
    "Insert",
    "ParseError",
    "PatchError",
    "Raw",
    "__version__",
    "get",
    "get_file",
    "literal",
    "patch",
    "patch_file",
    "value",
    "value_file",
]
