#!/usr/bin/env python3
"""Random edit lists on random TOML documents: the tool must write what a model of the edit
rules gives, and leave every line that no edit names as it was.

    edits.py N SEED BINARY [--first INDEX] [--show] [--package DIR]

Makes N documents with gen_toml.py (documents FIRST to FIRST+N-1 of the run SEED; FIRST is 0
by default) and keeps those that tomllib reads; one that the tool refuses for a deliberate
difference of differential.py is repaired as that test repairs it. Each document gets three
runs of the tool, each on a fresh copy with its own random edit list: one in the default key
language (`config patch FILE KEY=LITERAL ...`) and two in the TOML key language (`--keys toml
config patch ...`). The edits of document I come from a random stream seeded by SEED and I
alone, so `edits.py 1 SEED BINARY --first I --show` makes the document and its runs again
and shows them.

The model applies each edit list to the old document, kept as a small tree that knows what
tomllib's data do not tell: which tables are inline, which arrays hold tables, which tables
no text of their own writes (made only by dotted keys or by the headers of their sub-tables),
and which old lines each piece stands on. It decides whether the run succeeds. Then:
  - a run that must fail must end with status 1, print to stderr, and leave the file byte
    for byte;
  - a run that must succeed must end with status 0, print nothing, and
      1. the new text must parse (tomllib);
      2. its data must equal the model's (types kept; nan equals nan, -0.0 differs from 0.0);
      3. every old line that changed or went must be one that an edit may touch. The old
         document is cut into statements (a key/value with all the lines of its value, a
         header, a blank or comment line); an edit may touch
           - for a set of an entry of a table: that entry's statement; where it replaces a
             table or an array of tables, every line under it (headers, key/values, dotted
             keys, and the blank and comment lines of its sections and those right above);
           - for an edit inside a value (an entry of an inline table, an element of an
             array, an append or insert into an array): the statement that holds the value;
           - for a set of a member of an array of tables: the lines of its section and its
             sub-tables, not its header;
           - for a removal of an entry or a member: all its lines as above, and the blank
             and comment lines right above any of them.
         New lines may come anywhere, and a file without a final line break may gain one.
         In the TOML key language, a removal that leaves a table with a header of its own
         without values, holding only tables with headers, may take that header (with the
         blank lines right above it) too, and give its blank lines to the header after it; a
         removal of a table with a header may take the comment lines above the header after
         it (those that end its section); a new key of a table may take one of the blank
         lines above the header after the table's.
         The old lines are compared as the tool writes every text: without a byte order
         mark, with CR LF line breaks as LF except inside multi-line strings (in the TOML key
         language, where most lines of the file end in CR LF: every text as it is, and each
         key/value and header line ended by CR LF), and with the entries that dotted keys
         put in one table gathered at the place of the first of them (each with the blank and
         comment lines right above it); the statements holding an inline table whose dotted
         keys get gathered may change. The check: the old lines that no edit may touch
         appear, in that order, among the new lines.
With --package, every run also goes through the npm package of the engine in the folder DIR
(its index.js, by node), which must give what the tool gives: the text that the tool writes,
or a failure with the tool's message (of kind bad_argument where the tool ends with status 2).
A run that differs is a mismatch, printed with the command that makes it again; the exit
status is then 1. A run whose edits meet one of ENGINE_FAULTS is not compared, and counted.

The key languages, as the model reads them:
  - default: KEY splits at every ".", empty pieces dropped, each piece a key's text; LITERAL
    "-" removes. Sets and removals pass through tables only (not inline tables, arrays or
    arrays of tables); a set makes the missing tables on its way and fails on anything else
    in its way; a removal through anything but a table removes nothing.
  - TOML: KEY is a TOML key path with selectors [N], [KEY = LITERAL] and [= LITERAL] (the
    last only on arrays, not arrays of tables; equality as same_value tells), which reach
    into inline tables, arrays and arrays of tables. KEY=LITERAL sets, KEY=- removes,
    KEY+=LITERAL appends and KEY[N]+=LITERAL inserts. A set or an append makes the missing
    tables on its way, and fails on an index past the end, a selector that matches nothing,
    or anything else that cannot hold what the next segment names (a plain value among
    them: nothing is lost by accident); a removal never fails, and removes nothing
    where its path names nothing. An append or insert to a missing key makes an array of
    tables of an inline table outside inline tables, else an array of the value; the key
    counts as an empty array for the position.
  - In both, a table that no text of its own writes is gone when it ends up holding nothing,
    an array of tables goes with its last member, and a table that the edits made and that
    ends up holding nothing may be written or not.
"""

import argparse
import collections
import copy
import datetime
import json
import math
import os
import random
import re
import shlex
import subprocess
import sys
import tempfile

# Leave no compiled modules behind in the source tree.
sys.dont_write_bytecode = True
import differential
from gen_toml import KEY_WORDS, QUOTED_KEY_WORDS, DocumentGenerator, generate

try:
    import tomllib
except ImportError:
    tomllib = None

SKIPPED = "edits test skipped: needs Python 3.11 or later, with tomllib"
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "edits.py")
BOM = "\ufeff"
REPORT_START = b"TOML parse error at line "
INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1
RUNS = ["plain", "toml", "toml"]

# Where the tool does today what the model, read from the edit rules, says it must not. An
# edit list that meets one of these is run but not compared; each goes when the tool is fixed.
ENGINE_FAULTS = {}


class EditFails(Exception):
    """An edit that the tool must refuse, so that the whole run fails."""


class MapError(Exception):
    """A document that this script cannot cut into statements: a fault of the script."""


# The document tree.

class Table:
    """A table, an inline table, a member of an array of tables or the root.

    `lines`: the old lines it stands on (its header and section; for an inline table, the
    statement that holds it). `implicit`: no text of its own writes it (dotted keys or the
    headers of its sub-tables make it), so that when it holds nothing, nothing is written.
    `made`: the edits made it on their way; whether it is written when it ends up holding
    nothing is the tool's choice (a header of its own, or none)."""

    def __init__(self, inline=False, lines=(), implicit=False, header=None, made=False):
        self.entries = {}
        self.inline = inline
        self.lines = set(lines)
        self.implicit = implicit
        self.header = header
        self.made = made


class TableArray:
    """An array of tables: its members are Tables."""

    def __init__(self):
        self.members = []


# The layout around one element of an array's text, as far as ENGINE_FAULTS need it:
# `begins_line`, only blanks stand before it on its line; `lead_comment`, a comment stands
# between the comma before it (or "[") and it; `tail_break`, a line break stands after it
# (after its comma, if it has one) before the next element or "]"; `comment_follows`, a
# comment follows it on its line, or on the line of its comma after that comma.
Layout = collections.namedtuple("Layout", "begins_line lead_comment tail_break comment_follows")


class Array:
    """An array; `layouts` pairs elements of its old text with their Layout."""

    def __init__(self, items, lines):
        self.items = items
        self.lines = set(lines)
        self.layouts = []

    def layout(self, item):
        return next((layout for e, layout in self.layouts if e is item), None)

    def replace(self, i, item):
        """Sets element `i` to `item`, which takes the old element's place in the text."""
        self.layouts = [(item if e is self.items[i] else e, layout) for e, layout in self.layouts]
        self.items[i] = item


class Value:
    def __init__(self, value, lines):
        self.value = value
        self.lines = set(lines)


def build(value, lines):
    """The tree of a value from tomllib; everything in it stands on `lines`."""
    if isinstance(value, dict):
        table = Table(inline=True, lines=lines)
        table.entries = {k: build(v, lines) for k, v in value.items()}
        return table
    if isinstance(value, list):
        return Array([build(v, lines) for v in value], lines)
    return Value(value, lines)


def mark(node, shape):
    """Marks in the value `node` what its `shape` tells: the tables that dotted keys make,
    and the layout of its arrays."""
    if shape is None:
        return
    kind, parts = shape[:2]
    if kind == "array":
        for item, part in zip(node.items, parts, strict=True):
            mark(item, part)
        node.layouts = list(zip(node.items, shape[2]))
        return
    for keys, part in parts:
        table = node
        for key in keys[:-1]:
            table = table.entries[key]
            table.implicit = True
        mark(table.entries[keys[-1]], part)


def data(node):
    """The value that a tree writes: a table that nothing writes and that holds nothing is
    left out."""
    if isinstance(node, Table):
        out = {}
        for key, child in node.entries.items():
            value = data(child)
            if not (isinstance(child, Table) and child.implicit and value == {}):
                out[key] = value
        return out
    if isinstance(node, TableArray):
        return [data(m) for m in node.members]
    if isinstance(node, Array):
        return [data(e) for e in node.items]
    return node.value


def empty(node):
    return isinstance(node, Table) and data(node) == {}


def vanishes(node):
    """True for a table that no text may write: one that the edits made or that no text of its
    own writes, holding only such tables."""
    return isinstance(node, Table) and (node.implicit or node.made) and all(
        vanishes(child) for child in node.entries.values())


def agrees(written, node):
    """True when the data `written` are what the tree `node` writes, where a table that the
    edits made and that holds nothing may be there or not, and so may the tables that no
    text of their own writes around it."""
    if not isinstance(node, Table):
        if isinstance(node, (TableArray, Array)):
            items = node.members if isinstance(node, TableArray) else node.items
            return isinstance(written, list) and len(written) == len(items) and all(
                agrees(w, item) for w, item in zip(written, items))
        return differential.same(written, node.value)
    if not isinstance(written, dict):
        return False
    for key, child in node.entries.items():
        if vanishes(child):
            if key in written and not ((child.made or not empty(child)) and
                                       agrees(written[key], child)):
                return False
        elif key not in written or not agrees(written[key], child):
            return False
    return all(key in node.entries for key in written)


def owned(node):
    """Every old line that `node` stands on, with those of everything in it."""
    if isinstance(node, TableArray):
        return set().union(*(owned(m) for m in node.members))
    lines = set(node.lines)
    if isinstance(node, Table):
        for child in node.entries.values():
            lines |= owned(child)
    elif isinstance(node, Array):
        for item in node.items:
            lines |= owned(item)
    return lines


# Cutting the old document into statements.

LINE = re.compile(rb"[^\n]*\n|[^\n]+")
BARE_KEY = re.compile(r"[A-Za-z0-9_-]+")
SCALAR = re.compile(r"[^,\]}\n#]*")
COMMENT_FOLLOWS = re.compile(r"[ \t]*#|[ \t\r\n]*,[ \t]*#")


def split_lines(data_bytes):
    """The lines of a text, each with its line break."""
    return LINE.findall(data_bytes)


def string_end(text, at):
    """Where the quoted string that starts at `at` ends, just after its closing quotes."""
    quote = text[at]
    multi = text.startswith(quote * 3, at)
    i = at + (3 if multi else 1)
    while i < len(text):
        c = text[i]
        if c == "\\" and quote == '"':
            i += 2
            continue
        if c == quote:
            if not multi:
                return i + 1
            if text.startswith(quote * 3, i):
                # Up to two quotes right before the closing three belong to the string.
                end = i + 3
                while end < len(text) and text[end] == quote and end < i + 5:
                    end += 1
                return end
        i += 1
    raise MapError("a string does not end")


def skip_trivia(text, i):
    while i < len(text):
        if text[i] in " \t\r\n":
            i += 1
        elif text[i] == "#":
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
        else:
            break
    return i


def key_end(text, i):
    """Where the dotted key that starts at or after `i` ends."""
    while True:
        while text[i] in " \t":
            i += 1
        if text[i] in "\"'":
            i = string_end(text, i)
        else:
            m = BARE_KEY.match(text, i)
            if not m:
                raise MapError("no key at %d" % i)
            i = m.end()
        j = i
        while j < len(text) and text[j] in " \t":
            j += 1
        if j < len(text) and text[j] == ".":
            i = j + 1
            continue
        return i


def decode_key(key_text):
    """The decoded keys of a dotted key."""
    table = tomllib.loads(key_text.strip() + " = 0")
    keys = []
    while isinstance(table, dict):
        ((key, table),) = table.items()
        keys.append(key)
    return keys


def scan_value(text, i):
    """The shape of the value at `i` (None for a scalar, ("array", shapes, layouts) or
    ("table", [(keys, shape)])), and where it ends."""
    c = text[i]
    if c == "[":
        shapes, layouts = [], []
        i += 1
        while True:
            j = skip_trivia(text, i)
            if text[j] == "]":
                return ("array", shapes, layouts), j + 1
            begins_line = text[text.rfind("\n", 0, j) + 1:j].strip(" \t") == ""
            lead_comment = "#" in text[i:j]
            shape, i = scan_value(text, j)
            shapes.append(shape)
            k = skip_trivia(text, i)
            follows = COMMENT_FOLLOWS.match(text, i) is not None
            if text[k] == ",":
                i = k + 1
                k = skip_trivia(text, i)
            layouts.append(Layout(begins_line, lead_comment, "\n" in text[i:k], follows))
    if c == "{":
        entries = []
        i += 1
        while True:
            i = skip_trivia(text, i)
            if text[i] == "}":
                return ("table", entries), i + 1
            end = key_end(text, i)
            keys = decode_key(text[i:end])
            i = skip_trivia(text, end)
            if text[i] != "=":
                raise MapError("no = in an inline table")
            shape, i = scan_value(text, skip_trivia(text, i + 1))
            entries.append((keys, shape))
            i = skip_trivia(text, i)
            if text[i] == ",":
                i += 1
    if c in "\"'":
        return None, string_end(text, i)
    return None, SCALAR.match(text, i).end()


def gathered(key_paths):
    """The order in which the tool writes entries of one table with these key paths: those
    that dotted keys put in one table come together, at the place of the first of them."""
    groups = {}
    for i, keys in enumerate(key_paths):
        groups.setdefault(keys[0], []).append(i)
    order = []
    for members in groups.values():
        if len(key_paths[members[0]]) == 1:
            order += members
        else:
            inner = gathered([key_paths[i][1:] for i in members])
            order += [members[i] for i in inner]
    return order


def regathered(shape):
    """True when the tool gathers the dotted keys of an inline table somewhere in `shape`."""
    if shape is None:
        return False
    kind, parts = shape[:2]
    if kind == "array":
        return any(map(regathered, parts))
    paths = [keys for keys, _ in parts]
    return gathered(paths) != list(range(len(paths))) or any(regathered(p) for _, p in parts)


def breaks_in_strings(text):
    """The offsets of the line breaks of a statement's text that stand inside strings."""
    inside = set()
    i = 0
    while i < len(text):
        c = text[i]
        if c in "\"'":
            end = string_end(text, i)
            inside.update(j for j in range(i, end) if text[j] == "\n")
            i = end
        elif c == "#":
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
        else:
            i += 1
    return inside


class Document:
    """The old document as a tree, and what its lines become in the tool's text.

    The tool writes every text with a few normalisations: it drops a byte order mark, writes
    CR LF line breaks as LF except inside multi-line strings, and gathers the entries that
    dotted keys put in one table at the place of the first of them (each with the blank and
    comment lines above it). `order` holds the old lines in the order the tool writes them,
    `written` each line as the tool writes it, and `unsteady` the lines of statements whose
    inline tables the tool gathers: their text may change."""

    def __init__(self, data_bytes):
        self.lines = split_lines(data_bytes)
        self.written = list(self.lines)
        # In the TOML key language a file whose lines mostly end in CR LF keeps them: every
        # text as it is, each key/value and header line ended by CR LF.
        crlf = sum(1 for line in self.lines if line.endswith(b"\r\n"))
        self.keeps_crlf = crlf > sum(1 for line in self.lines if line.endswith(b"\n")) - crlf
        self.written_toml = list(self.lines)
        self.headers = []  # the lines of the headers
        self.trivia = set()
        self.unsteady = set()
        self.order = []
        self.root = Table()
        section = self.root
        units, pending = [], []  # the section's (keys, lines) so far; blank and comment lines
        for first, last, text, parsed in self.statements():
            if not parsed:
                self.trivia.add(first)
                pending.append(first)
                if section is not self.root:
                    section.lines.add(first)
            elif text.lstrip(" \t").startswith("["):
                self.end_with_crlf(last)
                self.headers.append(first)
                self.order += self.section_order(units) + pending + [first]
                units, pending = [], []
                section = self.header(parsed, first)
            else:
                self.end_with_crlf(last)
                lines = range(first, last + 1)
                keys, shape = self.key_value(section, text, parsed, lines)
                units.append((keys, pending + list(lines)))
                pending = []
                if regathered(shape):
                    self.unsteady.update(lines)
        self.order += self.section_order(units) + pending
        if self.lines and self.lines[0].startswith(BOM.encode("utf-8")):
            self.written[0] = self.written[0][len(BOM.encode("utf-8")):]
            self.written_toml[0] = self.written_toml[0][len(BOM.encode("utf-8")):]
        if not self.keeps_crlf:
            self.written_toml = self.written

    def end_with_crlf(self, line):
        """Ends the last line of a key/value or header statement as the TOML key language
        writes it in a file that keeps CR LF."""
        text = self.written_toml[line]
        if text.endswith(b"\n") and not text.endswith(b"\r\n"):
            self.written_toml[line] = text[:-1] + b"\r\n"

    @staticmethod
    def section_order(units):
        return [line for i in gathered([keys for keys, _ in units]) for line in units[i][1]]

    def statements(self):
        """(first line, last line, text, tomllib's data) of each statement: the lines from
        the end of the last one up to the first line at which they parse alone."""
        group, start = "", 0
        for i, line in enumerate(self.lines):
            text = line.decode("utf-8")
            group += text[1:] if i == 0 and text.startswith(BOM) else text
            try:
                parsed = tomllib.loads(group)
            except tomllib.TOMLDecodeError:
                continue
            self.unbreak(start, group)
            yield start, i, group, parsed
            group, start = "", i + 1
        if group:
            raise MapError("the last statement does not end")

    def unbreak(self, start, text):
        """Writes the CR LF line breaks of the statement at line `start` as the tool does."""
        inside = breaks_in_strings(text)
        at = -1
        for i in range(start, start + text.count("\n")):
            at = text.index("\n", at + 1)
            if self.lines[i].endswith(b"\r\n") and at not in inside:
                self.written[i] = self.lines[i][:-2] + b"\n"

    def header(self, parsed, line):
        keys, table_array = [], False
        node = parsed
        while isinstance(node, dict) and node:
            ((key, node),) = node.items()
            keys.append(key)
            if isinstance(node, list):
                table_array = True
                break
        table = self.root
        for key in keys[:-1]:
            child = table.entries.get(key)
            if child is None:
                child = table.entries[key] = Table(implicit=True)
            table = child.members[-1] if isinstance(child, TableArray) else child
        if table_array:
            member = Table(lines={line}, header=line)
            table.entries.setdefault(keys[-1], TableArray()).members.append(member)
            return member
        made = table.entries.get(keys[-1])
        if made is None:
            made = table.entries[keys[-1]] = Table()
        made.implicit = False
        made.header = line
        made.lines.add(line)
        return made

    def key_value(self, section, text, parsed, lines):
        end = key_end(text, 0)
        keys = decode_key(text[:end])
        at = skip_trivia(text, end)
        if text[at] != "=":
            raise MapError("no = after a key")
        shape, _ = scan_value(text, skip_trivia(text, at + 1))
        value = parsed
        for key in keys:
            value = value[key]
        table = section
        for key in keys[:-1]:
            child = table.entries.get(key)
            if child is None:
                child = table.entries[key] = Table(implicit=True)
            table = child
        node = build(value, lines)
        mark(node, shape)
        table.entries[keys[-1]] = node
        return keys, shape


# Values and literals.

def same_value(a, b):
    """TOML's equality, as selectors compare: types kept, 16 equals 0x10, nan equals nan,
    -0.0 equals 0.0; tables whatever the order of their keys."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same_value(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(map(same_value, a, b))
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    if isinstance(a, (datetime.datetime, datetime.time)):
        return a == b and a.utcoffset() == b.utcoffset()
    return a == b


def parse_literal(literal):
    """The value of a literal, and its shape; EditFails when it is not a TOML value."""
    try:
        value = tomllib.loads("value = " + literal + "\n")
    except tomllib.TOMLDecodeError:
        raise EditFails("invalid literal")
    if list(value) != ["value"]:
        raise MapError("a literal that holds more than a value: %r" % literal)
    shape, _ = scan_value(literal, skip_trivia(literal, 0))
    return value["value"], shape


DECIMAL_FLOAT = re.compile(r"[0-9][0-9_]*(?:\.[0-9_]+)?[eE][+-]?[0-9_]+")


def fits(value, literal):
    """True when the tool reads the literal's value as tomllib does: integers of 64 bits, and
    no decimal float that rounds to infinity."""
    def integers_fit(v):
        if isinstance(v, dict):
            return all(map(integers_fit, v.values()))
        if isinstance(v, list):
            return all(map(integers_fit, v))
        return isinstance(v, bool) or not isinstance(v, int) or INT64_MIN <= v <= INT64_MAX

    def infinite(number):
        try:
            return math.isinf(float(number.replace("_", "")))
        except ValueError:
            return False  # a part of a hexadecimal integer, say

    return integers_fit(value) and not any(
        infinite(m.group()) for m in DECIMAL_FLOAT.finditer(literal))


def new_value(value, shape, lines):
    node = build(value, lines)
    mark(node, shape)
    return node


def member_of(value, shape):
    """A new member of an array of tables, holding the entries of the inline table `value`."""
    member = new_value(value, shape, ())
    member.inline = False
    return member


def insert_position(at, count):
    """Where inserting at `at` puts the new element among `count`, or None past either end."""
    i = at + count + 1 if at < 0 else at
    return i if 0 <= i <= count else None


# The model of the edits.

class Model:
    """The document tree as the edits change it, and the old lines they may touch."""

    def __init__(self, document, language):
        self.root = copy.deepcopy(document.root)
        self.language = language
        self.trivia = document.trivia
        self.headers = document.headers
        self.touched = set()
        self.faults = set()  # the ENGINE_FAULTS that the edits meet

    def notice(self, fault):
        if fault in ENGINE_FAULTS:
            self.faults.add(fault)

    def above(self, lines):
        """The blank and comment lines right above any of `lines`."""
        out = set()
        for line in lines:
            i = line - 1
            while i in self.trivia and i not in out:
                out.add(i)
                i -= 1
        return out

    def touch_all(self, node):
        lines = owned(node)
        self.touched |= lines | self.above(lines)

    def put(self, table, key, value, shape):
        """Sets `key` of `table` to `value`."""
        old = table.entries.get(key)
        lines = table.lines if table.inline else ()
        if table.inline:
            self.touched |= table.lines
        elif old is not None:
            # The entry stays where it stood, with the lines above it.
            lines = owned(old)
            self.touched |= lines
            if isinstance(old, (Table, TableArray)):
                self.touched |= self.above(lines)
        if old is None and not table.inline and self.language == "toml" and (
                table is self.root or table.header is not None):
            # A new key that begins a group of its own may take one of the blank lines in
            # front of the header after its table's.
            self.touch_next_header(-1 if table.header is None else table.header, set())
        table.entries[key] = new_value(value, shape, lines)

    def touch_next_header(self, line, skip):
        """The blank and comment lines above the first header after old line `line` that is
        not among `skip`."""
        after = [h for h in self.headers if h > line and h not in skip]
        if after:
            self.touched |= self.above({min(after)})

    def drop(self, table, key):
        old = table.entries.pop(key)
        if table.inline:
            self.touched |= table.lines
        else:
            self.touch_all(old)
            if (self.language == "toml" and isinstance(old, Table) and old.header is not None):
                # A removed section takes the comment lines that end it.
                self.touch_next_header(old.header, owned(old))
            self.unhead(table)

    def unhead(self, table):
        """A table left without values, holding only tables with headers, needs no header."""
        if self.language == "toml" and table.header is not None and not any(
                isinstance(v, (Value, Array)) or (isinstance(v, Table) and v.inline)
                for v in table.entries.values()):
            self.touched |= {table.header} | self.above({table.header})
            # The header after it takes the blank lines in front of the one that goes.
            after = [h for h in self.headers if h > table.header]
            if after:
                self.touched |= self.above({min(after)})

    # The default language.

    def plain(self, pieces, literal):
        if not pieces:
            raise EditFails("empty config path")
        if literal == "-":
            table = self.root
            for key in pieces[:-1]:
                table = table.entries.get(key)
                if not isinstance(table, Table) or table.inline:
                    return
            if pieces[-1] in table.entries:
                self.drop(table, pieces[-1])
            return
        value, shape = parse_literal(literal)
        table = self.root
        for key in pieces[:-1]:
            child = table.entries.get(key)
            if child is None:
                child = table.entries[key] = Table(made=True)
            elif not isinstance(child, Table) or child.inline:
                raise EditFails("not a table")
            table = child
        self.put(table, pieces[-1], value, shape)

    # The TOML language. A place is ("root",), ("entry", table, key), ("element", array, i)
    # or ("member", table array, i).

    def node(self, place):
        if place[0] == "root":
            return self.root
        if place[0] == "entry":
            return place[1].entries[place[2]]
        if place[0] == "element":
            return place[1].items[place[2]]
        return place[1].members[place[2]]

    def table_at(self, place):
        """The table at `place`, or None: no edit makes a table of anything else."""
        node = self.node(place)
        return node if isinstance(node, Table) else None

    def walk(self, segments, make):
        """The places that `segments` name. With `make`, missing tables are made and anything
        else that names nothing fails; without it, such a way just ends."""
        places = [("root",)]
        for segment in segments:
            places = [p for place in places for p in self.step(place, segment, make)]
        return places

    def step(self, place, segment, make):
        def fault(why):
            if make:
                raise EditFails(why)
            return []

        kind = segment[0]
        if kind == "key":
            key = segment[1]
            node = self.table_at(place)
            if node is None:
                return fault("not a table")
            if key not in node.entries:
                if not make:
                    return []
                if node.inline:
                    self.touched |= node.lines
                node.entries[key] = Table(node.inline, node.lines if node.inline else (),
                                          made=True)
            return [("entry", node, key)]
        node = self.node(place)
        if kind == "index":
            at = segment[1]
            if isinstance(node, TableArray):
                items, what = node.members, "member"
            elif isinstance(node, Array):
                items, what = node.items, "element"
            else:
                return fault("not an array")
            i = at + len(items) if at < 0 else at
            if not 0 <= i < len(items):
                return fault("index past the end")
            return [(what, node, i)]
        wanted = segment[-1]
        if kind == "match":
            keys = segment[1]
            if isinstance(node, TableArray):
                found = [("member", node, i) for i, m in enumerate(node.members)
                         if self.holds(m, keys, wanted)]
            elif isinstance(node, Array):
                found = [("element", node, i) for i, e in enumerate(node.items)
                         if isinstance(e, Table) and self.holds(e, keys, wanted)]
            else:
                return fault("not an array")
        else:
            if not isinstance(node, Array):
                return fault("not an array")
            found = [("element", node, i) for i, e in enumerate(node.items)
                     if same_value(data(e), wanted)]
        return found or fault("nothing matches")

    @staticmethod
    def holds(table, keys, wanted):
        """True when `table` holds at `keys` (through tables only) a value equal to `wanted`."""
        for key in keys[:-1]:
            table = table.entries.get(key)
            if not isinstance(table, Table):
                return False
        node = table.entries.get(keys[-1])
        return node is not None and same_value(data(node), wanted)

    def set(self, segments, literal):
        value, shape = parse_literal(literal)
        places = self.walk(segments[:-1], True)
        last = segments[-1]
        if last[0] == "key":
            for place in places:
                table = self.table_at(place)
                if table is None:
                    raise EditFails("not a table")
                self.put(table, last[1], value, shape)
            return
        for kind, holder, i in [t for place in places for t in self.step(place, last, True)]:
            if kind == "element":
                self.touched |= holder.lines
                holder.replace(i, new_value(value, shape, holder.lines))
                continue
            if not isinstance(value, dict):
                raise EditFails("a member is set from an inline table")
            member = holder.members[i]
            self.touched |= owned(member) - {member.header}
            member.entries = member_of(value, shape).entries

    def remove(self, segments):
        places = self.walk(segments[:-1], False)
        last = segments[-1]
        if last[0] == "key":
            for place in places:
                table = self.node(place)
                if isinstance(table, Table) and last[1] in table.entries:
                    self.drop(table, last[1])
            return
        targets = [(place, t) for place in places for t in self.step(place, last, False)]
        # Later elements first, so that the positions of the earlier ones stay.
        for place, (kind, holder, i) in sorted(targets, key=lambda t: -t[1][2]):
            if kind == "element":
                items = holder.items
                layout = holder.layout(items[i])
                if layout and layout.lead_comment and not layout.tail_break and (
                        i > 0 or len(items) == 1):
                    self.notice("removal of an element after a comment")
                self.touched |= holder.lines
                del items[i]
                continue
            self.touch_all(holder.members[i])
            del holder.members[i]
            # An array of tables without members has no text: its key goes.
            if not holder.members and place[1].entries.get(place[2]) is holder:
                del place[1].entries[place[2]]
                self.unhead(place[1])

    def insert(self, segments, at, literal):
        """KEY+=LITERAL (`at` -1) and KEY[N]+=LITERAL."""
        value, shape = parse_literal(literal)
        places = self.walk(segments[:-1], True)
        last = segments[-1]
        if last[0] != "key":
            targets = [t for place in places for t in self.step(place, last, True)]
        else:
            targets = []
            for place in places:
                table = self.table_at(place)
                if table is None:
                    raise EditFails("not a table")
                if last[1] in table.entries:
                    targets.append(("entry", table, last[1]))
                    continue
                # A missing key counts as an empty array.
                if insert_position(at, 0) is None:
                    self.notice("insert past the end of a missing key")
                    raise EditFails("index past the end")
                if isinstance(value, dict) and not table.inline:
                    made = TableArray()
                    made.members.append(member_of(value, shape))
                else:
                    if table.inline:
                        self.touched |= table.lines
                    lines = table.lines if table.inline else ()
                    made = Array([new_value(value, shape, lines)], lines)
                table.entries[last[1]] = made
        for target in targets:
            node = self.node(target)
            if isinstance(node, TableArray):
                i = insert_position(at, len(node.members))
                if i is None:
                    raise EditFails("index past the end")
                if not isinstance(value, dict):
                    raise EditFails("a member is set from an inline table")
                node.members.insert(i, member_of(value, shape))
            elif isinstance(node, Array):
                i = insert_position(at, len(node.items))
                if i is None:
                    raise EditFails("index past the end")
                layout = node.layout(node.items[-1]) if node.items else None
                if i == len(node.items) and layout and layout.comment_follows and \
                        not layout.begins_line:
                    self.notice("append after a commented last element")
                self.touched |= node.lines
                node.items.insert(i, new_value(value, shape, node.lines))
            else:
                raise EditFails("not an array")


# Making edits.

INVALID_LITERALS = [
    "bogus", '"open', "[1,", "1__0", "{ a = 1, }", "01", "1979-13-01", "", "[1 2]",
    "{ a = 1, a = 2 }", "'x' 'y'", "+nan_", "0x", "{ a.b = 1, a = 2 }",
]
INVALID_PATHS = ["a..b", "a.", "[0]", "a[", "a[x]", "'a", "a b", "a[0", "a[= ]", "a[k 1]"]
PLAIN_UNSAFE = re.compile(r"[.=\0]")


def plain_reachable(key):
    return key != "" and not PLAIN_UNSAFE.search(key)


class EditMaker:
    """Random edits for one run, each chosen on the model as the edits before it left it."""

    def __init__(self, rng, model, language, kinds):
        self.rng = rng
        self.model = model
        self.language = language
        self.gen = DocumentGenerator(rng)
        self.kinds = kinds  # a Counter of the edits made, by kind
        self.removed = None  # the key path of a plain value that the last edit removes

    def fresh_key(self, table):
        taken = table.entries if isinstance(table, Table) else {}
        while True:
            pool = QUOTED_KEY_WORDS if self.rng.random() < 0.2 else KEY_WORDS
            key = self.rng.choice(pool)
            if key in taken or self.rng.random() < 0.3:
                key += "_" + str(self.rng.randint(0, 99))
            if key not in taken and (self.language == "toml" or plain_reachable(key)):
                return key

    def literal(self, table=False):
        """A literal that tomllib and the tool both read, sometimes with a comment."""
        while True:
            if table or self.rng.random() < 0.1:
                text = self.gen.inline_table(1)
            else:
                text = self.gen.value(0, self.rng.random() < 0.7)
            try:
                value = tomllib.loads("value = " + text + "\n")["value"]
            except tomllib.TOMLDecodeError:
                continue
            if fits(value, text):
                break
        if self.rng.random() < 0.08:
            text += self.gen.blanks() + " # " + self.rng.choice(["note", "é", "x = 1", "]"])
        if self.rng.random() < 0.1:
            text = self.gen.blanks() + " " + text
        return text

    def spell_value(self, value):
        """A literal for `value` (not a date-time), in one of its spellings."""
        r = self.rng.random()
        if isinstance(value, bool):
            return "true" if value else "false"
        if isinstance(value, int):
            if value >= 0 and r < 0.3:
                prefix, form = self.rng.choice([("0x", "x"), ("0o", "o"), ("0b", "b")])
                return prefix + format(value, form)
            return str(value)
        if isinstance(value, float):
            if math.isnan(value):
                return self.rng.choice(["nan", "+nan", "-nan"])
            if math.isinf(value):
                return "inf" if value > 0 else "-inf"
            return repr(value)
        if isinstance(value, str):
            if r < 0.4 and "'" not in value and all(c == "\t" or c >= " " for c in value) \
                    and "\x7f" not in value:
                return "'" + value + "'"
            return '"' + self.gen.basic_content(value) + '"'
        if isinstance(value, list):
            return "[" + ", ".join(self.spell_value(v) for v in value) + "]"
        return "{" + ", ".join(self.gen.spell_key(k) + " = " + self.spell_value(v)
                               for k, v in value.items()) + "}"

    def selector_value(self, node):
        """The data of `node` if a selector may name it: no date-times in it."""
        value = data(node)

        def plain(v):
            if isinstance(v, dict):
                return all(map(plain, v.values()))
            if isinstance(v, list):
                return all(map(plain, v))
            return not isinstance(v, (datetime.date, datetime.time))

        return value if plain(value) else None

    # The default language.

    def plain_edit(self):
        rng = self.rng
        if rng.random() < 0.02:
            return rng.choice(["", "."]) + "=1"
        pieces = []
        node = self.model.root
        while True:
            keys = [k for k in node.entries if plain_reachable(k)]
            if not keys or rng.random() < 0.2:
                pieces.append(self.fresh_key(node))
                break
            key = rng.choice(keys)
            pieces.append(key)
            child = node.entries[key]
            if isinstance(child, Table) and not child.inline and rng.random() < 0.6:
                node = child
                continue
            if rng.random() < 0.1:
                pieces.append(self.fresh_key(child))  # through what is not a table
            break
        path = ".".join(pieces)
        if rng.random() < 0.03:
            path = path.replace(".", "..") + "."
        r = rng.random()
        if r < 0.3:
            literal = "-"
        elif r < 0.33:
            literal = rng.choice(INVALID_LITERALS)
        else:
            literal = self.literal()
        self.kinds["default language, " + ("removal" if literal == "-" else "set")] += 1
        return path + "=" + literal

    # The TOML language.

    def spell_path(self, segments):
        out = ""
        for segment in segments:
            kind = segment[0]
            if kind == "key":
                if out:
                    out += self.gen.maybe_blanks() + "." + self.gen.maybe_blanks()
                out += self.gen.spell_key(segment[1])
            elif kind == "index":
                out += ("[" + self.gen.maybe_blanks() + str(segment[1]) +
                        self.gen.maybe_blanks() + "]")
            elif kind == "match":
                key = self.gen.spell_dotted(segment[1])
                if re.match(r"-?[0-9]", key):
                    self.model.notice("selector key that starts with a digit")
                out += ("[" + self.gen.maybe_blanks() + key +
                        self.gen.maybe_blanks() + "=" + self.gen.maybe_blanks() + segment[2] +
                        self.gen.maybe_blanks() + "]")
            else:
                out += ("[" + self.gen.maybe_blanks() + "=" + self.gen.maybe_blanks() +
                        segment[1] + self.gen.maybe_blanks() + "]")
        return out

    def index(self, count):
        """An index among `count`, from either end; now and then one past them."""
        rng = self.rng
        if rng.random() < 0.05:
            return rng.choice([count, -count - 1, count + 3])
        i = rng.randrange(count)
        return i - count if rng.random() < 0.3 else i

    def select(self, node):
        """A segment that names some element or member of `node`, and the first it names."""
        rng = self.rng
        items = node.members if isinstance(node, TableArray) else node.items
        r = rng.random()
        if r < 0.5:
            at = self.index(len(items))
            i = at + len(items) if at < 0 else at
            return ("index", at), items[i] if 0 <= i < len(items) else None
        if r < 0.8:
            tables = [t for t in items if isinstance(t, Table) and t.entries]
            if tables:
                table = rng.choice(tables)
                key = rng.choice(list(table.entries))
                value = self.selector_value(table.entries[key])
                if value is not None:
                    first = next(t for t in items if isinstance(t, Table)
                                 and Model.holds(t, [key], value))
                    return ("match", [key], self.spell_value(value), value), first
        if isinstance(node, Array):
            item = rng.choice(items)
            value = self.selector_value(item)
            if value is not None:
                first = next(e for e in items if same_value(data(e), value))
                return ("equal", self.spell_value(value), value), first
        return ("index", 0), items[0]

    def toml_target(self):
        """A path into the model's tree, and the node it names (None for a missing one)."""
        rng = self.rng
        segments = []
        node = self.model.root
        while True:
            if isinstance(node, Table):
                if not node.entries or rng.random() < 0.15:
                    segments.append(("key", self.fresh_key(node)))
                    return segments, None
                # Containers more often than values, arrays most often.
                keys = [k for k, v in node.entries.items()
                        for _ in range(1 if isinstance(v, Value) else 2 if isinstance(
                            v, Table) else 4)]
                key = rng.choice(keys)
                segments.append(("key", key))
                node = node.entries[key]
            elif isinstance(node, (Array, TableArray)) and (node.items if isinstance(
                    node, Array) else node.members):
                segment, node = self.select(node)
                segments.append(segment)
                if node is None:
                    return segments, None
            else:
                return segments, node
            if rng.random() < 0.3:
                return segments, node

    def toml_edit(self):
        """A patch argument in the TOML language."""
        rng = self.rng
        removed, self.removed = self.removed, None
        if removed is not None and rng.random() < 0.5:
            # A table where the value stood, as a person turns edition = "2021" into
            # edition.workspace = true.
            segments = removed + [("key", self.fresh_key(None))]
            literal = self.literal()
            self.count(segments, "set below a value removed before")
            return self.spell_path(segments) + "=" + literal, (segments, "=", literal)
        if rng.random() < 0.02:
            return rng.choice(INVALID_PATHS + [""]) + "=1", None
        segments, node = self.toml_target()
        r = rng.random()
        op, literal = "=", None
        if isinstance(node, (Array, TableArray)):
            count = len(node.items if isinstance(node, Array) else node.members)
            if r < 0.35:
                op = "+="
                if segments[-1][0] == "index":
                    # Not an insert into the array that holds this one: an append to it.
                    segments.append(("index", -1))
            elif r < 0.55:
                op = "+="
                segments.append(("index", self.index(count + 1) if count else 0))
            elif r < 0.7:
                literal = "-"
            elif r < 0.74:
                segments.append(("key", self.fresh_key(None)))
            elif r < 0.77 and isinstance(node, TableArray):
                segments.append(("equal", "1", 1))
            tables = isinstance(node, TableArray) or (
                isinstance(node, Array) and node.items and isinstance(node.items[0], Table))
            if op == "+=" and tables and rng.random() < 0.8:
                literal = self.literal(table=True)
        elif node is None:
            if r < 0.2:
                op = "+="
                if rng.random() < 0.3:
                    segments.append(("index", rng.choice([0, -1, 0, -1, 1, -2])))
                if rng.random() < 0.4:
                    literal = self.literal(table=True)
            elif r < 0.3:
                literal = "-"
        elif isinstance(node, Table):
            if r < 0.3:
                literal = "-"
            elif r < 0.35:
                op = "+="
            elif r < 0.4:
                segments.append(("index", 0))
            elif segments[-1][0] != "key" and rng.random() < 0.7:
                literal = self.literal(table=True)
        else:
            if r < 0.3:
                literal = "-"
                if all(segment[0] == "key" for segment in segments):
                    self.removed = segments
            elif r < 0.34:
                op = "+="
            elif r < 0.38:
                segments.append(("key", self.fresh_key(None)))
        if literal is None:
            literal = rng.choice(INVALID_LITERALS) if rng.random() < 0.03 else self.literal()
        if op == "+=" and literal == "-":
            op = "="
        self.count(segments, "removal" if op == "=" and literal == "-" else
                   "set" if op == "=" else
                   "insert" if segments[-1][0] == "index" and len(segments) > 1 else "append")
        return self.spell_path(segments) + self.gen.maybe_blanks() + op + literal, \
            (segments, op, literal)

    def count(self, segments, action):
        self.kinds[action] += 1
        if action == "insert":
            segments = segments[:-1]
        if any(segment[0] != "key" for segment in segments):
            self.kinds[action + " through a selector"] += 1
        for segment in segments:
            if segment[0] != "key":
                self.kinds["selector " + {"index": "[N]", "match": "[KEY = LITERAL]",
                                          "equal": "[= LITERAL]"}[segment[0]]] += 1

    def edits(self):
        """The patch arguments of one run, and whether the model lets them all apply."""
        arguments = []
        for _ in range(self.rng.choice([1, 1, 2, 2, 3, 4, 6])):
            try:
                if self.language == "plain":
                    argument = self.plain_edit()
                    arguments.append(argument)
                    key, literal = argument.split("=", 1)
                    self.model.plain([p for p in key.split(".") if p], literal)
                else:
                    argument, parsed = self.toml_edit()
                    arguments.append(argument)
                    self.apply_toml(argument, parsed)
            except EditFails as failure:
                self.kinds["failing: " + str(failure)] += 1
                return arguments, False
        return arguments, True

    def apply_toml(self, argument, parsed):
        if parsed is None:
            raise EditFails("invalid key path")
        segments, op, literal = parsed
        if not segments:
            raise EditFails("empty config path")
        if op == "+=":
            if segments[-1][0] == "index" and len(segments) > 1:
                self.model.insert(segments[:-1], segments[-1][1], literal)
            else:
                self.model.insert(segments, -1, literal)
        elif literal == "-":
            self.model.remove(segments)
        else:
            self.model.set(segments, literal)


# Checking the tool's runs.

def kept_in_order(document, new_lines, touched, language):
    """The first old line outside `touched` that the new lines do not keep, as the tool writes
    it in `language` and in the order it writes the lines, or None when they keep them all."""
    j = 0
    last = len(document.lines) - 1
    written = document.written_toml if language == "toml" else document.written
    for i in document.order:
        line = written[i]
        if i in touched or i in document.unsteady or not line:
            continue
        forms = {line}
        if i == last and not line.endswith(b"\n"):
            forms |= {line + b"\n", line + b"\r\n"}
        while j < len(new_lines) and new_lines[j] not in forms:
            j += 1
        if j == len(new_lines):
            return i
        j += 1
    return None


def first_difference(a, b, path=""):
    """Where the data `a` and `b` first differ, as a line of text."""
    if isinstance(a, dict) and isinstance(b, dict):
        for key in list(a) + [k for k in b if k not in a]:
            if key not in a or key not in b:
                return "%s.%r: %s" % (path, key, "missing in the tool's text" if key not in a
                                      else "not in the model's data")
            if not differential.same(a[key], b[key]):
                return first_difference(a[key], b[key], "%s.%r" % (path, key))
    if isinstance(a, list) and isinstance(b, list) and len(a) == len(b):
        for i, (x, y) in enumerate(zip(a, b)):
            if not differential.same(x, y):
                return first_difference(x, y, "%s[%d]" % (path, i))
    return "%s: the tool's text holds %r, the model %r" % (path or "the root", a, b)


def read_text(data_bytes):
    text = data_bytes.decode("utf-8")
    return tomllib.loads(text[1:] if text.startswith(BOM) else text)


class Package:
    """The npm package of the engine, in one node process for the whole run."""

    def __init__(self, folder):
        self.process = subprocess.Popen(
            ["node", os.path.join(HERE, "package_runner.mjs"), os.path.abspath(folder)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def patch(self, data_bytes, language, arguments):
        """What the package gives for the arguments on the text: {"ok": text} or {"kind": kind,
        "error": message}."""
        request = json.dumps({"text": data_bytes.decode("utf-8"), "args": arguments,
                              "keys": language}).encode("utf-8")
        try:
            self.process.stdin.write(b"%d\n" % len(request) + request)
            self.process.stdin.flush()
            line = self.process.stdout.readline()
        except BrokenPipeError:
            line = b""
        if not line:
            sys.exit("package_runner.mjs ended with status %s" % self.process.wait())
        return json.loads(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def package_problem(done, after, answer):
    """How the package's answer differs from the tool's run, or None."""
    if done.returncode == 0:
        if "ok" not in answer:
            return "the tool applies the edits, the package fails: %r" % answer
        if answer["ok"].encode("utf-8") != after:
            return "the package writes %r, the tool %r" % (answer["ok"][:1000], after[:1000])
        return None
    message = done.stderr.decode("utf-8", "replace")
    if "ok" in answer:
        return "the tool fails with %r, the package applies the edits" % message[:500]
    if answer["error"] + "\n" != message or (done.returncode == 2) != (
            answer["kind"] == "bad_argument"):
        return "the tool ends with status %d and %r, the package fails with %s %r" % (
            done.returncode, message[:500], answer["kind"], answer["error"][:500])
    return None


class Refused(Exception):
    """The tool refuses the document; `answer` is its report, as differential.py takes it."""

    def __init__(self, answer):
        super().__init__()
        self.answer = answer


class Run:
    def __init__(self, seed, binary, folder, show, package=None):
        self.seed = seed
        self.binary = binary
        self.package = package
        self.file = os.path.join(folder, "doc.toml")
        self.show = show
        self.counts = collections.Counter()
        self.faults = collections.Counter()
        self.kinds = collections.Counter()

    def command(self, language, arguments):
        options = ["--keys", "toml"] if language == "toml" else []
        return [self.binary] + options + ["config", "patch", self.file] + arguments

    def mismatch(self, index, number, data_bytes, command, what):
        self.counts["mismatches"] += 1
        print("MISMATCH in document %d, run %d (python3 %s 1 %d %s --first %d --show): %s"
              % (index, number, SCRIPT, self.seed, self.binary, index, what))
        shown = [a if a != self.file else "doc.toml" for a in command]
        print("  command: " + shlex.join(shown))
        text = repr(data_bytes)
        print("  document: " + (text if len(text) < 3000 else text[:3000] + " ..."))

    def document(self, index):
        data_bytes = generate(self.seed, index)
        try:
            read_text(data_bytes)
        except (UnicodeDecodeError, tomllib.TOMLDecodeError):
            self.counts["documents that tomllib rejects"] += 1
            return
        repairs = []
        while True:
            try:
                self.check(index, data_bytes)
                break
            except Refused as refused:
                for difference in differential.DELIBERATE:
                    repaired = difference.repair(data_bytes, refused.answer, True)
                    if repaired is not None and repaired != data_bytes:
                        repairs.append(difference.name)
                        data_bytes = repaired
                        break
                else:
                    self.counts["mismatches"] += 1
                    print("MISMATCH in document %d (python3 %s %d %d > doc.toml): tomllib "
                          "reads it, the tool refuses it:\n%s"
                          % (index, differential.GENERATOR, self.seed, index,
                             refused.answer[1].decode("utf-8", "replace")))
                    return
        if repairs:
            self.counts["documents repaired first (see differential.py)"] += 1
        self.counts["documents"] += 1

    def check(self, index, data_bytes):
        try:
            document = Document(data_bytes)
            if not differential.same(data(document.root), read_text(data_bytes)):
                raise MapError("the tree does not hold the document's data")
        except (MapError, KeyError, IndexError, ValueError) as e:
            self.counts["mismatches"] += 1
            print("MISMATCH in document %d: this script cannot read it (%s)" % (index, e))
            return
        rng = random.Random("%d %d" % (self.seed, index))
        if self.show:
            print("document %d: %r" % (index, data_bytes))
        results = []
        for number, language in enumerate(RUNS):
            model = Model(document, language)
            arguments, applies = EditMaker(rng, model, language, self.kinds).edits()
            command = self.command(language, arguments)
            with open(self.file, "wb") as f:
                f.write(data_bytes)
            done = subprocess.run(command, capture_output=True)
            with open(self.file, "rb") as f:
                after = f.read()
            if done.returncode == 1 and done.stderr.startswith(REPORT_START):
                raise Refused(("error", done.stderr[:-1]))
            answer = self.package.patch(data_bytes, language, arguments) if self.package else None
            results.append((number, language, model, arguments, applies, command, done, after,
                            answer))
        for number, language, model, arguments, applies, command, done, after, answer in results:
            if self.package:
                self.counts["runs through the package"] += 1
                problem = package_problem(done, after, answer)
                if problem:
                    self.mismatch(index, number, data_bytes, command, problem)
            if self.show:
                print("run %d: %s\n  the model: %s\n  status %d, stderr %r\n  new text: %r"
                      % (number, shlex.join(command), "applies" if applies else "fails",
                         done.returncode, done.stderr, after))
            self.counts["runs, " + language] += 1
            self.counts["edits"] += len(arguments)
            if model.faults:
                for fault in model.faults:
                    self.faults[fault] += 1
                continue
            problem = self.problem(document, data_bytes, model, applies, done, after)
            if problem:
                self.mismatch(index, number, data_bytes, command, problem)
            elif not applies:
                self.counts["runs that failed, as they must"] += 1

    @staticmethod
    def problem(document, data_bytes, model, applies, done, after):
        """What is wrong with a run of the tool, or None."""
        if not applies:
            if done.returncode != 1 or done.stdout or not done.stderr:
                return "the edits must fail, but the tool ends with status %d, stderr %r" % (
                    done.returncode, done.stderr[:500])
            if after != data_bytes:
                return "the edits failed, but the file changed to %r" % after[:1000]
            return None
        if done.returncode != 0 or done.stdout or done.stderr:
            return "the edits must apply, but the tool ends with status %d, stderr %r" % (
                done.returncode, done.stderr[:500])
        try:
            written = read_text(after)
        except (UnicodeDecodeError, tomllib.TOMLDecodeError) as e:
            return "the new text does not parse (%s): %r" % (e, after[:1000])
        if not agrees(written, model.root):
            return "the data differ at %s; new text: %r" % (
                first_difference(written, data(model.root)), after[:1000])
        lost = kept_in_order(document, split_lines(after), model.touched, model.language)
        if lost is not None:
            return "old line %d, %r, which no edit names, is not kept; new text: %r" % (
                lost + 1, document.lines[lost], after[:1000])
        return None


def main():
    parser = argparse.ArgumentParser(description="Random edits checked against a model.")
    parser.add_argument("count", type=int, help="how many documents")
    parser.add_argument("seed", type=int, help="the seed of the run")
    parser.add_argument("binary", help="the corvel-core executable")
    parser.add_argument("--first", type=int, default=0, help="the index of the first document")
    parser.add_argument("--show", action="store_true", help="print each document and run")
    parser.add_argument("--package", help="the folder of the npm package to check as well")
    args = parser.parse_args()
    if sys.version_info < (3, 11) or tomllib is None:
        print(SKIPPED)
        return 0
    differential.PEER.loads = tomllib.loads
    differential.PEER.errors = (tomllib.TOMLDecodeError, ValueError)

    # The tool syncs each file it writes; in memory that costs nothing.
    memory = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(dir=memory) as folder:
        package = Package(args.package) if args.package else None
        run = Run(args.seed, os.path.abspath(args.binary), folder, args.show, package)
        for index in range(args.first, args.first + args.count):
            run.document(index)
        if package:
            package.close()

    print("documents made: %d, seed %d, from index %d" % (args.count, args.seed, args.first))
    for name in ("documents that tomllib rejects", "documents repaired first (see "
                 "differential.py)", "documents", "runs, plain", "runs, toml", "edits",
                 "runs that failed, as they must", "runs through the package"):
        print("%s: %d" % (name, run.counts[name]))
    print("edits by kind: " + ", ".join("%s %d" % (kind, n) for kind, n in sorted(
        run.kinds.items()) if not kind.startswith("failing")))
    print("edits that make their run fail: " + ", ".join("%s %d" % (kind[9:], n) for kind, n in
                                                          sorted(run.kinds.items())
                                                          if kind.startswith("failing")))
    print("runs not compared, for a known fault of the tool: %d" % sum(run.faults.values()))
    for fault, reason in ENGINE_FAULTS.items():
        print("  %s: %d (%s)" % (fault, run.faults[fault], reason))
    print("mismatches: %d" % run.counts["mismatches"])
    return 1 if run.counts["mismatches"] else 0


if __name__ == "__main__":
    sys.exit(main())
