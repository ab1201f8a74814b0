#!/usr/bin/env python3
"""Times the Python module corvel against tomllib and tomlkit in one process; run by
python_bench.sh.

    bench/python_bench.sh [--sizes 1k,1m,20m] [--tomlkit-cap SECONDS]
                          [--tomlkit-cap-large SECONDS] [--quick]

On each corpus file (and on the Rust channel manifest, where a Rust toolchain installed one):
  reading   corvel.get of one key      against tomllib.loads and the same lookup
  editing   corvel.patch of one key    against tomlkit's loads, setting the key, and dumps
Every time is the median of several calls on a text already in memory (a str, as
open().read() gives it), the calls compared made in turns; tomlkit is called once per file
where a call takes seconds, and given up after --tomlkit-cap seconds (--tomlkit-cap-large on
files above 1 MB), in which case the table shows a lower bound. Writes bench/RESULTS-python.md, keeping the analysis written by
hand below its marker, and prints it.
"""

import argparse
import datetime
import glob
import os
import platform
import signal
import statistics
import subprocess
import sys
import time
import tomllib

import corvel

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)
from compare import SHAPES, SIZE_BYTES, keys_for, machine_line  # noqa: E402

CORPUS = os.path.join(BENCH, "corpus")
RESULTS = os.path.join(BENCH, "RESULTS-python.md")
ANALYSIS_MARKER = "<!-- analysis: written by hand, kept by python_bench.py -->"
MANIFEST = os.path.expanduser(
    "~/.rustup/toolchains/*/lib/rustlib/multirust-channel-manifest.toml")
# A key that holds a ".", which only the segment form names.
MANIFEST_KEY = ("pkg", "rust-std", "target", "thumbv8m.main-none-eabi", "available")

# The ratios wanted at 1 MB, on the worst shape, and of patch to get on the lock file.
TARGETS = {"tomllib_vs_get": 100.0, "tomlkit_vs_patch": 2000.0, "patch_vs_get": 1.5}

try:
    import tomlkit
except ImportError:
    tomlkit = None


class GaveUp(BaseException):
    """tomlkit took longer than the cap. A BaseException, like KeyboardInterrupt, since
    tomlkit's parser turns the Exceptions it meets into parse errors of its own."""


def times_of(call, min_runs, min_seconds, max_runs=10000):
    """Seconds of each of at least min_runs calls of call(), taking min_seconds in all."""
    times = []
    started = time.perf_counter()
    while len(times) < max_runs and (len(times) < min_runs
                                     or time.perf_counter() - started < min_seconds):
        begin = time.perf_counter()
        call()
        times.append(time.perf_counter() - begin)
    return times


def capped(call, cap):
    """Seconds that one call() takes, or GaveUp after cap seconds (tomlkit is pure Python, so
    the alarm's exception stops it wherever it is)."""
    fired = []

    def alarm(signum, frame):
        fired.append(True)
        raise GaveUp()

    previous = signal.signal(signal.SIGALRM, alarm)
    signal.setitimer(signal.ITIMER_REAL, cap)
    try:
        begin = time.perf_counter()
        call()
        return time.perf_counter() - begin
    except BaseException:
        if fired:
            raise GaveUp() from None
        raise
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def lookup(data, segments):
    for segment in segments:
        data = data.get(segment) if isinstance(data, dict) else None
    return data


def tomlkit_set(text, segments, literal):
    """tomlkit's way to patch one key: load the whole document, set the key, dump it."""
    doc = tomlkit.loads(text)
    container = doc
    for segment in segments[:-1]:
        container = container[segment]
    container[segments[-1]] = tomlkit.item(tomllib.loads("v = " + literal)["v"])
    return tomlkit.dumps(doc)


def time_file(name, text, segments, literal, args, cap):
    # The load of a shared machine changes from one second to the next, so the calls compared
    # are made in turns: rounds of tomllib, corvel.get and corvel.patch, and bursts of
    # corvel.patch around each call of tomlkit.
    rounds = 2 if args.quick else 5 if len(text) <= (1 << 20) else 3
    burst = 0.05 if args.quick else 0.1
    row = {"name": name, "bytes": len(text.encode())}
    assert corvel.get(text, segments) is not None, (name, segments)
    edit = {tuple(segments): corvel.Raw(literal)}
    patched = corvel.patch(text, edit)
    assert corvel.get(patched, segments) == literal.strip(), (name, segments)
    gets, loads, patches = [], [], []
    for _ in range(rounds):
        loads += times_of(lambda: lookup(tomllib.loads(text), segments), 1, burst)
        gets += times_of(lambda: corvel.get(text, segments), 3, burst)
        patches += times_of(lambda: corvel.patch(text, edit), 3, burst)
    row["get"] = statistics.median(gets)
    row["tomllib"] = statistics.median(loads)
    row["tomlkit"] = None
    row["tomlkit_capped"] = False
    if tomlkit is not None:
        try:
            # One call is enough where one takes seconds; a few more where it is quick.
            runs = []
            while not runs or (sum(runs) < (0.2 if args.quick else 2.0) and len(runs) < 50):
                runs.append(capped(lambda: tomlkit_set(text, segments, literal), cap))
                patches += times_of(lambda: corvel.patch(text, edit), 3, burst / 10)
            row["tomlkit"] = statistics.median(runs)
            row["tomlkit_runs"] = len(runs)
        except GaveUp:
            row["tomlkit"] = cap
            row["tomlkit_capped"] = True
    row["patch"] = statistics.median(patches)
    print(f"{name}: get {fmt(row['get'])} tomllib {fmt(row['tomllib'])} "
          f"patch {fmt(row['patch'])} tomlkit {fmt_tomlkit(row)}", file=sys.stderr)
    return row


def fmt(seconds):
    if seconds < 1e-3:
        return f"{seconds * 1e6:.0f} µs"
    return f"{seconds * 1000:.1f} ms" if seconds < 10 else f"{seconds:.1f} s"


def fmt_tomlkit(row):
    if row["tomlkit"] is None:
        return "-"
    return ("> " if row["tomlkit_capped"] else "") + fmt(row["tomlkit"])


def ratio(row, peer, own):
    if row[peer] is None:
        return None
    return row[peer] / row[own]


def fmt_ratio(value, lower_bound=False):
    if value is None:
        return "-"
    return ("> " if lower_bound else "") + f"{value:,.0f}×"


def render(rows, notes):
    at_1m = [r for r in rows if r["name"].endswith("-1m")]
    out = ["# Python module benchmark", "",
           f"Measured {datetime.date.today().isoformat()} by `bench/python_bench.sh` on "
           f"{machine_line()}; Python {platform.python_version()}"
           + (f", tomlkit {tomlkit.__version__}" if tomlkit else "") + ".",
           "All in one process, on texts already in memory: medians of repeated calls made in "
           "turns (tomlkit: of one to a few calls, see the notes).", ""]
    out += ["## Targets (1 MB files, worst shape)", "",
            "| target | measured | wanted | |", "|---|---|---|---|"]
    get_ratios = [ratio(r, "tomllib", "get") for r in at_1m]
    if get_ratios:
        worst = min(get_ratios)
        wanted = TARGETS["tomllib_vs_get"]
        out.append(f"| tomllib.loads / corvel.get | {worst:,.1f}× | ≥ {wanted:,.0f}× | "
                   f"{'meets' if worst >= wanted else 'misses'} |")
    patch_ratios = [ratio(r, "tomlkit", "patch") for r in at_1m]
    if patch_ratios and None not in patch_ratios:
        worst = min(patch_ratios)
        wanted = TARGETS["tomlkit_vs_patch"]
        out.append(f"| tomlkit load-set-dump / corvel.patch | {worst:,.0f}× | ≥ {wanted:,.0f}× | "
                   f"{'meets' if worst >= wanted else 'misses'} |")
    for r in rows:
        if r["name"] == "lock-1m":
            wanted = TARGETS["patch_vs_get"]
            measured = r["patch"] / r["get"]
            out.append(f"| corvel.patch / corvel.get, lock-1m | {measured:.2f}× | ≤ {wanted:g}× | "
                       f"{'meets' if measured <= wanted else 'misses'} |")
    out += ["", "## Reading one key: corvel.get against tomllib.loads", "",
            "| file | MB | corvel.get | tomllib.loads + lookup | tomllib / get |",
            "|---|---|---|---|---|"]
    for r in rows:
        out.append(f"| {r['name']} | {r['bytes'] / 1e6:.3f} | {fmt(r['get'])} "
                   f"| {fmt(r['tomllib'])} | {fmt_ratio(ratio(r, 'tomllib', 'get'))} |")
    out += ["", "## Setting one key: corvel.patch against tomlkit", "",
            "| file | MB | corvel.patch | tomlkit loads + set + dumps | tomlkit / patch |",
            "|---|---|---|---|---|"]
    for r in rows:
        out.append(f"| {r['name']} | {r['bytes'] / 1e6:.3f} | {fmt(r['patch'])} "
                   f"| {fmt_tomlkit(r)} "
                   f"| {fmt_ratio(ratio(r, 'tomlkit', 'patch'), r['tomlkit_capped'])} |")
    out += ["", "## Notes", ""] + [f"- {n}" for n in notes] + [""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1k,1m,20m")
    parser.add_argument("--tomlkit-cap", type=float, default=300.0,
                        help="seconds after which one tomlkit call is given up")
    parser.add_argument("--tomlkit-cap-large", type=float, default=60.0,
                        help="the same on files above 1 MB")
    parser.add_argument("--quick", action="store_true", help="fewer calls everywhere")
    args = parser.parse_args()
    sizes = args.sizes.split(",")

    subprocess.run([sys.executable, os.path.join(BENCH, "gen_corpus.py"), CORPUS,
                    "--sizes", ",".join(sizes)], check=True)
    notes = [
        "Keys: the top-level version of the lock file, the last key of the wide table, the "
        "interval of the last health table of the mixed file, the weight of the last table of "
        "the deep file (as bench/compare.py picks them); the set literal is an integer.",
        f"tomlkit is given up after {args.tomlkit_cap:.0f} s per call on files up to 1 MB and "
        f"after {args.tomlkit_cap_large:.0f} s on larger ones: its time grows faster than the "
        "file (over 300 s for the 1 MB mixed file), so 20 MB files are impractical. A time "
        "shown as \"> N s\" is the cap, and the ratio beside it a lower bound.",
        "tomlkit is timed once per file where one call takes more than two seconds, so its "
        "figures there are single runs.",
    ]
    if tomlkit is None:
        notes.append("tomlkit is not timed: python3-tomlkit is not installed.")
    rows = []
    for size in sizes:
        for shape in SHAPES:
            path = os.path.join(CORPUS, f"{shape}-{size}.toml")
            get_key, patch_arg = keys_for(shape, path)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            key, literal = patch_arg.split("=", 1)
            assert key == get_key
            cap = args.tomlkit_cap if SIZE_BYTES[size] <= (1 << 20) else args.tomlkit_cap_large
            rows.append(time_file(f"{shape}-{size}", text, key.split("."), literal, args, cap))
    manifests = sorted(glob.glob(MANIFEST))
    if manifests:
        with open(manifests[0], encoding="utf-8") as f:
            text = f.read()
        rows.append(time_file("rust channel manifest", text, list(MANIFEST_KEY), "false", args,
                              args.tomlkit_cap))
        notes.append(f"The Rust channel manifest is {manifests[0]}; its key "
                     f"{'.'.join(MANIFEST_KEY)!r} is given as segments, since one of them "
                     "holds a \".\".")
    report = render(rows, notes)
    # A written analysis of the results, after the marker, is kept for the next run to revise.
    if os.path.exists(RESULTS):
        with open(RESULTS, encoding="utf-8") as f:
            old = f.read()
        if ANALYSIS_MARKER in old:
            report += "\n" + old[old.index(ANALYSIS_MARKER):]
    with open(RESULTS, "w", encoding="utf-8") as f:
        f.write(report)
    print(report)


if __name__ == "__main__":
    main()
