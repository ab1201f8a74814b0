"""TOML data as Python's tomllib gives it, from the places the tests compare against: the
toml-test suite's tagged JSON, and date-time spellings (TOML 1.1's times without seconds
too), so that a file tomllib cannot read (a TOML 1.1 one) is checked all the same."""

import datetime
import json
import math
import re

_DATE_TIME = re.compile(
    r"(?:(\d{4})-(\d\d)-(\d\d))?(?:^|[Tt ])?(?:(\d\d):(\d\d)(?::(\d\d)(?:\.(\d+))?)?"
    r"(?:([Zz])|([+-])(\d\d):(\d\d))?)?$")


def date_time(text):
    """The datetime, date or time that a TOML date-time spells, as tomllib reads it: a fraction
    cut to microseconds, missing seconds as 0, "Z" as UTC."""
    m = _DATE_TIME.match(text)
    if m is None:
        raise ValueError(f"not a date-time: {text!r}")
    year, month, day, hour, minute, second, fraction, zulu, sign, off_h, off_m = m.groups()
    if hour is None:
        return datetime.date(int(year), int(month), int(day))
    micro = int((fraction or "0")[:6].ljust(6, "0"))
    clock = (int(hour), int(minute), int(second or 0), micro)
    if year is None:
        return datetime.time(*clock)
    zone = None
    if zulu:
        zone = datetime.timezone.utc
    elif sign:
        offset = datetime.timedelta(hours=int(off_h), minutes=int(off_m))
        zone = datetime.timezone(-offset if sign == "-" else offset)
    return datetime.datetime(int(year), int(month), int(day), *clock, tzinfo=zone)


_SCALARS = {
    "string": str,
    "integer": int,
    "float": lambda v: float(v.replace("+", "")),
    "bool": lambda v: v == "true",
    "datetime": date_time,
    "datetime-local": date_time,
    "date-local": date_time,
    "time-local": date_time,
}


def from_tagged(data):
    """The Python data of the suite's expected JSON ({"type": ..., "value": ...} for scalars)."""
    if isinstance(data, list):
        return [from_tagged(item) for item in data]
    if set(data) == {"type", "value"} and data["type"] in _SCALARS:
        return _SCALARS[data["type"]](data["value"])
    return {key: from_tagged(value) for key, value in data.items()}


def expected_of_suite_file(toml_path):
    """The data that the suite says a valid file holds."""
    with open(toml_path.with_suffix(".json"), encoding="utf-8") as f:
        return from_tagged(json.load(f))


def same(got, want, ordered=True):
    """Whether Python data `got` is `want` exactly: types, float signs, NaN as NaN, and, when
    `ordered`, the order of keys."""
    if isinstance(want, float):
        if math.isnan(want):
            return isinstance(got, float) and math.isnan(got)
        return type(got) is float and got == want and math.copysign(1, got) == math.copysign(1, want)
    if isinstance(want, dict):
        if type(got) is not dict or set(got) != set(want):
            return False
        if ordered and list(got) != list(want):
            return False
        return all(same(got[k], v, ordered) for k, v in want.items())
    if isinstance(want, list):
        return type(got) is list and len(got) == len(want) and all(
            same(g, w, ordered) for g, w in zip(got, want))
    if isinstance(want, datetime.datetime):
        return type(got) is datetime.datetime and got == want and got.utcoffset() == want.utcoffset()
    return type(got) is type(want) and got == want


def tables(data, path=()):
    """The key path of every table under `data` that keys alone reach (not through arrays), the
    root first."""
    yield path, data
    for key, value in data.items():
        if isinstance(value, dict):
            yield from tables(value, path + (key,))
