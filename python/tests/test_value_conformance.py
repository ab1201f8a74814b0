"""value() against tomllib on every valid file of the conformance suites and every file of the
real-world edit pairs: the whole document and each table in it, key order included. A TOML
1.1 file that tomllib cannot read is checked against the suite's own expected data."""

import sys
import tomllib

import pytest

import corvel
import golden

sys.path.insert(0, str(golden.ROOT / "tests" / "conformance"))
import toml_data  # noqa: E402

SHARED = golden.ROOT.parent / "shared"


def files_of(folder, pattern):
    if not folder.is_dir():
        pytest.skip(f"needs {folder}, which is absent")
    return sorted(folder.rglob(pattern))


def mismatches(path, toml):
    text = path.read_bytes()
    ordered = True
    try:
        data = tomllib.loads(text.decode())
    except (tomllib.TOMLDecodeError, UnicodeDecodeError):
        data = toml_data.expected_of_suite_file(path)
        ordered = False  # the suite's JSON keeps no order
    for keys, table in toml_data.tables(data):
        got = corvel.value(text, keys, toml=toml)
        if not toml_data.same(got, table, ordered):
            yield f"{path} at {keys}: got {got!r}, want {table!r}"


@pytest.mark.parametrize("suite,toml", [("toml-test", "1.0"), ("toml-test-1.1", "1.1")])
def test_value_reads_every_valid_file_of_the_suites_as_tomllib_does(suite, toml):
    failures = [m for path in files_of(SHARED / suite / "valid", "*.toml")
                for m in mismatches(path, toml)]
    assert not failures, "\n".join(failures[:20])


def test_value_reads_every_real_world_file_as_tomllib_does():
    failures = [m for path in files_of(SHARED / "replay" / "pairs", "*.toml")
                for m in mismatches(path, "1.0")]
    assert not failures, "\n".join(failures[:20])
