"""The TOML key language from Python: keys="toml", index segments, Append and Insert."""

import pytest

import corvel

CARGO = """[dependencies]
serde = { version = "1.0", features = ["derive"] }

[target.'cfg(unix)'.dependencies]
libc = "0.2"

[project]
deps = [
    "a",  # first
    "b",
]

[[bin]]
name = "x"
"""


@pytest.mark.parametrize(
    "key,found",
    [
        ('target."cfg(unix)".dependencies.libc', "0.2"),
        ("dependencies.serde.features[0]", "derive"),
        ("bin[-1].name", "x"),
        ('bin[name = "x"]', 'name = "x"\n'),
        ('project.deps[= "b"]', "b"),
        ("bin[5]", None),
    ],
)
def test_get_reaches_every_value(key, found):
    assert corvel.get(CARGO, key, keys="toml") == found


def test_index_segments_and_the_plain_language():
    assert corvel.get(CARGO, ("bin", 0, "name")) == "x"
    assert corvel.value(CARGO, ("project", "deps", -1)) == "b"
    # In the plain language a key text is split at its dots, selectors and all.
    assert corvel.get(CARGO, "bin[0].name") is None


def test_edits_inside_containers():
    patched = corvel.patch(
        CARGO,
        {
            "dependencies.serde.version": "1.0.200",
            "project.deps": corvel.Append("c"),
            "project.deps[0]": None,
            "bin": corvel.Append({"name": "y", "path": "src/y.rs"}),
        },
        keys="toml",
    )
    assert 'serde = { version = "1.0.200", features = ["derive"] }' in patched
    assert 'deps = [\n    "b",\n    "c",\n]' in patched
    assert patched.endswith('[[bin]]\nname = "x"\n\n[[bin]]\nname = "y"\npath = "src/y.rs"\n')
    inserted = corvel.patch(CARGO, [("project.deps", corvel.Insert(1, corvel.Raw("'ab'")))], keys="toml")
    assert 'deps = [\n    "a",  # first\n    \'ab\',\n    "b",\n]' in inserted


def test_faults_have_the_commands_messages():
    with pytest.raises(corvel.Error, match=r'invalid key path "a\.\.b": expected a key at column 3'):
        corvel.get(CARGO, "a..b", keys="toml")
    with pytest.raises(corvel.PatchError, match="index 9 is past the end of 'deps', which has 2"):
        corvel.patch(CARGO, {"project.deps[9]": 1}, keys="toml")
    with pytest.raises(corvel.PatchError, match="'libc' is not an array"):
        corvel.patch(CARGO, {'target."cfg(unix)".dependencies.libc': corvel.Append(1)}, keys="toml")
