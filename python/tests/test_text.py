"""get and patch on texts: what they give, for every form of key and edit list."""

import collections
import tomllib
import types

import pytest

import corvel
import golden

SERVER = (golden.ROOT / "examples" / "server.toml").read_text()


@pytest.mark.parametrize("name,text,edits,expected", golden.golden_cases(),
                         ids=[c[0] for c in golden.golden_cases()])
def test_patch_gives_the_golden_text(name, text, edits, expected):
    assert corvel.patch(text, edits) == expected
    assert corvel.patch(text.encode(), edits) == expected


GETS = [
    # (name, text, key, found)
    ("value with its comment", "port = 8080   # web\n", "port", "8080   # web"),
    ("string decoded", 's = "a\\tb\\u00e9" # c\n', "s", "a\tb\u00e9"),
    ("table listing", "[t]\n# x\nx = 1\ny = 'z'\n[t.u]\n", "t", "# x\nx = 1\ny = 'z'\n"),
    ("array of tables", "[[s]]\nx = 1\n[[s]]\n", "s", "[{ x = 1 }, {}]"),
    ("root by the empty key", "x = 1\n[t]\n", "", "x = 1\n"),
    ("dots dropped as the command drops them", "[a]\nb = 2\n", ".a..b.", "2"),
    ("nothing there", "a = 1\n", "b", None),
    ("through a value", "a = 1\n", "a.b", None),
    ("dotted key text cannot hold a dot", "'p.q' = 1\n", "p.q", None),
    # The segment form.
    ("segment holding a dot", "'p.q' = 1\n", ("p.q",), "1"),
    ("segments as a list", "'p.q' = 1\n", ["p.q"], "1"),
    ("segment holding an equals sign",
     "[target.'cfg(target_os = \"linux\")'.dependencies]\nlibc = '0.2'\n",
     ("target", 'cfg(target_os = "linux")', "dependencies", "libc"), "0.2"),
    ("segment holding a NUL", '"a\\u0000b" = 1\n', "a\0b", "1"),
    ("empty segment", '"" = 1\n', ("",), "1"),
    ("no segments name the root", "x = 1\n[t]\n", (), "x = 1\n"),
]


@pytest.mark.parametrize("name,text,key,found", GETS, ids=[c[0] for c in GETS])
def test_get_gives_what_the_command_prints(name, text, key, found):
    assert corvel.get(text, key) == found
    assert corvel.get(text.encode(), key) == found


def test_get_reads_the_example_config():
    assert corvel.get(SERVER, "server.port") == "8080"


EDIT_FORMS = [
    ("dict", {"server.port": 9090, "server.workers": None}),
    ("list of pairs", [("server.port", 9090), ("server.workers", None)]),
    ("list of lists", [["server.port", 9090], ["server.workers", None]]),
    ("generator", (pair for pair in [("server.port", 9090), ("server.workers", None)])),
    ("mapping that is no dict",
     types.MappingProxyType({"server.port": 9090, "server.workers": None})),
    ("dict subclass", collections.OrderedDict([("server.port", 9090), ("server.workers", None)])),
    ("segment keys", {("server", "port"): 9090, ("server", "workers"): None}),
]


@pytest.mark.parametrize("name,edits", EDIT_FORMS, ids=[c[0] for c in EDIT_FORMS])
def test_patch_takes_every_form_of_edit_list(name, edits):
    expected = SERVER.replace("port = 8080\nworkers = 4\n", "port = 9090\n")
    assert corvel.patch(SERVER, edits) == expected


def test_patch_applies_edits_in_order():
    assert corvel.patch("", [("a", 1), ("a", None), ("a.b", 2)]) == "[a]\nb = 2\n"
    assert corvel.patch("a = 1\n", [("a", 2), ("a", 3)]) == "a = 3\n"
    assert corvel.patch("x = 1\n", []) == "x = 1\n"


def test_patch_reaches_keys_the_dotted_form_cannot():
    text = "[pkg.rust-std.target.\"thumbv8m.main-none-eabi\"]\navailable = true\n"
    key = ("pkg", "rust-std", "target", "thumbv8m.main-none-eabi", "available")
    patched = corvel.patch(text, {key: False})
    assert patched == text.replace("true", "false")
    made = corvel.patch("", {("target", "cfg(unix)", "dependencies", "libc"): "0.2",
                             ("", "a\0b"): 1})
    assert tomllib.loads(made) == {
        "target": {"cfg(unix)": {"dependencies": {"libc": "0.2"}}},
        "": {"a\0b": 1},
    }


def test_patch_takes_the_dash_as_a_string():
    # The command's "-" for removal is None here, so "-" is a string, and as TOML text no value.
    assert corvel.patch("a = 1\n", {"a": "-"}) == 'a = "-"\n'
    with pytest.raises(corvel.PatchError, match=r'^invalid TOML value "-": '):
        corvel.patch("a = 1\n", {"a": corvel.Raw("-")})


TOML_1_1 = "deps = {\n  core = { path = '../core' }, # local\n  log = \"\\e[1m\",\n}\nt = 07:32\n"


def test_reads_and_patches_toml_1_1_when_asked():
    assert corvel.get(TOML_1_1, "deps.log", toml="1.1") == "\x1b[1m"
    assert corvel.get(TOML_1_1, "t", toml="1.1") == "07:32"
    assert corvel.get(TOML_1_1, "deps", toml="1.1") == TOML_1_1[7:TOML_1_1.index("\nt")]
    patched = corvel.patch(TOML_1_1, {"t": corvel.Raw("{ a = 1, }")}, toml="1.1")
    assert patched == TOML_1_1.replace("t = 07:32", "t = { a = 1, }")


def test_reads_toml_1_0_by_default():
    for toml in ({}, {"toml": None}, {"toml": "1.0"}):
        with pytest.raises(corvel.ParseError) as raised:
            corvel.get(TOML_1_1, "t", **toml)
        assert (raised.value.line, raised.value.column) == (1, 9)
    with pytest.raises(corvel.PatchError):
        corvel.patch("", {"t": corvel.Raw("{ a = 1, }")})


def test_refuses_an_unsupported_toml_version():
    with pytest.raises(ValueError, match=r'^unsupported TOML version "1\.2" \(supported: 1\.0, 1\.1\)$'):
        corvel.get("a = 1\n", "a", toml="1.2")
    with pytest.raises(TypeError):
        corvel.get("a = 1\n", "a", "1.1")  # a keyword only
