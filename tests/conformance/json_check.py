#!/usr/bin/env python3
"""`corvel-core --json config get` against what the suite's valid files hold: for every file, the
root and every table that a key path can name, read by the built binary and compared with
Python's tomllib reading of the file (key order too), or with the suite's own expected data
for a TOML 1.1 file that tomllib cannot read.

    json_check.py BINARY SUITE_1_0 SUITE_1_1

A suite folder that is absent is skipped with a message; with neither present the check ends
with status 77, which ctest counts as skipped."""

import datetime
import json
import math
import pathlib
import subprocess
import sys
import tomllib

import toml_data


def as_json_reads(value):
    """What the tool's JSON should read back as, for the Python data of a file: date-times as
    the date-time values their strings spell, inf and nan as those strings."""
    if isinstance(value, dict):
        return {k: as_json_reads(v) for k, v in value.items()}
    if isinstance(value, list):
        return [as_json_reads(v) for v in value]
    if isinstance(value, float) and math.isnan(value):
        return "nan"
    if isinstance(value, float) and math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return value


def read_back(got, want):
    """The tool's JSON `got` with each string that stands where `want` holds a date-time read as
    the date-time it spells."""
    if isinstance(want, (datetime.date, datetime.time)) and isinstance(got, str):
        return toml_data.date_time(got)
    if isinstance(want, dict) and isinstance(got, dict):
        return {k: read_back(v, want.get(k)) for k, v in got.items()}
    if isinstance(want, list) and isinstance(got, list) and len(got) == len(want):
        return [read_back(g, w) for g, w in zip(got, want)]
    return got


def check_suite(binary, suite, version):
    files = sorted((suite / "valid").rglob("*.toml"))
    failures = []
    checked = 0
    for path in files:
        raw = path.read_bytes()
        ordered = True
        try:
            data = tomllib.loads(raw.decode("utf-8"))
        except (tomllib.TOMLDecodeError, UnicodeDecodeError):
            data = toml_data.expected_of_suite_file(path)
            ordered = False  # the suite's JSON keeps no order
        for keys, table in toml_data.tables(data):
            # A key path names keys by their text between full stops.
            if any(key == "" or "." in key for key in keys):
                continue
            run = subprocess.run([binary, "--toml", version, "--json", "config", "get", str(path),
                                  ".".join(keys)], capture_output=True)
            checked += 1
            name = f"{path.relative_to(suite)} at {'.'.join(keys) or 'the root'}"
            if run.returncode != 0 or run.stdout.count(b"\n") != 1:
                failures.append(f"{name}: status {run.returncode}, {run.stderr.decode()!r}")
                continue
            want = as_json_reads(table)
            got = read_back(json.loads(run.stdout), want)
            if not toml_data.same(got, want, ordered):
                failures.append(f"{name}: got {got!r}, want {want!r}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{suite.name}: {checked - len(failures)} of {checked} tables of {len(files)} files")
    return not failures


def main():
    binary, suites = sys.argv[1], sys.argv[2:]
    ok = True
    ran = False
    for suite, version in zip(suites, ["1.0", "1.1"]):
        suite = pathlib.Path(suite)
        if not (suite / "valid").is_dir():
            print(f"json check skipped for {suite}: the suite is absent")
            continue
        ran = True
        ok = check_suite(binary, suite, version) and ok
    sys.exit(77 if not ran else 0 if ok else 1)


if __name__ == "__main__":
    main()
