#!/usr/bin/env python3
"""Random TOML documents, and mutations that most likely make them invalid.

Every document comes from its own random stream, seeded by the run's seed and the document's
index, so one document of a run can be made again alone:

    python3 gen_toml.py SEED INDEX [1.1] > doc.toml

The documents use every value form, key form, table form and layout that TOML 1.0 has, and
with "1.1" also what TOML 1.1 adds (inline tables over several lines with comments and a
trailing comma, the escapes "\\e" and "\\xHH", times without seconds); about two in five are
then mutated at the byte level (see MUTATIONS). The 1.0 documents of a seed stay the same whether or
not 1.1 exists: the 1.1 forms draw on the random stream only in 1.1 documents.
"""

import random
import re
import sys

INT64_MAX = 2**63 - 1

# Texts for keys: bare words, words that look like other values, and keys that need quotes.
KEY_WORDS = [
    "name", "port", "host", "a", "b", "c", "x", "key", "value", "server", "owner", "data",
    "title", "enabled", "v1", "1", "42", "0x1", "-", "_", "-_-", "a-b", "a_b", "true", "false",
    "inf", "nan", "1979-05-27", "1e5", "ABC", "Key",
]
QUOTED_KEY_WORDS = [
    "", " ", "a b", "a.b", "1.2", "é", "ключ", "日本", "😀", "#", "=", "[x]", "a\"b", "a'b",
    "tab\there", "new\nline", "\\", "nul\0", "\u0085", "\u3000", "\ufeff",
]

# Characters for string content and comments, beyond printable ASCII.
NON_ASCII = [
    "é", "ñ", "ß", "Ω", "д", "日本語", "😀", "\u00a0", "\u2028", "\u2029", "\u200b", "\u3000",
    "\ufeff", "\ufffd", "\uffff", "\U0010ffff", "\u0080", "\u0085", "\u009f", "e\u0301", "\u07ff",
    "\u0800", "\ud7ff", "\ue000", "\U00010000",
]
PRINTABLE = [chr(c) for c in range(0x20, 0x7F)]
SIMPLE_ESCAPES = ["\\b", "\\t", "\\n", "\\f", "\\r", '\\"', "\\\\"]
# Code points worth escaping: the edges of the ranges that UTF-8 and the escapes allow.
ESCAPED_CODE_POINTS = [
    0x0, 0x1, 0x1F, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF,
    0x10000, 0x1F600, 0x10FFFF, 0x22, 0x5C, 0x41,
]


def days_in_month(year, month):
    if month == 2:
        leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
        return 29 if leap else 28
    return 30 if month in (4, 6, 9, 11) else 31


class DocumentGenerator:
    """Writes one random document; keys are kept unique where TOML wants them unique."""

    def __init__(self, rng, toml_1_1=False):
        self.rng = rng
        self.toml_1_1 = toml_1_1
        r = rng.random()
        self.line_ending = "\n" if r < 0.6 else ("\r\n" if r < 0.9 else None)  # None: mixed
        self.out = []
        self.counter = 0

    # Layout.

    def newline(self):
        if self.line_ending is None:
            return self.rng.choice(["\n", "\r\n"])
        return self.line_ending

    def blanks(self, most=2):
        return "".join(self.rng.choice(" \t") for _ in range(self.rng.randint(0, most)))

    def maybe_blanks(self):
        return self.blanks() if self.rng.random() < 0.3 else ""

    def comment_text(self):
        pool = PRINTABLE + ["\t"] + NON_ASCII
        return "#" + "".join(self.rng.choice(pool) for _ in range(self.rng.randint(0, 12)))

    def line_end(self):
        """What follows a key/value line or header: blanks, perhaps a comment, the line break."""
        end = self.maybe_blanks()
        if self.rng.random() < 0.25:
            end += self.blanks() + self.comment_text()
        return end + self.newline()

    def filler_lines(self):
        """Blank lines and comment lines between statements."""
        text = ""
        while self.rng.random() < 0.3:
            if self.rng.random() < 0.5:
                text += self.maybe_blanks() + self.newline()
            else:
                text += self.blanks() + self.comment_text() + self.newline()
        return text

    # Keys.

    def fresh_key(self, taken):
        """A decoded key text that is not in `taken`."""
        pool = QUOTED_KEY_WORDS if self.rng.random() < 0.2 else KEY_WORDS
        key = self.rng.choice(pool)
        while key in taken:
            self.counter += 1
            key = self.rng.choice(KEY_WORDS) + "_" + str(self.counter)
        return key

    def spell_key(self, decoded):
        bare_ok = re.fullmatch(r"[A-Za-z0-9_-]+", decoded) is not None
        literal_ok = all(c == "\t" or (c >= " " and c not in "'\x7f") for c in decoded)
        r = self.rng.random()
        if bare_ok and r < 0.7:
            return decoded
        if literal_ok and r < 0.85:
            return "'" + decoded + "'"
        return '"' + self.basic_content(decoded) + '"'

    def spell_dotted(self, decoded_keys):
        parts = [self.spell_key(k) for k in decoded_keys]
        text = parts[0]
        for part in parts[1:]:
            text += self.maybe_blanks() + "." + self.maybe_blanks() + part
        return text

    # Strings.

    def escape(self, c):
        """An escape sequence for the character `c`."""
        short = {"\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r", '"': '\\"',
                 "\\": "\\\\"}
        if self.toml_1_1 and ord(c) <= 0xFF and self.rng.random() < 0.4:
            if c == "\x1b" and self.rng.random() < 0.5:
                return "\\e"
            digits = "%02x" % ord(c)
            return "\\x" + (digits.upper() if self.rng.random() < 0.5 else digits)
        r = self.rng.random()
        if c in short and r < 0.5:
            return short[c]
        if ord(c) <= 0xFFFF and r < 0.8:
            digits = "%04x" % ord(c)
            return "\\u" + (digits.upper() if self.rng.random() < 0.5 else digits)
        return "\\U%08X" % ord(c)

    def basic_content(self, decoded):
        """The inside of a basic string whose decoded value is `decoded`."""
        text = ""
        for c in decoded:
            must = c in '"\\' or (c < " " and c != "\t") or c == "\x7f"
            if must or self.rng.random() < 0.1:
                text += self.escape(c)
            else:
                text += c
        return text

    def random_text(self, most=10):
        """Decoded string content: ASCII, non-ASCII and a few control characters."""
        pool = PRINTABLE + NON_ASCII + ["\t", " ", "  "]
        text = "".join(self.rng.choice(pool) for _ in range(self.rng.randint(0, most)))
        if self.rng.random() < 0.1:
            text = self.rng.choice([" ", "\u3000", "\u00a0", "\t"]) + text + " "
        return text

    def basic_string(self):
        text = ""
        for _ in range(self.rng.randint(0, 8)):
            r = self.rng.random()
            if r < 0.5:
                text += self.basic_content(self.random_text(4))
            elif r < 0.7:
                text += self.rng.choice(SIMPLE_ESCAPES)
            else:
                text += self.escape(chr(self.rng.choice(ESCAPED_CODE_POINTS)))
        return '"' + text + '"'

    def literal_string(self):
        text = self.random_text().replace("'", "")
        return "'" + text + "'"

    def multiline_basic_string(self):
        text = ""
        for _ in range(self.rng.randint(0, 8)):
            r = self.rng.random()
            if r < 0.3:
                text += self.basic_content(self.random_text(5))
            elif r < 0.45:
                text += self.newline()
            elif r < 0.55:
                # One or two quotes, never three in a row.
                if not text.endswith('"'):
                    text += self.rng.choice(['"', '""'])
            elif r < 0.7:
                # A line-ending backslash takes the line break and the blanks after it away.
                text += "\\" + self.maybe_blanks() + self.newline()
                while self.rng.random() < 0.3:
                    text += self.blanks() + self.newline()
                text += self.blanks()
            elif r < 0.85:
                text += self.rng.choice(SIMPLE_ESCAPES)
            else:
                text += self.escape(chr(self.rng.choice(ESCAPED_CODE_POINTS)))
        start = self.newline() if self.rng.random() < 0.5 else ""
        closing = "" if text.endswith('"') else self.rng.choice(["", '"', '""'])
        return '"""' + start + text + closing + '"""'

    def multiline_literal_string(self):
        text = ""
        for _ in range(self.rng.randint(0, 6)):
            r = self.rng.random()
            if r < 0.5:
                text += self.random_text(6).replace("'", "")
            elif r < 0.75:
                text += self.newline()
            elif r < 0.9:
                if not text.endswith("'"):
                    text += self.rng.choice(["'", "''"])
            else:
                text += self.rng.choice(["\\", '"""', "\\n"])
        start = self.newline() if self.rng.random() < 0.5 else ""
        closing = "" if text.endswith("'") else self.rng.choice(["", "'", "''"])
        return "'''" + start + text + closing + "'''"

    # Numbers and date-times.

    def digits_with_underscores(self, digits):
        if len(digits) < 2 or self.rng.random() < 0.6:
            return digits
        text = digits[0]
        for d in digits[1:]:
            if self.rng.random() < 0.3:
                text += "_"
            text += d
        return text

    def integer(self):
        r = self.rng.random()
        sign = self.rng.choice(["", "", "+", "-"])
        if r < 0.05:
            # The edges of the 64-bit range, and just past them.
            n = self.rng.choice([INT64_MAX, INT64_MAX + 1, 2**64, -INT64_MAX - 1, -INT64_MAX - 2,
                                 10**20])
            text = self.digits_with_underscores(str(abs(n)))
            return "-" + text if n < 0 else self.rng.choice(["", "+"]) + text
        if r < 0.55:
            n = self.rng.choice([0, 1, 7, 42, 1000,
                                 self.rng.randint(0, 10**self.rng.randint(1, 18))])
            return sign + self.digits_with_underscores(str(n))
        base, prefix, fmt = self.rng.choice([(16, "0x", "x"), (8, "0o", "o"), (2, "0b", "b")])
        n = self.rng.choice([0, 1, 255, self.rng.randint(0, INT64_MAX)])
        if self.rng.random() < 0.1:
            n = self.rng.choice([INT64_MAX, INT64_MAX + 1, 2**64 - 1])
        digits = format(n, fmt)
        if self.rng.random() < 0.2:
            digits = "0" * self.rng.randint(1, 3) + digits
        if base == 16 and self.rng.random() < 0.5:
            digits = digits.upper()
        return prefix + self.digits_with_underscores(digits)

    def float_value(self):
        r = self.rng.random()
        sign = self.rng.choice(["", "", "+", "-"])
        if r < 0.15:
            return sign + self.rng.choice(["inf", "nan"])
        if r < 0.25:
            return self.rng.choice([
                "-0.0", "+0.0", "0.0", "0e0", "1.7976931348623157e308", "1.7976931348623159e308",
                "1e308", "1e309", "-1e400", "1e400", "4.9e-324", "2e-324", "1e-400", "-1e-400",
                "5e-324", "2.2250738585072014e-308", "6.626e-34", "1e05", "1E+05", "3.0e-0_1",
            ])
        whole = self.digits_with_underscores(str(self.rng.choice([0, 1, 3, 12, 1000, 123456789])))
        text = sign + whole
        has_fraction = self.rng.random() < 0.7
        if has_fraction:
            text += "." + self.digits_with_underscores(str(self.rng.randint(0, 10**6)).zfill(
                self.rng.randint(1, 4)))
        if not has_fraction or self.rng.random() < 0.4:
            most = 400 if self.rng.random() < 0.05 else 290
            exponent = self.digits_with_underscores(str(self.rng.randint(0, most)).zfill(
                self.rng.randint(1, 3)))
            text += self.rng.choice("eE") + self.rng.choice(["", "+", "-"]) + exponent
        return text

    def date(self):
        if self.rng.random() < 0.02:
            year = self.rng.choice([1900, 2000, 2023, 2024, 2100, 1600])
            return "%04d-02-29" % year
        year = self.rng.choice([1, 1979, 1999, 2000, 2024, 9999, self.rng.randint(1, 9999)])
        if self.rng.random() < 0.003:
            year = 0
        month = self.rng.randint(1, 12)
        day = self.rng.randint(1, days_in_month(year, month))
        return "%04d-%02d-%02d" % (year, month, day)

    def time(self):
        if self.toml_1_1 and self.rng.random() < 0.3:
            return "%02d:%02d" % (self.rng.randint(0, 23), self.rng.randint(0, 59))
        second = self.rng.randint(0, 59) if self.rng.random() < 0.995 else 60
        text = "%02d:%02d:%02d" % (self.rng.randint(0, 23), self.rng.randint(0, 59), second)
        if self.rng.random() < 0.3:
            digits = self.rng.randint(1, 9)
            text += "." + "".join(self.rng.choice("0123456789") for _ in range(digits))
        return text

    def offset(self):
        r = self.rng.random()
        if r < 0.4:
            return self.rng.choice("Zz")
        return "%s%02d:%02d" % (self.rng.choice("+-"), self.rng.randint(0, 23),
                                self.rng.choice([0, 30, 45, 59]))

    def date_time(self):
        r = self.rng.random()
        if r < 0.25:
            return self.date()
        if r < 0.45:
            return self.time()
        text = self.date() + self.rng.choice("Tt ") + self.time()
        if r < 0.75:
            text += self.offset()
        return text

    # Values.

    def scalar(self):
        r = self.rng.random()
        if r < 0.12:
            return self.basic_string()
        if r < 0.22:
            return self.literal_string()
        if r < 0.32:
            return self.multiline_basic_string()
        if r < 0.4:
            return self.multiline_literal_string()
        if r < 0.6:
            return self.integer()
        if r < 0.75:
            return self.float_value()
        if r < 0.8:
            return self.rng.choice(["true", "false"])
        return self.date_time()

    def value(self, depth, inline):
        """A value; `inline`: it stands in an inline table, where no comments may go."""
        r = self.rng.random()
        if depth < 4 and r < 0.12:
            return self.array(depth + 1, inline)
        if depth < 4 and r < 0.2:
            return self.inline_table(depth + 1)
        return self.scalar()

    def array_gap(self, inline):
        """The blanks, comments and line breaks allowed around the elements of an array."""
        if inline or self.rng.random() < 0.6:
            return self.maybe_blanks()
        gap = self.maybe_blanks()
        if self.rng.random() < 0.4:
            gap += self.comment_text()
        gap += self.newline()
        while self.rng.random() < 0.2:
            gap += self.blanks() + self.newline()
        return gap + self.blanks(4)

    def array(self, depth, inline):
        multi_line = not inline and self.rng.random() < 0.4
        gap = (lambda: self.array_gap(False)) if multi_line else self.maybe_blanks
        elements = [self.value(depth, inline) for _ in range(self.rng.randint(0, 5))]
        text = "["
        for i, element in enumerate(elements):
            text += gap() + element + gap()
            if i + 1 < len(elements) or self.rng.random() < 0.3:
                text += ","
        return text + gap() + "]"

    def inline_gap(self):
        """What may stand around the entries of a TOML 1.1 inline table: blanks, or blanks,
        comments and line breaks."""
        if self.rng.random() < 0.6:
            return self.maybe_blanks()
        return self.array_gap(False)

    def inline_table(self, depth):
        taken = set()
        # TOML 1.1: over several lines, with comments, and perhaps a comma after the last entry.
        spread = self.toml_1_1 and self.rng.random() < 0.5
        gap = self.inline_gap if spread else self.maybe_blanks
        dotted_prefixes = []
        entries = []
        for _ in range(self.rng.randint(0, 4)):
            if dotted_prefixes and self.rng.random() < 0.3:
                # Another key under a table that an earlier dotted key of this table made.
                prefix, children = self.rng.choice(dotted_prefixes)
                keys = prefix + [self.fresh_key(children)]
                children.add(keys[-1])
            elif self.rng.random() < 0.25:
                keys = [self.fresh_key(taken), self.fresh_key(set())]
                taken.add(keys[0])
                dotted_prefixes.append((keys[:1], {keys[1]}))
            else:
                keys = [self.fresh_key(taken)]
                taken.add(keys[0])
            entries.append(gap() + self.spell_dotted(keys) + self.maybe_blanks() + "=" +
                           self.maybe_blanks() + self.value(depth, not spread) + gap())
        if not entries:
            return "{" + gap() + "}"
        if spread and self.rng.random() < 0.5:
            entries.append(gap())
        return "{" + ",".join(entries) + "}"

    # Statements.

    def key_values(self, table):
        """Key/value lines for the table `table`: a dict of decoded key to child dict or None."""
        dotted_tables = []  # (decoded path, child dict) of tables made by dotted keys here
        for _ in range(self.rng.randint(0, 6)):
            if dotted_tables and self.rng.random() < 0.3:
                path, children = self.rng.choice(dotted_tables)
                keys = path + [self.fresh_key(children)]
                children[keys[-1]] = None
            elif self.rng.random() < 0.2:
                first = self.fresh_key(table)
                table[first] = {}
                keys = [first]
                node = table[first]
                dotted_tables.append((list(keys), node))
                while self.rng.random() < 0.3:
                    key = self.fresh_key(node)
                    node[key] = {}
                    node = node[key]
                    keys.append(key)
                    dotted_tables.append((list(keys), node))
                last = self.fresh_key(node)
                node[last] = None
                keys.append(last)
            else:
                keys = [self.fresh_key(table)]
                table[keys[0]] = None
            self.out.append(self.filler_lines() + self.maybe_blanks() + self.spell_dotted(keys) +
                            self.maybe_blanks() + "=" + self.maybe_blanks() +
                            self.value(0, False) + self.line_end())

    def header(self, keys, array):
        opening, closing = ("[[", "]]") if array else ("[", "]")
        self.out.append(self.filler_lines() + self.maybe_blanks() + opening + self.maybe_blanks() +
                        self.spell_dotted(keys) + self.maybe_blanks() + closing + self.line_end())

    def document(self):
        if self.rng.random() < 0.03:
            self.out.append("\ufeff")
        root = {}
        self.key_values(root)
        # Tables that headers may name sub-tables of: (decoded path, dict of children).
        tables = [([], root)]
        implied = []  # tables made by the headers of their sub-tables, not yet by their own
        arrays = []  # decoded paths of arrays of tables
        for _ in range(self.rng.randint(0, 6)):
            r = self.rng.random()
            if arrays and r < 0.2:
                # Another table of an array, its header perhaps spelled another way.
                keys = self.rng.choice(arrays)
                self.header(keys, True)
                element = {}
                self.key_values(element)
                if self.rng.random() < 0.4:
                    # A sub-table or sub-array of the newest table of that array.
                    self.header(keys + [self.fresh_key(element)], self.rng.random() < 0.3)
                    self.key_values({})
                continue
            if implied and r < 0.3:
                # The header of a table that was implied so far.
                keys, node = implied.pop(self.rng.randrange(len(implied)))
                made_by_headers = [k for k, v in node.items() if v is not None]
                self.header(keys, False)
                self.key_values(node)
                tables.append((keys, node))
                if made_by_headers and self.rng.random() < 0.3:
                    # A dotted key into a table that a header made or implied, which the
                    # tool refuses and tomllib does not always (see differential.py).
                    child = self.rng.choice(made_by_headers)
                    last = self.fresh_key(node[child])
                    node[child][last] = None
                    self.out.append(self.spell_dotted([child, last]) + " = 1" + self.newline())
                continue
            keys, node = self.rng.choice(tables)
            keys = list(keys)
            while self.rng.random() < 0.25:
                # Through a table that dotted keys or another header made, or a new implied one.
                inner = [k for k, v in node.items() if v is not None]
                if inner and self.rng.random() < 0.5:
                    key = self.rng.choice(inner)
                else:
                    key = self.fresh_key(node)
                    node[key] = {}
                    implied.append((keys + [key], node[key]))
                node = node[key]
                keys.append(key)
            last = self.fresh_key(node)
            keys.append(last)
            if r < 0.8:
                node[last] = {}
                tables.append((keys, node[last]))
                self.header(keys, False)
                self.key_values(node[last])
            else:
                node[last] = None
                arrays.append(keys)
                self.header(keys, True)
                self.key_values({})
        self.out.append(self.filler_lines())
        text = "".join(self.out)
        if text.endswith("\n") and self.rng.random() < 0.1:
            text = text.rstrip("\r\n")
        return text


# Mutations.
# Each takes the document as bytes and gives it changed. Most results are invalid TOML.

def pick(rng, data):
    return rng.randrange(len(data) + 1)


def delete_byte(rng, data):
    i = pick(rng, data)
    return data[:i] + data[i + 1:]


def duplicate_byte(rng, data):
    i = pick(rng, data)
    return data[:i] + data[i:i + 1] + data[i:]


def swap_bytes(rng, data):
    i = pick(rng, data)
    return data[:i] + data[i + 1:i + 2] + data[i:i + 1] + data[i + 2:]


def split_lines(data):
    return data.split(b"\n")


def delete_line(rng, data):
    lines = split_lines(data)
    del lines[rng.randrange(len(lines))]
    return b"\n".join(lines)


def duplicate_line(rng, data):
    lines = split_lines(data)
    i = rng.randrange(len(lines))
    lines.insert(i, lines[i])
    return b"\n".join(lines)


def swap_lines(rng, data):
    lines = split_lines(data)
    i = rng.randrange(len(lines))
    j = rng.randrange(len(lines))
    lines[i], lines[j] = lines[j], lines[i]
    return b"\n".join(lines)


def insert_bytes(rng, data, choices):
    i = pick(rng, data)
    return data[:i] + rng.choice(choices) + data[i:]


def insert_control(rng, data):
    return insert_bytes(rng, data, [bytes([c]) for c in list(range(0x20)) + [0x7F]])


def insert_cr(rng, data):
    return insert_bytes(rng, data, [b"\r"])


def insert_nul(rng, data):
    return insert_bytes(rng, data, [b"\0"])


def insert_invalid_utf8(rng, data):
    return insert_bytes(rng, data, [
        b"\xff", b"\xfe", b"\x80", b"\xbf", b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\x80",
        b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xe2\x82", b"\xc3",
    ])


def duplicate_key(rng, data):
    """Repeats a key/value line, or its key with another value, further down its table."""
    lines = split_lines(data)
    keyed = [i for i, line in enumerate(lines) if re.match(rb"\s*[^\s#\[].*=", line)]
    if not keyed:
        return duplicate_line(rng, data)
    i = rng.choice(keyed)
    line = lines[i]
    if rng.random() < 0.5:
        line = line.split(b"=")[0] + b"= 1"
    lines.insert(rng.randint(i + 1, len(lines)), line)
    return b"\n".join(lines)


def duplicate_header(rng, data):
    lines = split_lines(data)
    headers = [i for i, line in enumerate(lines) if re.match(rb"\s*\[", line)]
    if not headers:
        return data + b"\n[a]\n[a]\n"
    line = lines[rng.choice(headers)]
    lines.insert(rng.randint(0, len(lines)), line)
    return b"\n".join(lines)


def break_date(rng, data):
    """Puts a date or time component out of its range, or drops one of its digits."""
    found = list(re.finditer(rb"\d{4}-\d\d-\d\d|\d\d:\d\d:\d\d|[+-]\d\d:\d\d", data))
    if not found:
        return data
    m = rng.choice(found)
    text = m.group()
    if b"-" in text[1:]:
        year, month, day = text.split(b"-")
        text = rng.choice([
            year + b"-" + rng.choice([b"00", b"13", b"99"]) + b"-" + day,
            year + b"-" + month + b"-" + rng.choice([b"00", b"32", b"31", b"30", b"29"]),
            year + b"-02-" + rng.choice([b"29", b"30"]),
            year[1:] + b"-" + month + b"-" + day,
            year + b"-" + month[1:] + b"-" + day,
        ])
    elif text[:1] in b"+-":
        text = text[:1] + rng.choice([b"24:00", b"99:00", b"05:60", b"5:00", b"05:0"])
    else:
        hour, minute, second = text.split(b":")
        text = rng.choice([
            rng.choice([b"24", b"25", b"99"]) + b":" + minute + b":" + second,
            hour + b":" + rng.choice([b"60", b"99"]) + b":" + second,
            hour + b":" + minute + b":" + rng.choice([b"61", b"99"]),
            hour + b":" + minute,
            hour[1:] + b":" + minute + b":" + second,
        ])
    return data[:m.start()] + text + data[m.end():]


def break_number(rng, data):
    """Spoils a number: misplaced underscores, a leading zero, a dangling dot or exponent."""
    found = list(re.finditer(rb"(?<![\w.:-])[+-]?(0[xob])?[0-9A-Fa-f_]*[0-9](\.[0-9_]+)?", data))
    if not found:
        return data
    m = rng.choice(found)
    text = m.group()
    text = rng.choice([
        text + b"_", b"_" + text, text.replace(b"_", b"__") + b"__0", b"0" + text, text + b".",
        text + b"e", text + b"e+", b"." + text, b"+" + text, text + b"00000000000000000000",
        text.replace(b"0x", b"0X"), text.replace(b"0o", b"0o8"), text.replace(b"0b", b"0b2"),
        text + b".e1", text + b"_e1",
    ])
    return data[:m.start()] + text + data[m.end():]


def truncate(rng, data):
    return data[:pick(rng, data)]


MUTATIONS = [
    delete_byte, duplicate_byte, swap_bytes, delete_line, duplicate_line, swap_lines,
    insert_control, insert_cr, insert_nul, insert_invalid_utf8, duplicate_key, duplicate_header,
    break_date, break_number, truncate,
]


def generate(seed, index, toml_1_1=False):
    """Document `index` of the run with `seed`, as bytes; a TOML 1.1 one with `toml_1_1`."""
    rng = random.Random(seed * 1_000_003 + index)
    data = DocumentGenerator(rng, toml_1_1).document().encode("utf-8")
    if rng.random() < 0.4:
        for _ in range(rng.choice([1, 1, 1, 2, 3])):
            data = rng.choice(MUTATIONS)(rng, data)
    return data


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["1.1"]):
        sys.exit("usage: gen_toml.py SEED INDEX [1.1]")
    sys.stdout.buffer.write(generate(int(sys.argv[1]), int(sys.argv[2]), len(sys.argv) == 4))


if __name__ == "__main__":
    main()
