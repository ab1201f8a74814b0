#!/usr/bin/env python3
"""The tool and a second TOML reader must agree on random TOML documents.

    differential.py N SEED BINARY [--reader READER] [--toml 1.1 --node-modules DIR]

The second reader is Python's tomllib for TOML 1.0 (the default). With --toml 1.1 the tool
runs with that option, the documents use what TOML 1.1 adds, and the second reader is npm's
smol-toml (found in the node_modules folder DIR), run by node through smol_reader.mjs; Python's
tomllib reads TOML 1.1 only from Python 3.15 on.

Makes N documents with gen_toml.py (about two in five mutated into likely-invalid ones) and
for each one:
  - asks the tool whether it accepts it (`config get FILE ""`) and the second reader the same;
    a text that is not UTF-8 counts as rejected by the second reader;
  - when both accept it, compares every value that a key path reaches (keys without "."
    through tables and inline tables, not into arrays): a string prints as its decoded text,
    exactly; anything else prints as a text that the second reader reads back as the same
    value, and a table's listing as a part of the table.
READER is the differential_reader helper: it answers every lookup in one process, and then only
every tenth document, and each one that is not UTF-8, also goes to BINARY. Without READER,
BINARY answers everything, one process per value.

A disagreement is either one of DELIBERATE below, which repairs the document so that the rest
of it is still compared, or a mismatch: printed with the command that makes the document
again, and the exit status is 1.

For a long run, from the top of the source tree:
    python3 tests/differential/differential.py 50000 7 build/test/corvel-core \\
        --reader build/test/tests/differential/differential_reader
"""

import argparse
import collections
import datetime
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Leave no compiled gen_toml behind in the source tree.
sys.dont_write_bytecode = True
from gen_toml import generate

SKIPPED = "differential test skipped: needs Python 3.11 or later, with tomllib"
SKIPPED_1_1 = "differential test skipped: TOML 1.1 needs node and smol-toml in %s"
try:
    import tomllib
except ImportError:
    tomllib = None

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen_toml.py")
SAMPLE_EVERY = 10
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1
BOM = "\ufeff"
UTF8_MESSAGE = b"stream did not contain valid UTF-8\n"
REPORT_START = b"TOML parse error at line "


class PeerError(ValueError):
    """A document that the second reader rejects."""


# A local date-time, date or time as smol-toml gives it: its kind and ISO text, to milliseconds.
Moment = collections.namedtuple("Moment", "kind iso")


class SmolToml:
    """npm's smol-toml, which reads TOML 1.1, in one node process for the whole run."""

    def __init__(self, node_modules):
        self.process = subprocess.Popen(
            ["node", os.path.join(HERE, "smol_reader.mjs"), os.path.abspath(node_modules)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def loads(self, text):
        data = text.encode("utf-8")
        try:
            self.process.stdin.write(b"%d\n" % len(data) + data)
            self.process.stdin.flush()
            line = self.process.stdout.readline()
        except BrokenPipeError:
            line = b""
        if not line:
            sys.exit("smol_reader.mjs ended with status %s" % self.process.wait())
        answer = json.loads(line)
        if "error" in answer:
            raise PeerError(answer["error"])
        return self.value(answer["ok"])

    def value(self, tagged):
        kind, v = tagged["t"], tagged["v"]
        if kind == "s" or kind == "b":
            return v
        if kind == "i":
            return int(v)
        if kind == "f":
            return float(v)
        if kind == "d":
            return Moment(tagged["kind"], v)
        if kind == "a":
            return [self.value(e) for e in v]
        return {key: self.value(e) for key, e in v}

    def close(self):
        self.process.stdin.close()
        self.process.wait()


class Peer:
    """The second reader: its name and its loads(), which raises one of `errors`."""
    name = "tomllib"
    loads = None
    errors = (ValueError,)


PEER = Peer()


# Where the tool's rules differ from the second reader's, on purpose.

def report_offset(data, report):
    """The byte offset in `data` that the parse-error report `report` points at."""
    m = re.match(rb"TOML parse error at line (\d+), column (\d+)", report)
    if not m:
        return None
    line_start = 0
    for _ in range(int(m.group(1)) - 1):
        line_start = data.find(b"\n", line_start) + 1
        if line_start == 0:
            return None
    line = data[line_start:].split(b"\n")[0].decode("utf-8", "replace")
    return line_start + len(line[:int(m.group(2)) - 1].encode("utf-8"))


def replace_number(data, answer, cause, pattern, out_of_range, replacement):
    """Replaces the number at which the tool fails with `cause`, if the second reader reads it
    as a value that `out_of_range` accepts."""
    tag, report = answer
    if tag != "error" or cause not in report:
        return None
    offset = report_offset(data, report)
    m = re.compile(pattern).match(data, offset) if offset is not None else None
    if not m:
        return None
    try:
        value = PEER.loads("v = " + m.group().decode("ascii"))["v"]
    except PEER.errors:
        return None
    if not out_of_range(value):
        return None
    return data[:m.start()] + replacement + data[m.end():]


def repair_wide_integer(data, answer, peer_accepts):
    if not peer_accepts:
        return None
    for cause in (b"number too large to fit in target type", b"number too small to fit"):
        repaired = replace_number(
            data, answer, cause, rb"[+-]?(?:0[xob])?[0-9A-Fa-f_]+",
            lambda v: type(v) is int and not INT64_MIN <= v <= INT64_MAX, b"0")
        if repaired is not None:
            return repaired
    return None


def repair_infinite_float(data, answer, peer_accepts):
    if not peer_accepts:
        return None
    return replace_number(
        data, answer, b"invalid floating-point number",
        rb"[+-]?[0-9_]+(?:\.[0-9_]+)?(?:[eE][+-]?[0-9_]+)?",
        lambda v: type(v) is float and v == math.inf, b"0.0")


def repair_leap_second(data, answer, peer_accepts):
    if peer_accepts or answer[0] != "found":
        return None
    repaired, count = re.subn(rb"(\d\d:\d\d):60", rb"\1:59", data)
    return repaired if count else None


def repair_year_zero(data, answer, peer_accepts):
    if peer_accepts or answer[0] != "found":
        return None
    repaired, count = re.subn(rb"(?<![0-9])0000-(\d\d-\d\d)", rb"2000-\1", data)
    return repaired if count else None


def key_path_of(line):
    """The decoded keys of the key/value line or header `line` (bytes), or None."""
    try:
        table = PEER.loads(line.rstrip(b"\r").decode("utf-8"))
    except (UnicodeDecodeError,) + PEER.errors:
        return None
    keys = []
    while isinstance(table, (dict, list)) and table:
        if isinstance(table, list):
            table = table[-1]
        elif len(table) == 1:
            ((key, table),) = table.items()
            keys.append(key)
        else:
            break
    return tuple(keys)


def header_paths(data):
    """The decoded keys of the header lines of `data`, a document that the second reader
    reads."""
    paths = []
    for m in re.finditer(rb"^[ \t]*\[.*", data, re.M):
        # A line that starts with "[" inside a multi-line array or string leaves the text
        # before it unfinished.
        keys = key_path_of(m.group())
        if keys is not None and peer_reads(data[:m.start()]) is not None:
            paths.append(keys)
    return paths


def repair_dotted_into_header_table(data, answer, peer_accepts):
    """Drops a key/value line whose dotted key runs into a table that a header above made or
    implied, when the tool refuses it as a duplicate key."""
    tag, report = answer
    m = re.search(rb"\nduplicate key `(.*)`\n\Z", report, re.S)
    offset = report_offset(data, report) if tag == "error" and m else None
    if not peer_accepts or offset is None:
        return None
    named = m.group(1).decode("utf-8")
    line_end = data.find(b"\n", offset) + 1 or len(data)
    keys = key_path_of(data[offset:line_end])
    # A value may go on over further lines: the statement ends where its text reads.
    while keys is None and line_end < len(data):
        line_end = data.find(b"\n", line_end) + 1 or len(data)
        keys = key_path_of(data[offset:line_end])
    headers = header_paths(data[:offset])
    if not keys:
        return None
    above = headers[-1] if headers else ()
    for j in range(1, len(keys)):
        table = above + keys[:j]
        if keys[j - 1] == named and any(h[:len(table)] == table for h in headers):
            return data[:offset] + data[line_end:]
    return None


Difference = collections.namedtuple("Difference", "name reason repair")

# Each difference repairs a document that shows it, or gives None when the document does not.
# One more is built in: tomllib gets the text without a leading byte order mark, which the
# tool skips and tomllib would read as a character.
DELIBERATE = [
    Difference("integer beyond 64 bits",
               "the tool's integers are 64-bit signed; tomllib reads integers of any size",
               repair_wide_integer),
    Difference("decimal float that rounds to +infinity",
               "the tool refuses a decimal float too large for 64 bits (it keeps one that "
               "rounds to -infinity); tomllib reads it as inf",
               repair_infinite_float),
    Difference("leap second",
               "the tool's date-times take second 60; Python's datetime stops at 59",
               repair_leap_second),
    Difference("dotted key into a table that a header made",
               "the tool refuses a dotted key that names or passes through a table that a "
               "header made or implied, as a duplicate key; tomllib takes one that goes through "
               "an implied table: [a.b.c], then [a] and b.d = 1",
               repair_dotted_into_header_table),
    Difference("year 0",
               "the tool's dates start at year 0; Python's datetime starts at year 1",
               repair_year_zero),
]


def repair_day_past_month_end(data, answer, peer_accepts):
    """Makes a date or time field that the tool refuses as out of range 01."""
    tag, report = answer
    if not peer_accepts or tag != "error":
        return None
    if not re.search(rb"\ninvalid (date-time|time|time offset)\nvalue is out of range\n\Z", report):
        return None
    offset = report_offset(data, report)
    if offset is None or not re.match(rb"[0-9][0-9]", data[offset:offset + 2]):
        return None
    return data[:offset] + b"01" + data[offset + 2:]


# Where smol-toml reads a string otherwise than the tool and tomllib, and the difference is
# smol-toml's: each tells whether it explains the tool's text `printed` for smol-toml's `value`.
def no_cr(text):
    # Where an escaped CR meets a CR LF line break, which CR is whose cannot be told apart
    # afterwards: the texts are compared without any.
    return text.replace("\r", "")


def crlf_kept(printed, value):
    return no_cr(printed) == no_cr(value)


def quotes_dropped_after_line_end(printed, value):
    printed, value = no_cr(printed), no_cr(value)
    return printed.rstrip('"') == value.rstrip('"') and len(printed) > len(value)


StringQuirk = collections.namedtuple("StringQuirk", "name reason explains")
STRING_QUIRKS = [
    StringQuirk("CR LF kept in a multi-line string",
                "smol-toml keeps the CR of a CR LF line break inside a multi-line string; the "
                "tool (and tomllib) give LF", crlf_kept),
    StringQuirk("quotes before the closing delimiter dropped",
                "after a line-ending backslash, smol-toml drops the one or two quotes that "
                "stand right before the closing three; the tool and tomllib keep them",
                quotes_dropped_after_line_end),
]
# The quirks in force: STRING_QUIRKS with smol-toml, none with tomllib.
QUIRKS = []


# With smol-toml as the second reader, the same differences for its own reasons, and one more.
REASONS_1_1 = {
    "integer beyond 64 bits":
        "the tool's integers are 64-bit signed; smol-toml reads integers of any size",
    "decimal float that rounds to +infinity":
        "the tool refuses a decimal float too large for 64 bits (it keeps one that rounds to "
        "-infinity); smol-toml reads it as Infinity",
    "leap second": "the tool's date-times take second 60; smol-toml refuses it",
    "dotted key into a table that a header made":
        "the tool refuses a dotted key that names or passes through a table that a header "
        "made or implied, as a duplicate key",
    "year 0": "the tool's dates start at year 0",
}
DELIBERATE_1_1 = [
    Difference("date-time field out of range",
               "the tool refuses a day past its month's end, hour 24, minute 60 and the like; "
               "smol-toml's dates (JavaScript's Date) take them and roll over",
               repair_day_past_month_end),
]


# The two readers.

def peer_reads(data):
    """The document as the second reader reads it, or None when it rejects it."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    if text.startswith(BOM):
        text = text[1:]
    try:
        return PEER.loads(text)
    except PEER.errors:
        return None


def binary_answer(run):
    """What one `config get` run gives, in the reader's terms, or ("fault", why)."""
    if run.returncode == 0 and run.stdout.endswith(b"\n") and not run.stderr:
        return ("found", run.stdout[:-1])
    if run.returncode == 1 and not run.stdout:
        if not run.stderr:
            return ("none", b"")
        if run.stderr.startswith(REPORT_START) and run.stderr.endswith(b"\n\n"):
            return ("error", run.stderr[:-1])
        if run.stderr == UTF8_MESSAGE:
            return ("utf8", b"")
    return ("fault", b"status %d, stdout %r, stderr %r" % (run.returncode, run.stdout[:200],
                                                           run.stderr[:200]))


class Binary:
    """Runs the tool once per key."""

    def __init__(self, path, folder, options):
        self.path = path
        self.options = options
        self.file = os.path.join(folder, "doc.toml")

    def read(self, data, keys):
        with open(self.file, "wb") as f:
            f.write(data)
        return [binary_answer(subprocess.run([self.path] + self.options +
                                             ["config", "get", self.file, key],
                                             capture_output=True)) for key in keys]


class Reader:
    """Sends documents and keys to one running differential_reader."""

    def __init__(self, path, options):
        self.path = path
        self.options = options
        self.start()

    def start(self):
        self.process = subprocess.Popen([self.path] + self.options, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)

    def read(self, data, keys):
        request = [b"%d %d\n" % (len(data), len(keys)), data]
        for key in keys:
            encoded = key.encode("utf-8")
            request += [b"%d\n" % len(encoded), encoded]
        try:
            self.process.stdin.write(b"".join(request))
            self.process.stdin.flush()
            answers = []
            for _ in keys:
                tag, length = self.process.stdout.readline().split()
                answers.append((tag.decode(), self.process.stdout.read(int(length))))
            return answers
        except (BrokenPipeError, ValueError):
            status = self.process.wait()
            self.start()
            return [("fault", b"the reader ended with status %d" % status)] * len(keys)


# Comparing values.

def same(a, b):
    """Equal values of the same types; nan equals nan, and -0.0 differs from 0.0."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(map(same, a, b))
    if isinstance(a, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    if isinstance(a, (datetime.datetime, datetime.time)):
        return a == b and a.utcoffset() == b.utcoffset()
    return a == b


def part_of(listing, table):
    """True when every entry of `listing` is in `table`, tables compared in the same way."""
    for key, value in listing.items():
        if key not in table:
            return False
        inner = table[key]
        if isinstance(value, dict) and isinstance(inner, dict):
            if not part_of(value, inner):
                return False
        elif not same(value, inner):
            return False
    return True


def reachable(table, path=()):
    """(key path, value) of every value below `table` that a key text can name."""
    for key, value in table.items():
        if key and "." not in key and "\0" not in key:
            yield path + (key,), value
            if isinstance(value, dict):
                yield from reachable(value, path + (key,))


def value_problem(value, answer):
    """Why what the tool printed for `value` is wrong, or None."""
    tag, printed = answer
    if tag != "found":
        return "the tool gives %s %r for it" % (tag, printed[:300])
    if isinstance(value, str):
        if printed == value.encode("utf-8"):
            return None
        text = printed.decode("utf-8", "replace")
        for quirk in QUIRKS:
            if quirk.explains(text, value):
                return quirk
        return "the tool prints %r, %s reads %r" % (printed, PEER.name, value)
    try:
        text = printed.decode("utf-8")
        if isinstance(value, dict) and not text.startswith("{"):
            read = PEER.loads(text)
            good = part_of(read, value)
        else:
            read = PEER.loads("v = " + text + "\n")["v"]
            good = same(read, value)
    except (UnicodeDecodeError,) + PEER.errors as e:
        return "the tool prints %r, which %s does not read back (%s)" % (printed, PEER.name, e)
    if good:
        return None
    return "the tool prints %r, which %s reads as %r, not %r" % (printed, PEER.name, read,
                                                                  value)


# The run.

class Run:
    def __init__(self, seed, binary, reader, toml_1_1):
        self.seed = seed
        self.toml_1_1 = toml_1_1
        self.binary = binary
        self.reader = reader
        self.counts = collections.Counter()
        self.deliberate = collections.Counter()
        self.quirks = collections.Counter()

    def mismatch(self, index, data, repairs, what):
        self.counts["mismatches"] += 1
        print("MISMATCH in document %d (python3 %s %d %d%s > doc.toml): %s"
              % (index, GENERATOR, self.seed, index, " 1.1" if self.toml_1_1 else "", what))
        if repairs:
            print("  after the repairs: " + ", ".join(repairs))
        shown = repr(data)
        print("  document: " + (shown if len(shown) < 3000 else shown[:3000] + " ..."))

    def answers(self, index, data, keys):
        """The tool's answers for `keys`, and whether the binary and the reader disagree."""
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            # The tool checks UTF-8 before it reads the text; the reader wants UTF-8.
            self.counts["on the binary"] += 1
            return self.binary.read(data, keys[:1]), None
        if self.reader is None:
            return self.binary.read(data, keys), None
        answers = self.reader.read(data, keys)
        if index % SAMPLE_EVERY == 0:
            self.counts["on the binary"] += 1
            on_binary = self.binary.read(data, keys[:1])[0]
            if on_binary != answers[0]:
                return answers, "the binary gives %r, the reader %r" % (on_binary, answers[0])
        return answers, None

    def check(self, index, data, repairs=()):
        expected = peer_reads(data)
        paths = list(reachable(expected)) if expected is not None else []
        keys = [""] + [".".join(path) for path, _ in paths]
        answers, split = self.answers(index, data, keys)
        if split:
            return self.mismatch(index, data, repairs, split)
        tag, body = answers[0]
        utf8 = tag != "utf8"
        if tag in ("fault", "none") or utf8 != is_utf8(data):
            return self.mismatch(index, data, repairs, "the tool gives %s %r" % (tag, body[:300]))
        accepts = tag == "found"
        if accepts != (expected is not None):
            for difference in DELIBERATE:
                repaired = difference.repair(data, answers[0], expected is not None)
                if repaired is not None and repaired != data:
                    self.deliberate[difference.name] += 1
                    return self.check(index, repaired, repairs + (difference.name,))
            what = ("%s accepts it, the tool rejects it:\n" % PEER.name +
                    body.decode("utf-8", "replace")
                    if expected is not None else "%s rejects it, the tool accepts it" % PEER.name)
            return self.mismatch(index, data, repairs, what)
        if not accepts:
            self.counts["rejected by both"] += 1
            return None
        self.counts["accepted by both"] += 1
        for (path, value), answer in zip([((), expected)] + paths, answers):
            self.counts["values compared"] += 1
            problem = value_problem(value, answer)
            if isinstance(problem, StringQuirk):
                self.quirks[problem.name] += 1
            elif problem:
                self.mismatch(index, data, repairs, "at %r: %s" % (".".join(path), problem))
        return None


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def main():
    parser = argparse.ArgumentParser(description="Compare the tool with a second TOML reader.")
    parser.add_argument("count", type=int, help="how many documents")
    parser.add_argument("seed", type=int, help="the seed of the run")
    parser.add_argument("binary", help="the corvel-core executable")
    parser.add_argument("--reader", help="the differential_reader executable")
    parser.add_argument("--toml", choices=["1.0", "1.1"], default="1.0",
                        help="the TOML version of the documents and of the tool's reading")
    parser.add_argument("--node-modules", help="the node_modules folder that holds smol-toml")
    args = parser.parse_args()
    toml_1_1 = args.toml == "1.1"
    smol = None
    if toml_1_1:
        folder = args.node_modules or ""
        if shutil.which("node") is None or not os.path.isdir(os.path.join(folder, "smol-toml")):
            print(SKIPPED_1_1 % (folder or "the folder given by --node-modules"))
            return 0
        smol = SmolToml(folder)
        PEER.name, PEER.loads, PEER.errors = "smol-toml", smol.loads, (PeerError, ValueError)
        DELIBERATE[:] = [d._replace(reason=REASONS_1_1[d.name]) for d in DELIBERATE]
        DELIBERATE.extend(DELIBERATE_1_1)
        QUIRKS.extend(STRING_QUIRKS)
    elif sys.version_info < (3, 11) or tomllib is None:
        print(SKIPPED)
        return 0
    else:
        PEER.loads, PEER.errors = tomllib.loads, (tomllib.TOMLDecodeError, ValueError)

    options = ["--toml", args.toml] if toml_1_1 else []
    with tempfile.TemporaryDirectory() as folder:
        reader = Reader(args.reader, options) if args.reader else None
        run = Run(args.seed, Binary(args.binary, folder, options), reader, toml_1_1)
        for index in range(args.count):
            run.check(index, generate(args.seed, index, toml_1_1))
        if reader:
            reader.process.stdin.close()
            reader.process.wait()
    if smol:
        smol.close()

    print("documents: %d, seed %d, TOML %s, second reader %s"
          % (args.count, args.seed, args.toml, PEER.name))
    for name in ("accepted by both", "rejected by both", "values compared", "on the binary"):
        print("%s: %d" % (name, run.counts[name]))
    print("deliberate differences (repaired, then compared again): %d"
          % sum(run.deliberate.values()))
    for difference in DELIBERATE:
        print("  %s: %d (%s)" % (difference.name, run.deliberate[difference.name],
                                 difference.reason))
    if QUIRKS:
        print("strings that %s reads otherwise, by its own fault: %d"
              % (PEER.name, sum(run.quirks.values())))
        for quirk in QUIRKS:
            print("  %s: %d (%s)" % (quirk.name, run.quirks[quirk.name], quirk.reason))
    print("mismatches: %d" % run.counts["mismatches"])
    return 1 if run.counts["mismatches"] else 0


if __name__ == "__main__":
    sys.exit(main())
