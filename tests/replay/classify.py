#!/usr/bin/python3
"""Sorts the misses of the TOML key language on the shared replay pairs into layout that a rule
could predict from the file and the edits, and information that no edit list carries.

    classify.py PAIRS BINARY [--humans] [--repo R]... [--json FILE] [--show CLASS] [--cache FILE]

For each pair of PAIRS (../shared/replay/pairs) the edit list of the TOML key language is the
one replay.py (beside PAIRS) makes; BINARY applies it to the before file, as replay.py does. A
pair whose result is not the after file byte for byte is a miss, and each miss gets one class.
The two files and the result are cut into statements (a key/value line with the lines of its
value, a header, a comment line, a blank line); the statements where the result and the after
file differ are what the class is made from:

  information (no rule can give it: the edit list does not carry it)
    - comment written: the after file holds a comment that neither the before file nor an edit
      holds;
    - comment deleted: the person deleted a comment that no edit touches;
    - reordered by hand: statements of the before file stand in another order in the after file;
    - re-spaced by hand: a statement that no edit touches is spaced otherwise in the after file,
      or one the edits made or changed is spaced around an "=" as no line of the before file is;
    - blank lines by hand: blank lines changed away from anything the edits made or removed (a
      value the edits only changed made nothing), or a run of blank lines as long as none of
      the before file;
    - placed by choice: a new key or table where no general rule would put it (after the last
      entry or table, where the order of sorted siblings puts it, beside a key or table that
      shares a word with it, where one removed stood, right below its parent);
    - laid out by choice: an array over lines where the rules keep it on one line, or the other
      way round (an array keeps its lines; a new one goes over lines when its line would be
      longer than 80 columns and than any line the file gives an array on), or over lines with
      another comma or indentation than the array had, or the file's arrays have;
    - spelled by the edit list: a new key the key path quoted otherwise than the file;
    - not expressible, tool failed: as replay.py counts them;
  layout (a rule could predict it from the file and the edits)
    - placement: a new key or table in another of the places listed above;
    - value layout: a new or changed value spaced, broken over lines or quoted otherwise;
    - comments of a removal: a comment kept or taken where an entry went;
    - blank lines: around what the edits made or removed;
    - other: a difference that none of the tests above explains.

A class is stated about TOML layout in general: nothing here names a project, file or key.
Prints the count of each class, by project and in all, and the totals of the two kinds.
"""
import argparse
import collections
import difflib
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

INFORMATION = ("comment written", "comment deleted", "reordered by hand", "re-spaced by hand",
               "blank lines by hand", "placed by choice", "laid out by choice",
               "spelled by the edit list", "not expressible", "tool failed")
LAYOUT = ("placement", "value layout", "comments of a removal", "blank lines", "other")

HEADER = re.compile(r'^\s*\[(\[?)\s*(.+?)\s*\]\]?\s*(#.*)?$')
KEY = re.compile(r'^\s*((?:[A-Za-z0-9_-]+|"(?:[^"\\]|\\.)*"|\'[^\']*\')'
                 r'(?:\s*\.\s*(?:[A-Za-z0-9_-]+|"(?:[^"\\]|\\.)*"|\'[^\']*\'))*)\s*=')
PART = re.compile(r'[A-Za-z0-9_-]+|"(?:[^"\\]|\\.)*"|\'[^\']*\'')


def key_parts(path):
    return tuple(p[1:-1] if p[0] in "\"'" else p for p in PART.findall(path))


class Statement:
    """A key/value line with the lines of its value, a header, a comment or a blank line."""

    def __init__(self, kind, text, table, key=None):
        self.kind, self.text, self.table, self.key = kind, text, table, key

    def norm(self):
        return re.sub(r"\s+", "", self.text)

    def comment(self):
        """The comments the statement holds, as texts."""
        found, quote = [], None
        for line in self.text.split("\n"):
            i = 0
            while i < len(line):
                c = line[i]
                if quote:
                    if line.startswith(quote, i):
                        i += len(quote)
                        quote = None
                        continue
                    i += 2 if c == "\\" and quote in ('"', '"""') else 1
                    continue
                if line.startswith('"""', i) or line.startswith("'''", i):
                    quote = line[i:i + 3]
                    i += 3
                elif c in "\"'":
                    quote = c
                    i += 1
                elif c == "#":
                    found.append(line[i + 1:].strip())
                    break
                else:
                    i += 1
            if quote in ('"', "'"):
                quote = None
        return [f for f in found if f]


def statements(text):
    out, table, lines, i = [], (), text.split("\n"), 0
    if lines and lines[-1] == "":
        lines.pop()
    while i < len(lines):
        line = lines[i]
        s = line.strip()
        if not s:
            out.append(Statement("blank", line, table))
        elif s.startswith("#"):
            out.append(Statement("comment", line, table))
        elif HEADER.match(line) and not KEY.match(line):
            m = HEADER.match(line)
            table = key_parts(m.group(2))
            out.append(Statement("header", line, table, table))
        else:
            m = KEY.match(line)
            key = key_parts(m.group(1)) if m else (s,)
            # The lines of a value that goes on: an open bracket, brace or multi-line string.
            body = [line]
            rest = line[m.end():] if m else line
            while i + 1 < len(lines) and open_value(rest):
                i += 1
                body.append(lines[i])
                rest += "\n" + lines[i]
            out.append(Statement("key", "\n".join(body), table, key))
        i += 1
    return out


def open_value(text):
    """True when `text`, a value's source so far, has not ended."""
    depth, quote, i = 0, None, 0
    while i < len(text):
        c = text[i]
        if quote:
            if text.startswith(quote, i):
                i += len(quote)
                quote = None
                continue
            if c == "\n" and len(quote) == 1:
                quote = None
            i += 2 if c == "\\" and quote[0] == '"' else 1
            continue
        if text.startswith('"""', i) or text.startswith("'''", i):
            quote = text[i:i + 3]
            i += 3
            continue
        if c in "\"'":
            quote = c
        elif c == "#":
            while i < len(text) and text[i] != "\n":
                i += 1
            continue
        elif c in "[{":
            depth += 1
        elif c in "]}":
            depth -= 1
        i += 1
    return depth > 0 or (quote is not None and len(quote) == 3)


def words(key):
    return [w for w in re.split(r"[-_.]", key) if w]


def related(a, b):
    """Keys that share their first or their last word."""
    wa, wb = words(a), words(b)
    return bool(wa and wb and (wa[0] == wb[0] or wa[-1] == wb[-1]))


def sorted_enough(keys):
    if len(keys) < 3:
        return False
    ascending = sum(1 for x, y in zip(keys, keys[1:]) if x < y)
    return ascending * 10 >= (len(keys) - 1) * 8


def key_places(before, after, new):
    """True when the new key statement `new` of the after file stands where a general rule puts
    a new key in its table: beside a key that shares its first word (its family), else where
    the order of a sorted table puts it, else where a key the edits removed stood, else last."""
    name = new.key[0]
    old = [s.key[0] for s in before if s.kind == "key" and s.table == new.table]
    order = [s.key[0] for s in after if s.kind == "key" and s.table == new.table]
    kept = [k for k in order if k in old]
    if not kept:
        return True  # the first key of its table
    at = order.index(name)
    prev = next((k for k in reversed(order[:at]) if k in kept), None)
    nxt = next((k for k in order[at + 1:] if k in kept), None)
    first = lambda k: words(k)[0] if words(k) else k
    if (prev and first(prev) == first(name)) or (nxt and first(nxt) == first(name)):
        return True
    if sorted_enough(kept):
        return (prev is None or prev < name) and (nxt is None or name < nxt)
    for gone in (k for k in old if k not in order):
        j = old.index(gone)
        bp = next((k for k in reversed(old[:j]) if k in kept), None)
        bn = next((k for k in old[j + 1:] if k in kept), None)
        if bp == prev and bn == nxt:
            return True
    return nxt is None


def neighbours(seq, target, old):
    """The statements of `old` (places) next to `target` in `seq`, before and after it."""
    places = [(s.kind, s.table, s.key) for s in seq]
    if target not in places:
        return None
    at = places.index(target)
    prev = next((p for p in reversed(places[:at]) if p in old), None)
    nxt = next((p for p in places[at + 1:] if p in old), None)
    return prev, nxt


def table_places(before, after, new):
    """True when the new header `new` stands where a general rule puts a new table."""
    heads = [s.table for s in after if s.kind == "header"]
    old = {s.table for s in before if s.kind == "header"}
    at = heads.index(new.table)
    prev = next((h for h in reversed(heads[:at]) if h in old), None)
    nxt = next((h for h in heads[at + 1:] if h in old), None)
    parent = new.table[:-1]
    inside = lambda h: h is not None and h[:len(parent)] == parent and len(h) > len(parent)
    siblings = [h for h in heads if h in old and inside(h)]
    if nxt is None:
        return True  # last
    if siblings and not inside(nxt) and prev is not None and (inside(prev) or prev == parent):
        return True  # after its last sibling and everything beneath it
    if parent and prev is not None and prev == parent:
        return True  # right below its parent
    names = [h[len(parent)] for h in siblings]
    if len(names) >= 3 and names == sorted(names):
        return True
    if prev is not None and related(prev[-1], new.table[-1]):
        return True
    if related(nxt[-1], new.table[-1]):
        return True
    gone = [s.table for s in before if s.kind == "header" and s.table not in set(heads)]
    for g in gone:
        order = [s.table for s in before if s.kind == "header"]
        j = order.index(g)
        if order[j - 1:j] == [prev] or order[j + 1:j + 2] == [nxt]:
            return True
    return False


def array_shape(text):
    """(over lines, comma after the last element, indentation of the first element line) of a
    key statement holding an array, or None for another value."""
    m = KEY.match(text)
    rest = text[m.end():].lstrip() if m else ""
    if not rest.startswith("["):
        return None
    lines = text.split("\n")
    body = [l for l in lines[1:-1] if l.strip() and not l.strip().startswith("#")]
    closing = rest.split("#")[0].rstrip() if len(lines) == 1 else "\n".join(lines[:-1])
    comma = bool(re.search(r",\s*(#[^\n]*)?\s*$", closing)) if len(lines) > 1 else False
    indent = re.match(r"\s*", body[0]).group(0) if body else ""
    return len(lines) > 1, comma, indent


def array_reference(before_statements, statement, before_text):
    """How the rules lay out the array of `statement`: (over lines, comma, indentation), each
    None where the rules leave it open."""
    old = next((s for s in before_statements if s.kind == "key" and s.table == statement.table and
                s.key == statement.key), None)
    shape = array_shape(old.text) if old is not None else None
    if shape is not None:
        return shape
    arrays = [array_shape(s.text) for s in before_statements if s.kind == "key"]
    arrays = [a for a in arrays if a is not None]
    multi = [a for a in arrays if a[0]]
    longest = max([len(s.text) for s in before_statements if s.kind == "key" and
                   array_shape(s.text) is not None and "\n" not in s.text] + [0])
    one_line = len(re.sub(r"\s*\n\s*", " ", statement.text).replace("[ ", "["))
    over = bool(multi) and one_line > max(80, longest)
    if not over:
        return False, None, None
    comma = collections.Counter(a[1] for a in multi).most_common(1)[0][0]
    indent = collections.Counter(a[2] for a in multi).most_common(1)[0][0]
    return True, comma, indent


def classify(before, after, result, literals):
    """The class of a miss: the first reason of information found, else the first of layout."""
    sb, sa, st = statements(before), statements(after), statements(result)
    ident = lambda s: (s.table, s.text)
    in_b = collections.Counter(ident(s) for s in sb)
    comments_b = {c for s in sb for c in s.comment()}
    for s in sa:
        for c in s.comment():
            if c not in comments_b and not any(c in lit for lit in literals):
                return "comment written"
    # Keys and tables of the before file that the after file keeps, in another order.
    place = lambda s: (s.kind, s.table, s.key)
    placed_b = [place(s) for s in sb if s.kind in ("key", "header")]
    placed_a = [place(s) for s in sa if s.kind in ("key", "header") and place(s) in set(placed_b)]
    placed_b = [p for p in placed_b if p in set(placed_a)]
    blocks = difflib.SequenceMatcher(a=placed_b, b=placed_a, autojunk=False).get_matching_blocks()
    if sum(m.size for m in blocks) < len(placed_a):
        return "reordered by hand"
    # New keys and tables that the result puts elsewhere than the after file.
    old_places = {place(s) for s in sb if s.kind in ("key", "header")}
    misplaced = False
    for s in sa:
        if s.kind not in ("key", "header") or place(s) in old_places:
            continue
        if neighbours(sa, place(s), old_places) == neighbours(st, place(s), old_places):
            continue
        if not (key_places(sb, sa, s) if s.kind == "key" else table_places(sb, sa, s)):
            return "placed by choice"
        misplaced = True
    matcher = difflib.SequenceMatcher(a=[ident(s) for s in sa], b=[ident(s) for s in st],
                                      autojunk=False)
    a_only, t_only = [], []
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag != "equal":
            a_only += [(i, sa[i]) for i in range(i1, i2)]
            t_only += [(j, st[j]) for j in range(j1, j2)]
    reasons = ["placement"] if misplaced else []
    t_idents = collections.Counter(ident(s) for _, s in t_only)
    a_idents = collections.Counter(ident(s) for _, s in a_only)
    for _, s in t_only:
        if s.kind == "comment" and ident(s) in in_b and ident(s) not in a_idents:
            if not removed_below(sb, sa, s):
                return "comment deleted"
            reasons.append("comments of a removal")
    for _, s in a_only:
        if s.kind == "blank":
            continue
        if s.kind == "comment":
            if ident(s) not in t_idents:
                reasons.append("comments of a removal")
            continue
        if ident(s) in t_idents:
            continue  # where the result puts it too, elsewhere: its placement is judged above
        twin = next((t for _, t in t_only if t.kind == s.kind and t.table == s.table and
                     t.key == s.key and ident(t) not in a_idents), None)
        if twin is None:
            twin = next((t for _, t in t_only if t.kind == s.kind and t.norm() == s.norm()), None)
        if twin is not None and ident(twin) in in_b:
            return "re-spaced by hand"
        if twin is not None:
            own, theirs = set(s.comment()), set(twin.comment())
            if any(c in comments_b for c in theirs - own):
                return "comment deleted"
            if any(c in comments_b for c in own - theirs):
                reasons.append("comments of a removal")
                continue
        if s.kind == "header" and twin is not None and "'" in s.text and "'" not in twin.text:
            return "spelled by the edit list"
        if s.kind == "key" and twin is not None and array_shape(s.text) is not None:
            shape, want = array_shape(s.text), array_reference(sb, s, before)
            if any(w is not None and w != have for w, have in zip(want, shape)):
                return "laid out by choice"
            reasons.append("value layout")
        elif s.kind == "key" and twin is not None:
            if s.norm() == twin.norm() and novel_spacing(s, twin, before):
                return "re-spaced by hand"
            reasons.append("value layout")
        elif s.kind == "header" and twin is None and not table_places(sb, sa, s):
            return "placed by choice"
        else:
            reasons.append("placement" if twin is None else "value layout")
    blanks = [(i, s, sa) for i, s in a_only if s.kind == "blank"] + \
        [(j, s, st) for j, s in t_only if s.kind == "blank"]
    if blanks:
        if not all(near_edit(seq, i, sb) for i, _, seq in blanks):
            return "blank lines by hand"
        runs_b = blank_runs(sb)
        if any(run not in runs_b for run in blank_runs(sa) - blank_runs(st)):
            return "blank lines by hand"
        reasons.append("blank lines")
    return reasons[0] if reasons else "other"


def equals_spacing(text):
    """The blanks around each "=" of `text` outside strings, as (before, after) counts."""
    bare = re.sub(r'"(?:[^"\\\n]|\\.)*"|\'[^\'\n]*\'', "S", text)
    return {(len(m.group(1)), len(m.group(2))) for m in re.finditer(r"[^\s=]( *)=( *)[^\s=]", bare)}


def novel_spacing(statement, twin, before):
    """True when `statement` spaces an "=" otherwise than its `twin` in the result, in a way
    that no line of the before file does."""
    return bool(equals_spacing(statement.text) - equals_spacing(twin.text) - equals_spacing(before))


def blank_runs(seq):
    """The lengths of the runs of blank statements in `seq`."""
    runs, n = set(), 0
    for s in seq + [None]:
        if s is not None and s.kind == "blank":
            n += 1
        elif n:
            runs.add(n)
            n = 0
    return runs


def removed_below(sb, sa, comment):
    """True when the entry below a comment of the before file is gone in the after file (a value
    that the after file changes is not gone)."""
    texts_a = {s.text for s in sa}
    keys_a = {(s.table, s.key) for s in sa if s.kind == "key"}
    for i, s in enumerate(sb):
        if s.text == comment.text:
            below = next((x for x in sb[i + 1:] if x.kind not in ("comment", "blank")), None)
            if below is not None and below.text not in texts_a and (
                    below.kind != "key" or (below.table, below.key) not in keys_a):
                return True
    return False


def near_edit(seq, i, sb):
    """True when the blank statement seq[i] stands next to a statement the edits made or
    changed, or where statements of the before file went."""
    texts_b = [s.text for s in sb]
    keys_b = {(s.table, s.key) for s in sb if s.kind == "key"}
    before = next((s for s in reversed(seq[:i]) if s.kind != "blank"), None)
    after = next((s for s in seq[i + 1:] if s.kind != "blank"), None)
    for s in (before, after):
        if s is not None and s.text not in texts_b and (s.kind != "key" or
                                                         (s.table, s.key) not in keys_b):
            return True
    # Both neighbours are of the before file, as they were or changed: was anything between
    # them there?
    def index(s, start):
        for j in range(start, len(sb)):
            if sb[j].text == s.text or (s.kind == "key" and sb[j].kind == "key" and
                                        (sb[j].table, sb[j].key) == (s.table, s.key)):
                return j
        return None
    at = index(before, 0) if before is not None else -1
    at = -1 if at is None else at
    found = index(after, at + 1) if after is not None else None
    until = found if found is not None else len(texts_b)
    return any(s.kind != "blank" for s in sb[at + 1:until])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pairs")
    ap.add_argument("binary")
    ap.add_argument("--humans", action="store_true")
    ap.add_argument("--repo", action="append")
    ap.add_argument("--json")
    ap.add_argument("--show", help="print the pairs of this class")
    ap.add_argument("--cache", help="replay.py's cache of edit lists")
    o = ap.parse_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(o.pairs)))
    import replay
    rows = [json.loads(l) for l in open(os.path.join(o.pairs, "manifest.jsonl"))]
    rows = [r for r in rows if (not o.humans or not r["bot"]) and (not o.repo or r["repo"] in o.repo)]
    cache_path = o.cache or os.path.join(tempfile.gettempdir(), f"corvel-replay-{replay.TRANSLATION}.json")
    cache = json.load(open(cache_path)) if os.path.exists(cache_path) else {}
    counts = collections.defaultdict(collections.Counter)
    outcomes = []
    with tempfile.TemporaryDirectory() as work:
        for r in rows:
            before = open(os.path.join(o.pairs, r["id"] + ".before.toml"), "rb").read()
            after = open(os.path.join(o.pairs, r["id"] + ".after.toml"), "rb").read()
            key = hashlib.sha1(before + b"\0" + after).hexdigest()
            entry = cache.get(key)
            if entry is None:
                sys.exit(f"{cache_path} has no edit list for pair {r['id']}: run replay.py first")
            if entry.get("skip") or not entry["toml"]["ops"]:
                continue
            entry = entry["toml"]
            if "inexpressible" in entry:
                cls = "not expressible"
            else:
                got, _ = replay.run_corvel(o.binary, "toml", before, entry["args"], work)
                if got == after:
                    counts[r["repo"]]["exact"] += 1
                    continue
                cls = "tool failed" if got is None else classify(
                    before.decode(), after.decode(), got.decode("utf-8", "replace"),
                    entry["args"])
            counts[r["repo"]][cls] += 1
            outcomes.append({"id": r["id"], "repo": r["repo"], "class": cls})
            if o.show == cls:
                print(f"--- {r['id']} {r['repo']} {r['path']}")
    if o.json:
        json.dump(outcomes, open(o.json, "w"), indent=1)
    classes = ("exact",) + INFORMATION + LAYOUT
    total = collections.Counter()
    for c in counts.values():
        total.update(c)
    print("| class | " + " | ".join(sorted(counts)) + " | all |")
    print("|---|" + "---|" * (len(counts) + 1))
    for cls in classes:
        print(f"| {cls} | " + " | ".join(str(counts[repo][cls]) for repo in sorted(counts)) +
              f" | {total[cls]} |")
    info = sum(total[c] for c in INFORMATION)
    layout = sum(total[c] for c in LAYOUT)
    print(f"classify: {total['exact']} exact, {layout} misses a layout rule could predict, "
          f"{info} misses of information no edit list carries")


if __name__ == "__main__":
    main()
