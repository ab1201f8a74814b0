"""Failures: the exception classes, the tool's own messages, and bad input that must raise."""

import errno
import tomllib

import pytest

import corvel

# What the engine reports for the text "a = [1,\n", as the command prints it.
BROKEN_REPORT = """TOML parse error at line 1, column 9
  |
1 | a = [1,
  |         ^
invalid array
expected `]`
"""


def test_errors_are_value_errors_except_file_faults():
    assert issubclass(corvel.Error, ValueError)
    assert issubclass(corvel.ParseError, corvel.Error)
    assert issubclass(corvel.PatchError, corvel.Error)
    assert not issubclass(corvel.Error, OSError)


@pytest.mark.parametrize("call", [
    lambda: corvel.get("a = [1,\n", "a"),
    lambda: corvel.get(b"a = [1,\n", ("a",)),
    lambda: corvel.patch("a = [1,\n", {"b": "1"}),
    # The text is judged before any edit, even a faulty one.
    lambda: corvel.patch("a = [1,\n", {"": "hello"}),
], ids=["get", "get bytes", "patch", "patch with a faulty edit"])
def test_parse_error_carries_the_report_and_its_position(call):
    with pytest.raises(corvel.ParseError) as raised:
        call()
    assert str(raised.value) == BROKEN_REPORT
    assert (raised.value.line, raised.value.column) == (1, 9)


PARSE_POSITIONS = [
    # (name, text, line, column)
    ("fault on a later line", "a = 1\n\n[t]\nb = \n", 4, 5),
    ("column counts characters", "s = '\u00e9\u00e9' x\n", 1, 10),
    ("fault far below the key", "a = 1\n" + "".join(f"k{i} = {i}\n" for i in range(20)) + "a = 3\n",
     22, 1),
    ("bytes that are not UTF-8", b"a = 1\nb = '\xff'\n", 2, 6),
    ("NUL byte", "a = 1 \0\n", 1, 7),
]


@pytest.mark.parametrize("name,text,line,column", PARSE_POSITIONS,
                         ids=[c[0] for c in PARSE_POSITIONS])
def test_parse_error_position(name, text, line, column):
    with pytest.raises(corvel.ParseError) as raised:
        corvel.get(text, "a")
    assert (raised.value.line, raised.value.column) == (line, column)
    assert str(raised.value).startswith(f"TOML parse error at line {line}, column {column}\n")


PATCH_FAILURES = [
    # (name, text, edits, message)
    ("through a value", "a = 1\n", {"a.b": "1"}, "'a' is not a table"),
    ("through an inline table", "a = { y = 1 }\n", {"a.x": "1"}, "'a' is not a table"),
    ("segment named as given", "'p.q' = 1\n", {("p.q", "r"): "1"}, "'p.q' is not a table"),
    ("empty key", "", {"": "1"}, "empty config path"),
    ("key of dots", "", {"..": None}, "empty config path"),
    ("no segments", "", {(): "1"}, "empty config path"),
    ("key path too long", "", {".".join(["k"] * 81): "1"},
     "key path is too long: table 'k' would need a header of 80 keys, at most 79"),
    ("bare word as literal", "", {"a": corvel.Raw("hello")}, """invalid TOML value "hello": \
TOML parse error at line 1, column 9
  |
1 | value = hello
  |         ^
invalid string
expected `"`, `'`
"""),
    ("literal holding a NUL", "", {"a": corvel.Raw("1\0")}, """invalid TOML value "1\\0": \
TOML parse error at line 1, column 10
  |
1 | value = 1\0
  |          ^
expected newline, `#`
"""),
    ("first failure wins", "", [("a", "1"), ("a.b", "2"), ("", "x")], "'a' is not a table"),
]


@pytest.mark.parametrize("name,text,edits,message", PATCH_FAILURES,
                         ids=[c[0] for c in PATCH_FAILURES])
def test_patch_error_carries_the_tools_message(name, text, edits, message):
    with pytest.raises(corvel.PatchError) as raised:
        corvel.patch(text, edits)
    assert str(raised.value) == message
    assert type(raised.value) is corvel.PatchError


@pytest.mark.parametrize("edits,message", [
    ({"pakage.version": '"0.5"'}, "'pakage' does not exist"),
    ({"package.verison": '"0.5"'}, "'verison' does not exist"),
    ([("package.x", None), ("package.version", None), ("package.version", 1)],
     "'version' does not exist"),
], ids=["table", "key", "key removed by an earlier edit"])
def test_patch_with_existing_names_the_first_missing_key(edits, message):
    with pytest.raises(corvel.PatchError) as raised:
        corvel.patch("[package]\nversion = '0.4'\n", edits, existing=True)
    assert str(raised.value) == message
    assert corvel.patch("[package]\nversion = '0.4'\n", {"package.version": 1},
                        existing=True) == "[package]\nversion = 1\n"


KINDS = [
    # (kind, call, exception, key, line, column); "invalid_key" and "bad_argument" come only
    # from command-line arguments, which the module never reads.
    ("parse", lambda: corvel.get("a = [1,\n", "a"), corvel.ParseError, None, 1, 9),
    ("invalid_literal", lambda: corvel.patch("", {"a": corvel.Raw("[1, 2 3]")}),
     corvel.PatchError, None, 1, 7),
    ("empty_path", lambda: corvel.patch("", {"": 1}), corvel.PatchError, None, None, None),
    ("not_a_table", lambda: corvel.patch("a = 1\n", {("a", "b"): 1}), corvel.PatchError, "a",
     None, None),
    ("key_path_too_long", lambda: corvel.patch("", {".".join(["k"] * 81): 1}), corvel.PatchError,
     "k", None, None),
    ("nested_too_deep", lambda: corvel.patch("t = [1]\n", {"t[0]": corvel.Raw("[" * 79 + "]" * 79)},
                                             keys="toml"), corvel.PatchError, "t[0]", None, None),
    ("missing", lambda: corvel.patch("[a]\n", {"a.b.c": 1}, existing=True), corvel.PatchError,
     "b", None, None),
    ("key_syntax", lambda: corvel.get("", "a..b", keys="toml"), corvel.Error, "a..b", 1, 3),
    ("not_an_array", lambda: corvel.patch("d = 1\n", {"d[0]": 3}, keys="toml"),
     corvel.PatchError, "d", None, None),
    ("out_of_range", lambda: corvel.patch("d = [1, 2]\n", {"d": corvel.Insert(5, 3)}),
     corvel.PatchError, "d", None, None),
    ("no_match", lambda: corvel.patch("d = [1]\n", {"d[= 3]": 4}, keys="toml"),
     corvel.PatchError, "d", None, None),
    ("not_a_member", lambda: corvel.patch("[[b]]\nx = 1\n", {"b": corvel.Append(2)}),
     corvel.PatchError, "b", None, None),
]


@pytest.mark.parametrize("kind,call,exception,key,line,column", KINDS, ids=[c[0] for c in KINDS])
def test_every_kind_of_failure_says_what_it_is(kind, call, exception, key, line, column):
    with pytest.raises(corvel.Error) as raised:
        call()
    error = raised.value
    assert type(error) is exception
    assert (error.kind, error.key, error.line, error.column) == (kind, key, line, column)


BAD_INPUT = [
    # (name, call, exception)
    ("text neither str nor bytes", lambda: corvel.get(1, "a"), TypeError),
    ("text as a bytearray", lambda: corvel.get(bytearray(b"a = 1\n"), "a"), TypeError),
    ("key as bytes", lambda: corvel.get("a = 1\n", b"a"), TypeError),
    ("key as a number", lambda: corvel.get("a = 1\n", 1), TypeError),
    ("segment that is neither str nor int", lambda: corvel.get("a = 1\n", ("a", 1.5)), TypeError),
    ("segment that is a bool", lambda: corvel.get("a = 1\n", ("a", True)), TypeError),
    ("key language that does not exist", lambda: corvel.get("a = 1\n", "a", keys="x"), ValueError),
    ("key of an edit that is no str", lambda: corvel.patch("", {1: "1"}), TypeError),
    ("value with no literal", lambda: corvel.patch("", {"a": object()}), TypeError),
    ("literal as bytes", lambda: corvel.patch("", {"a": b"1"}), TypeError),
    ("raw text that is no str", lambda: corvel.Raw(1), TypeError),
    ("raw text inside a list", lambda: corvel.patch("", {"a": [corvel.Raw("1")]}), TypeError),
    ("edit that is no pair", lambda: corvel.patch("", [("a",)]), TypeError),
    ("edit that is a str of two characters", lambda: corvel.patch("", ["ab"]), TypeError),
    ("edits as a str", lambda: corvel.patch("", "a=1"), TypeError),
    ("edits that do not iterate", lambda: corvel.patch("", 5), TypeError),
    ("lone surrogate in the text", lambda: corvel.get("a = '\udc80'\n", "a"), UnicodeEncodeError),
    ("lone surrogate in a key", lambda: corvel.get("a = 1\n", "\udc80"), UnicodeEncodeError),
    ("lone surrogate in a string", lambda: corvel.patch("", {"a": "\udc80"}), UnicodeEncodeError),
    ("lone surrogate in raw text", lambda: corvel.patch("", {"a": corvel.Raw("'\udc80'")}),
     UnicodeEncodeError),
    ("path with a NUL", lambda: corvel.get_file("a\0b", "a"), ValueError),
    ("path that is no path", lambda: corvel.get_file(1, "a"), TypeError),
    ("missing argument", lambda: corvel.get("a = 1\n"), TypeError),
]


@pytest.mark.parametrize("name,call,exception", BAD_INPUT, ids=[c[0] for c in BAD_INPUT])
def test_bad_input_raises(name, call, exception):
    with pytest.raises(exception):
        call()


def test_failing_iterator_of_edits_raises_its_own_error():
    def edits():
        yield ("a", 1)
        raise KeyError("from the iterator")

    with pytest.raises(KeyError, match="from the iterator"):
        corvel.patch("", edits())


def test_text_of_2_gib_is_refused():
    # bytes(n) is zeroed memory that nothing touches unless it is read.
    huge = bytes(1 << 31)
    message = "text too large: 2147483648 bytes, at most 2147483647"
    with pytest.raises(corvel.Error) as raised:
        corvel.get(huge, "a")
    assert str(raised.value) == message
    assert (type(raised.value), raised.value.kind) == (corvel.Error, "too_large")
    with pytest.raises(corvel.Error, match=message):
        corvel.patch(huge, {"a": "1"})


def test_keys_with_a_nul_are_written_so_that_they_read_back():
    patched = corvel.patch("", {"a\0b": 1})
    assert tomllib.loads(patched) == {"a\0b": 1}
    assert corvel.get(patched, "a\0b") == "1"


def test_file_faults_are_os_errors(tmp_path):
    missing = tmp_path / "missing.toml"
    with pytest.raises(FileNotFoundError) as raised:
        corvel.get_file(missing, "a")
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(missing)
    with pytest.raises(IsADirectoryError) as raised:
        corvel.get_file(str(tmp_path), "a")
    assert (raised.value.errno, raised.value.filename) == (errno.EISDIR, str(tmp_path))
    with pytest.raises(IsADirectoryError):
        corvel.patch_file(tmp_path, {"a": "1"})
    with pytest.raises(FileNotFoundError) as raised:
        corvel.patch_file(tmp_path / "no" / "dir.toml", {"a": "1"})
    assert raised.value.filename == str(tmp_path / "no" / "dir.toml")


def test_file_of_2_gib_is_refused_before_it_is_read(tmp_path):
    path = tmp_path / "huge.toml"
    with open(path, "wb") as f:
        f.truncate(1 << 31)  # sparse: no block is written
    for call in (lambda: corvel.get_file(path, "a"), lambda: corvel.patch_file(path, {"a": "1"})):
        with pytest.raises(OSError) as raised:
            call()
        assert (raised.value.errno, raised.value.filename) == (errno.EFBIG, str(path))
    assert path.stat().st_size == 1 << 31


def test_file_that_is_not_utf8_is_an_error(tmp_path):
    path = tmp_path / "latin1.toml"
    path.write_bytes(b"name = '\xe9'\n")
    for call in (lambda: corvel.get_file(path, "name"),
                 lambda: corvel.patch_file(path, {"name": "e"})):
        with pytest.raises(corvel.Error) as raised:
            call()
        assert (type(raised.value), raised.value.kind) == (corvel.Error, "invalid_utf8")
        assert str(raised.value) == "stream did not contain valid UTF-8"
    assert path.read_bytes() == b"name = '\xe9'\n"
