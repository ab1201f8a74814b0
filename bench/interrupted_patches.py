#!/usr/bin/env python3
"""Interrupts patches of a large file at random moments and counts what they leave behind.

    bench/interrupted_patches.py BINARY [--runs 48] [--size-mb 20] [--seed 1] [--dir DIR]

Each run restores the file, starts `BINARY config patch FILE stamp=1`, sends it SIGINT,
SIGTERM, SIGHUP or SIGKILL (in turn) after a random delay of up to 1.2 times the longest of
six uninterrupted patches, and then looks at the directory: a name other than the file (and
its hard link in the in-place runs) is a leftover temporary, and a file that is neither the
old nor the new text is damaged. Runs alternate between a plain file (renamed into place) and a file with
a second hard link (written in place). Prints one line per signal and file kind.
"""

import argparse
import collections
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL)


def make_text(size):
    """A config of many small tables, `size` bytes or a little more."""
    parts = ["# a large config\n", "title = \"big\"\n"]
    total = sum(map(len, parts))
    n = 0
    while total < size:
        piece = f"\n[table{n}]\nname = \"entry {n}\"\nvalue = {n}\nflags = [1, 2, 3]\n"
        parts.append(piece)
        total += len(piece)
        n += 1
    return "".join(parts).encode()


def reset(path, text, linked):
    for name in os.listdir(os.path.dirname(path)):
        os.unlink(os.path.join(os.path.dirname(path), name))
    with open(path, "wb") as f:
        f.write(text)
    if linked:
        os.link(path, path + ".link")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=48)
    parser.add_argument("--size-mb", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--dir")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    work = args.dir or tempfile.mkdtemp(prefix="corvel-interrupt-")
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, "config.toml")
    old = make_text(args.size_mb << 20)

    # The new text, and the longest of a few uninterrupted patches of each kind (a patch of a
    # file just written waits for the disk, so its length varies).
    durations = []
    for run in range(6):
        reset(path, old, run % 2 == 1)
        start = time.monotonic()
        subprocess.run([args.binary, "config", "patch", path, "stamp=1"], check=True)
        durations.append(time.monotonic() - start)
    with open(path, "rb") as f:
        new = f.read()
    duration = max(durations)
    print(f"uninterrupted patches of {len(old) / (1 << 20):.1f} MB: "
          f"{min(durations) * 1000:.0f} to {duration * 1000:.0f} ms")

    counts = collections.defaultdict(collections.Counter)
    for run in range(args.runs):
        sig = SIGNALS[run % len(SIGNALS)]
        linked = (run // len(SIGNALS)) % 2 == 1
        kind = "in place" if linked else "renamed"
        reset(path, old, linked)
        child = subprocess.Popen([args.binary, "config", "patch", path, "stamp=1"],
                                 stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, 1.2 * duration))
        child.send_signal(sig)
        status = child.wait()
        c = counts[(sig.name, kind)]
        c["runs"] += 1
        c["killed by it" if status == -sig else "finished first"] += 1
        leftovers = [n for n in os.listdir(work) if n not in ("config.toml", "config.toml.link")]
        c["leftover temporaries"] += len(leftovers)
        with open(path, "rb") as f:
            now = f.read()
        c["old text" if now == old else "new text" if now == new else "damaged"] += 1

    columns = ("runs", "killed by it", "finished first", "old text", "new text", "damaged",
               "leftover temporaries")
    print("signal   file      " + "  ".join(columns))
    for (name, kind), c in sorted(counts.items()):
        cells = "  ".join(f"{c[col]:>{len(col)}}" for col in columns)
        print(f"{name:<8} {kind:<9} {cells}")
    total = sum(c["leftover temporaries"] for c in counts.values())
    damaged = sum(c["damaged"] for c in counts.values())
    print(f"total: {args.runs} runs, {total} leftover temporaries, {damaged} damaged files")
    reset(path, b"", False)
    os.unlink(path)
    if not args.dir:
        os.rmdir(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
