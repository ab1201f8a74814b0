"""Read and edit TOML config texts and files, keeping their layout.

The engine of the corvel-core command, in process: get() gives what `config get` prints,
patch() changes only the named entries and keeps every comment, blank line, spelling and order
of the rest byte for byte, and get_file() and patch_file() do the same on files with the
command's own locking and safe rewriting. value() and value_file() give a value as Python
data, as tomllib would, and literal() spells a Python value as the TOML literal that patch()
takes, which takes such values directly too.
"""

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

__all__ = [
    "Error",
    "ParseError",
    "PatchError",
    "__version__",
    "get",
    "get_file",
    "literal",
    "patch",
    "patch_file",
    "value",
    "value_file",
]
