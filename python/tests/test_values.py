"""Python values as TOML: literal() and the edits that take values."""

import datetime as dt
import math
import random
import string
import tomllib

import pytest

import corvel

UTC = dt.timezone.utc

SPELLINGS = [
    # (name, value, literal)
    ("str with the escapes it needs", 'a"b\\c\n\x01\x7f\u00e9', '"a\\"b\\\\c\\n\\u0001\\u007F\u00e9"'),
    ("int", -(2**63), "-9223372036854775808"),
    ("bool, not an int", True, "true"),
    ("float that looks like an int", 3.0, "3.0"),
    ("float with an exponent", 1e16, "1e+16"),
    ("infinity", -math.inf, "-inf"),
    ("not a number", math.nan, "nan"),
    ("datetime in UTC", dt.datetime(1979, 5, 27, 7, 32, tzinfo=UTC), "1979-05-27T07:32:00Z"),
    ("datetime with an offset and microseconds",
     dt.datetime(1979, 5, 27, 0, 32, 0, 999, dt.timezone(-dt.timedelta(hours=7, minutes=30))),
     "1979-05-27T00:32:00.000999-07:30"),
    ("local datetime of year 1", dt.datetime(1, 1, 1), "0001-01-01T00:00:00"),
    ("date", dt.date(2024, 2, 29), "2024-02-29"),
    ("time", dt.time(7, 32, 5), "07:32:05"),
    ("list and tuple", [1, ("a",), []], '[1, ["a"], []]'),
    ("Raw text as it stands", corvel.Raw("0x1F  # mask"), "0x1F  # mask"),
    ("dict with keys that need quotes", {"a-b_1": 1, "a b": {}, "": {"x": True}, "\u00e9": 2},
     '{ a-b_1 = 1, "a b" = {}, "" = { x = true }, "\u00e9" = 2 }'),
]


@pytest.mark.parametrize("name,value,literal", SPELLINGS, ids=[c[0] for c in SPELLINGS])
def test_literal_spells_each_kind(name, value, literal):
    assert corvel.literal(value) == literal


def _nested(depth):
    value = 1
    for _ in range(depth):
        value = [value]
    return value


FAULTS = [
    ("None", None, TypeError),
    ("bytes", b"1", TypeError),
    ("a set", {1}, TypeError),
    ("a dict with a key that is no str", {1: 2}, TypeError),
    ("a value inside a list", [1, object()], TypeError),
    ("an int past 64 bits", 2**63, OverflowError),
    ("a time with an offset", dt.time(1, tzinfo=UTC), ValueError),
    ("an offset of seconds", dt.datetime(2000, 1, 1, tzinfo=dt.timezone(dt.timedelta(seconds=30))),
     ValueError),
    ("80 levels of nesting", _nested(80), ValueError),
]


@pytest.mark.parametrize("name,value,exception", FAULTS, ids=[c[0] for c in FAULTS])
def test_literal_refuses_what_toml_cannot_hold(name, value, exception):
    with pytest.raises(exception):
        corvel.literal(value)


def test_literal_takes_79_levels_and_refuses_a_list_holding_itself():
    assert tomllib.loads("v = " + corvel.literal(_nested(79)))["v"] == _nested(79)
    cycle = []
    cycle.append(cycle)
    with pytest.raises(ValueError):
        corvel.literal(cycle)


# Random values of every kind, nested; the texts hold any character, controls and
# non-ASCII among them.
CHARACTERS = string.printable + "\x00\x08\x1b\x7f\u00e9\u2028\U0001f600\"'\\"


def random_value(rng, depth=0):
    kind = rng.randrange(11 if depth < 4 else 8)
    if kind == 0:
        return "".join(rng.choice(CHARACTERS) for _ in range(rng.randrange(12)))
    if kind == 1:
        return rng.choice([0, -1, 2**63 - 1, -(2**63), rng.randrange(-(2**63), 2**63)])
    if kind == 2:
        return rng.choice([0.0, -0.0, math.inf, -math.inf, 5e-324, 1.7976931348623157e308,
                           rng.uniform(-1e6, 1e6), rng.random() * 10 ** rng.randrange(-300, 300)])
    if kind == 3:
        return rng.random() < 0.5
    if kind == 4:
        offset = rng.choice([None, UTC, dt.timezone(dt.timedelta(minutes=rng.randrange(-1439, 1440)))])
        return dt.datetime(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29),
                           rng.randrange(24), rng.randrange(60), rng.randrange(60),
                           rng.choice([0, rng.randrange(10**6)]), offset)
    if kind == 5:
        return dt.date(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29))
    if kind == 6:
        return dt.time(rng.randrange(24), rng.randrange(60), rng.randrange(60),
                       rng.choice([0, rng.randrange(10**6)]))
    if kind == 7:
        return math.nan
    if kind == 8:
        return [random_value(rng, depth + 1) for _ in range(rng.randrange(4))]
    if kind == 9:
        return tuple(random_value(rng, depth + 1) for _ in range(rng.randrange(3)))
    return {random_value_key(rng): random_value(rng, depth + 1) for _ in range(rng.randrange(4))}


def random_value_key(rng):
    return "".join(rng.choice(CHARACTERS + "-_") for _ in range(rng.randrange(5)))


def same(read, value):
    """True when tomllib's reading of a literal is value: a tuple reads as a list, nan as nan."""
    if isinstance(value, float) and math.isnan(value):
        return isinstance(read, float) and math.isnan(read)
    if isinstance(value, float):
        return type(read) is float and read == value and math.copysign(1, read) == math.copysign(1, value)
    if isinstance(value, (list, tuple)):
        return type(read) is list and len(read) == len(value) and all(map(same, read, value))
    if isinstance(value, dict):
        return type(read) is dict and list(read) == list(value) and all(
            same(read[k], v) for k, v in value.items())
    return type(read) is type(value) and read == value and (
        not isinstance(value, dt.datetime) or read.utcoffset() == value.utcoffset())


def test_literal_reads_back_as_the_value():
    rng = random.Random(20)
    for _ in range(3000):
        value = random_value(rng)
        text = corvel.literal(value)
        assert same(tomllib.loads("v = " + text)["v"], value), (value, text)


EDITS = [
    # (name, text, edits, expected)
    ("values of each kind", "[server]\nport = 8080  # web\n",
     {"server.port": 9090, "server.debug": True, "server.name": "web", "server.ratio": 0.5,
      "server.since": dt.date(2024, 1, 2), "server.tags": ["a", 1], "server.tls": {"on": False}},
     "[server]\nport = 9090\ndebug = true\nname = \"web\"\nratio = 0.5\nsince = 2024-01-02\n"
     'tags = ["a", 1]\ntls = { on = false }\n'),
    ("a str is a string, whatever it holds", "", [("a", "1.0"), ("b", "true"), ("c", "[1]")],
     'a = "1.0"\nb = "true"\nc = "[1]"\n'),
    ("Raw text is set as it stands", "[t]\nmask = 0x0F  # low\n",
     {"t.mask": corvel.Raw("0x1F  # low bits"), "t.name": corvel.Raw(corvel.literal("it's"))},
     "[t]\nmask = 0x1F  # low bits\nname = \"it's\"\n"),
    ("Append and Insert take values and Raw text", "d = ['a']\n",
     [("d", corvel.Append("1")), ("d", corvel.Insert(0, corvel.Raw("0x2"))),
      ("e", corvel.Append({"x": "y"}))],
     "d = [0x2, 'a', \"1\"]\n\n[[e]]\nx = \"y\"\n"),
    ("None removes", "a = 1\nb = 2\n", {"a": None, "b": 3}, "b = 3\n"),
]


@pytest.mark.parametrize("name,text,edits,expected", EDITS, ids=[c[0] for c in EDITS])
def test_patch_takes_python_values(name, text, edits, expected):
    assert corvel.patch(text, edits) == expected


def test_edits_are_read_as_they_were_when_the_call_began():
    edits = {}

    class Clearing(dt.tzinfo):
        def utcoffset(self, when):
            edits.clear()  # Python code that runs while the edits are read
            return dt.timedelta(0)

    edits.update({"a": dt.datetime(2000, 1, 1, tzinfo=Clearing()), "b": 1})
    assert corvel.patch("", edits) == "a = 2000-01-01T00:00:00Z\nb = 1\n"


def test_patch_with_a_value_that_has_no_literal_changes_nothing(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text("a = 1\n")
    with pytest.raises(TypeError):
        corvel.patch_file(path, [("a", 2), ("b", object())])
    assert path.read_text() == "a = 1\n"


VALUES = [
    # (name, text, key, value, toml)
    ("a scalar of each kind", "a = 0x10\nb = 'x'\nc = 1e3\nd = false\n", "a", 16, None),
    ("a table with its sub-tables", "[t]\nx = 1\n[t.u]\ny = [1, { z = 2 }]\n", "t",
     {"x": 1, "u": {"y": [1, {"z": 2}]}}, None),
    ("an array of tables", "[[p]]\nn = 1\n[[p]]\n", ("p",), [{"n": 1}, {}], None),
    ("a key holding a dot", "'a.b' = { c = 07:32:00.1234567 }\n", ("a.b", "c"),
     dt.time(7, 32, 0, 123456), None),
    ("an offset date-time", "d = 1979-05-27 07:32:00-07:30\n", "d",
     dt.datetime(1979, 5, 27, 7, 32, tzinfo=dt.timezone(-dt.timedelta(hours=7, minutes=30))),
     None),
    ("nothing there", "a = 1\n", "a.b", None, None),
    ("a time without seconds in TOML 1.1", "t = {\n  at = 07:32,\n}\n", "t",
     {"at": dt.time(7, 32)}, "1.1"),
]


@pytest.mark.parametrize("name,text,key,value,toml", VALUES, ids=[c[0] for c in VALUES])
def test_value_gives_python_data(name, text, key, value, toml):
    assert same(corvel.value(text, key, toml=toml), value)
    assert corvel.value(text.encode(), key, toml=toml) == corvel.value(text, key, toml=toml)


def test_value_file_reads_the_file_and_reports_its_faults(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text("[server]\nport = 8080\n")
    assert corvel.value_file(path, "server") == {"port": 8080}
    assert corvel.value_file(path, "client") is None
    with pytest.raises(FileNotFoundError):
        corvel.value_file(tmp_path / "missing.toml", "a")
    path.write_text("a = [1,\n")
    with pytest.raises(corvel.ParseError):
        corvel.value_file(path, "b")
