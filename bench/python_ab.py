#!/usr/bin/env python3
"""Compares two builds of the Python module corvel in one process, their calls alternated.

    bench/python_ab.py BEFORE AFTER [--size 1m] [--calls 300] [--shapes lock,wide,mixed,deep]

BEFORE and AFTER are folders that hold a built package corvel/ (build/py/python, for one).
On each corpus file of the size, corvel.get and corvel.patch of the key that
python_bench.py uses are called in turns, BEFORE then AFTER then AFTER then BEFORE, so that
both see the same load of a shared machine; the table gives the median time of a call and,
from getrusage around each call, its page faults and system time.
"""

import argparse
import glob
import importlib.util
import os
import resource
import statistics
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)
from compare import keys_for  # noqa: E402

CORPUS = os.path.join(BENCH, "corpus")


def load(tag, folder):
    """The extension module of the package in `folder`, under a name of its own."""
    found = glob.glob(os.path.join(folder, "corvel", "_corvel*.so"))
    if not found:
        sys.exit(f"no built module in {folder}/corvel")
    where = importlib.util.spec_from_file_location(f"{tag}._corvel", found[0])
    module = importlib.util.module_from_spec(where)
    where.loader.exec_module(module)
    return module


def measured(call):
    """Seconds, page faults and seconds of system time of one call()."""
    before = resource.getrusage(resource.RUSAGE_SELF)
    begin = time.perf_counter()
    call()
    seconds = time.perf_counter() - begin
    after = resource.getrusage(resource.RUSAGE_SELF)
    return seconds, after.ru_minflt - before.ru_minflt, after.ru_stime - before.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--size", default="1m")
    parser.add_argument("--calls", type=int, default=300)
    parser.add_argument("--shapes", default="lock,wide,mixed,deep")
    args = parser.parse_args()
    builds = {"before": load("before", args.before), "after": load("after", args.after)}

    print(f"Medians of {args.calls} calls each, alternated; faults and system time are means.")
    print()
    print("| call | before | after | after / before | faults before | faults after "
          "| system before | system after |")
    print("|---|---|---|---|---|---|---|---|")
    for shape in args.shapes.split(","):
        path = os.path.join(CORPUS, f"{shape}-{args.size}.toml")
        key, patch_arg = keys_for(shape, path)
        literal = patch_arg.split("=", 1)[1]
        with open(path, encoding="utf-8") as f:
            text = f.read()
        segments = key.split(".")
        # An int, which every build spells the same; the set literal is an integer.
        edit = {tuple(segments): int(literal)}
        for operation in ("get", "patch"):
            calls = {
                name: (lambda m=module: m.get(text, segments)) if operation == "get" else
                      (lambda m=module: m.patch(text, edit))
                for name, module in builds.items()
            }
            for call in calls.values():
                call()  # the first call of each maps what later ones may reuse
            samples = {name: [] for name in calls}
            for i in range(args.calls):
                order = ("before", "after") if i % 2 == 0 else ("after", "before")
                for name in order:
                    samples[name].append(measured(calls[name]))

            def median_ms(name):
                return statistics.median(s[0] for s in samples[name]) * 1e3

            def mean(name, field):
                return statistics.fmean(s[field] for s in samples[name])

            print(f"| {shape}-{args.size} {operation} | {median_ms('before'):.2f} ms "
                  f"| {median_ms('after'):.2f} ms | {median_ms('after') / median_ms('before'):.2f} "
                  f"| {mean('before', 1):.1f} | {mean('after', 1):.1f} "
                  f"| {mean('before', 2) * 1e3:.2f} ms | {mean('after', 2) * 1e3:.2f} ms |")


if __name__ == "__main__":
    main()
