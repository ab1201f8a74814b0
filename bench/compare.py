#!/usr/bin/env python3
"""Whole-process timings of corvel-core against the limit and its peers; run by compare.sh.

Every time is the median of at least five runs of hyperfine, on copies of the corpus files in a
scratch folder (patches rewrite them). Ratios are what the targets speak of:
  get / wc -l        reading and checking the whole file against reading every byte once
  patch / rewrite    a safe patch of one key against reading the file and writing it back safely
  peers / get        how much slower another reader is on the same file
  selector / index   an edit through a selector against the same edit by index
Writes the table to bench/RESULTS.md and prints it.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(ROOT, "build/bench/corvel-core")
REWRITE = os.path.join(ROOT, "build/bench/bench/safe_rewrite")
TOMLPP = os.path.join(ROOT, "build/bench/peers/tomlpp_parse")
CORPUS = os.path.join(ROOT, "bench/corpus")
SHAPES = ("lock", "wide", "mixed", "deep")
SIZE_BYTES = {"1k": 1 << 10, "1m": 1 << 20, "20m": 20 << 20, "100m": 100 << 20}

ANALYSIS_MARKER = "<!-- analysis: written by hand, kept by compare.py -->"

TARGETS = {
    "patch_vs_rewrite": 1.5,
    "get_vs_wc": 4.0,
    "get_memory": 1.5,
    "patch_memory": 2.0,
    "deep_vs_lock": 2.0,
    "growth": 1.25,
    "scaling_10000": 1.5,
    "element_scaling_10000": 2.0,
    "selector_vs_index": 2.0,
    "tomlpp_vs_parse": 5.0,
}
# The array of the element edits: this many elements, one per line.
ELEMENTS = 100_000
# The selectors: an array of tables of this many members, and an array of this many elements.
SELECT_MEMBERS = 2_000_000
SELECT_ELEMENTS = 6_000_000


def hyperfine(commands, runs, prepare=None):
    """Median seconds of each command; `prepare` runs before each run, untimed."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(
            ["hyperfine", "-N", "--warmup", "2", "--runs", str(runs), "--export-json", out.name,
             "--style", "none"] + (["--prepare", prepare] if prepare else []) + commands,
            check=True, stdout=subprocess.DEVNULL)
        with open(out.name) as f:
            return [r["median"] for r in json.load(f)["results"]]


def peak_rss_kb(command):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def keys_for(shape, path):
    """A key near the end of the file to get, and an existing key to set."""
    with open(path, "rb") as f:
        f.seek(max(0, os.path.getsize(path) - 4096))
        tail = f.read().decode()
    if shape == "lock":
        # The last tables are members of an array of tables, which no key path reaches.
        return "version", "version=4"
    if shape == "wide":
        key = "settings." + re.findall(r"^(setting_\d+) =", tail, re.M)[-1]
        return key, key + "=7"
    if shape == "deep":
        key = re.findall(r"^\[([^\]]+)\]$", tail, re.M)[-1] + ".weight"
        return key, key + "=1"
    headers = re.findall(r"^\[(region\.[^\]]+\.health)\]$", tail, re.M)
    key = (headers[-1] if headers else "title") + ".interval"
    return key, key + "=30"


def fmt_ms(seconds):
    return f"{seconds * 1000:.1f} ms" if seconds < 10 else f"{seconds:.1f} s"


def verdict(value, target, lower_is_better=True):
    ok = value <= target if lower_is_better else value >= target
    return "meets" if ok else "misses"


def per_mb(r, what):
    return r[what] / r["bytes"] * 1e6


def target_rows(results, scaling, elements, selectors, baseline):
    """The targets on the 20 MB and 100 MB files (or the largest size timed), worst shape."""
    large = [sz for sz in ("20m", "100m") if any(k[1] == sz for k in results)]
    if not large:
        large = [max({k[1] for k in results}, key=lambda s: SIZE_BYTES[s])]
    at = [r for (_, sz), r in results.items() if sz in large]
    where = " and ".join(large)
    rows = []

    def add(name, value, target, lower=True, unit="×"):
        rows.append(f"| {name} | {value:.2f}{unit} | {'≤' if lower else '≥'} {target}{unit} "
                    f"| {verdict(value, target, lower)} |")

    add(f"get / wc -l ({where}, worst shape)", max(r["get"] / r["wc"] for r in at),
        TARGETS["get_vs_wc"])
    add(f"patch / safe rewrite ({where}, worst shape)",
        max(r["patch"] / r["rewrite"] for r in at), TARGETS["patch_vs_rewrite"])
    add(f"peak memory of get / file size ({where}, worst shape)",
        max(r["get_rss"] for r in at), TARGETS["get_memory"])
    add(f"peak memory of patch / file size ({where}, worst shape)",
        max(r["patch_rss"] for r in at), TARGETS["patch_memory"])
    for what in ("get", "patch"):
        deep = [per_mb(results[("deep", sz)], what) / per_mb(results[("lock", sz)], what)
                for sz in large if ("deep", sz) in results and ("lock", sz) in results]
        if deep:
            add(f"{what}: deep / lock per MB ({where}, worst)", max(deep), TARGETS["deep_vs_lock"])
    if all(sz in {k[1] for k in results} for sz in ("20m", "100m")):
        for what in ("get", "patch"):
            add(f"{what}: per MB at 100m / per MB at 20m (worst shape)",
                max(per_mb(results[(shape, "100m")], what) / per_mb(results[(shape, "20m")], what)
                    for shape in SHAPES), TARGETS["growth"])
    add("10,000 edits / 1 edit (wide table)", scaling[10000][0] / scaling[1][0],
        TARGETS["scaling_10000"])
    add(f"10,000 element edits / 1 (array of {ELEMENTS:,})",
        elements["edits"][10000] / elements["edits"][1], TARGETS["element_scaling_10000"])
    for row in selectors:
        add(f"`{row['edit']}` / `{row['by_index']}` ({row['what']})",
            row["select"] / row["index"], TARGETS["selector_vs_index"])
    tpp = [r["peers"]["toml++ parse"] / r["get"] for r in at if "toml++ parse" in r["peers"]]
    if tpp:
        add(f"toml++ parse / get ({where}, worst shape)", min(tpp), TARGETS["tomlpp_vs_parse"],
            lower=False)
    if baseline:
        add("get, this build / baseline (1 KB and 1 MB, worst)",
            max(t / b for t, b in baseline["get"].values()), 1.0)
        add("patch, this build / baseline (1 KB and 1 MB, worst)",
            max(t / b for t, b in baseline["patch"].values()), 1.0)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="1m 20m 100m")
    parser.add_argument("--peers-up-to", default="20m",
                        help="largest size the slow peers (tomllib) are timed on")
    parser.add_argument("--quick", action="store_true", help="five runs everywhere")
    parser.add_argument("--baseline", help="an earlier corvel-core to time beside this one on "
                        "the 1 KB and 1 MB files")
    args = parser.parse_args()
    sizes = args.sizes.split()

    subprocess.run([sys.executable, os.path.join(ROOT, "bench/gen_corpus.py"), CORPUS,
                    "--sizes", ",".join(["1k"] + sizes)], check=True)
    scratch = tempfile.mkdtemp(prefix="corvel-bench-")
    rows = []
    notes = [
        "tomlkit is not timed here, where every time is a whole process: bench/python_bench.sh "
        "times it in process against the Python module, in [RESULTS-python.md](RESULTS-python.md).",
    ]
    has_tomlpp = os.path.exists(TOMLPP)
    if not has_tomlpp:
        notes.append("toml++ is not timed: libtomlplusplus-dev could not be installed.")
    try:
        import tomllib  # noqa: F401
        has_tomllib = True
    except ImportError:
        has_tomllib = False
        notes.append("tomllib is not timed: Python 3.11 or later is needed.")

    peer_limit = SIZE_BYTES[args.peers_up_to]
    results = {}
    for size in sizes:
        for shape in SHAPES:
            source = os.path.join(CORPUS, f"{shape}-{size}.toml")
            path = os.path.join(scratch, f"{shape}-{size}.toml")
            shutil.copyfile(source, path)
            nbytes = os.path.getsize(path)
            get_key, patch_arg = keys_for(shape, path)
            runs = 5 if args.quick or SIZE_BYTES[size] >= (100 << 20) else 9
            commands = [
                f"wc -l {path}",
                f"{REWRITE} {path}",
                f"{TOOL} config get {path} {get_key}",
                f"{TOOL} config patch {path} {patch_arg}",
            ]
            peers = []
            if SIZE_BYTES[size] <= peer_limit:
                if has_tomlpp:
                    peers.append(("toml++ parse", f"{TOMLPP} {path}"))
                if has_tomllib:
                    peers.append(("tomllib load", f"{sys.executable} -c "
                                  f"\"import sys,tomllib;tomllib.load(open(sys.argv[1],'rb'))\" {path}"))
            times = hyperfine(commands + [c for _, c in peers], runs)
            wc, rewrite, get, patch = times[:4]
            r = {
                "bytes": nbytes, "wc": wc, "rewrite": rewrite, "get": get, "patch": patch,
                "peers": dict(zip([n for n, _ in peers], times[4:])),
                "get_rss": peak_rss_kb([TOOL, "config", "get", path, get_key]) * 1024 / nbytes,
                "patch_rss": peak_rss_kb([TOOL, "config", "patch", path, patch_arg]) * 1024 / nbytes,
            }
            results[(shape, size)] = r
            print(f"{shape}-{size}: get {fmt_ms(get)} patch {fmt_ms(patch)} "
                  f"wc {fmt_ms(wc)} rewrite {fmt_ms(rewrite)}", file=sys.stderr)

    # Small files: a 1 KB file against /bin/true, and with --baseline the 1 KB and 1 MB files
    # against an earlier build, each pair timed in one hyperfine run.
    small = {}
    baseline = {"get": {}, "patch": {}} if args.baseline else None
    for size in ("1k", "1m"):
        for shape in SHAPES:
            path = os.path.join(scratch, f"{shape}-{size}.toml")
            shutil.copyfile(os.path.join(CORPUS, f"{shape}-{size}.toml"), path)
            get_key, patch_arg = keys_for(shape, path)
            commands = [f"{TOOL} config get {path} {get_key}",
                        f"{TOOL} config patch {path} {patch_arg}"]
            if size == "1k":
                commands.append("/bin/true")
            if args.baseline:
                commands += [f"{args.baseline} config get {path} {get_key}",
                             f"{args.baseline} config patch {path} {patch_arg}"]
            times = hyperfine(commands, 50 if size == "1k" else 15)
            get, patch = times[0], times[1]
            if size == "1k":
                small[shape] = (times[2], get, patch)
            if args.baseline:
                baseline["get"][(shape, size)] = (get, times[-2])
                baseline["patch"][(shape, size)] = (patch, times[-1])

    # Scaling: many edits in one run of patch on the wide table of the largest size up to 20m.
    wide_size = "20m" if "20m" in sizes else sizes[0]
    wide = os.path.join(scratch, f"wide-{wide_size}.toml")
    with open(wide) as f:
        keys = re.findall(r"^(setting_\d+) =", f.read(), re.M)
    arg_max = os.sysconf("SC_ARG_MAX") // 2
    scaling = {}
    for count in (1, 100, 10000):
        step = max(1, len(keys) // count)
        edits = [f"settings.{k}=1" for k in keys[::step][:count]]
        # One run of the tool takes them all unless they pass the system's argument limit.
        batches, batch, length = [], [], 0
        for edit in edits:
            if length + len(edit) + 1 > arg_max:
                batches.append(batch)
                batch, length = [], 0
            batch.append(edit)
            length += len(edit) + 1
        batches.append(batch)
        script = os.path.join(scratch, f"edits-{count}.sh")
        with open(script, "w") as f:
            for b in batches:
                f.write(f"{TOOL} config patch {wide} " + " ".join(b) + "\n")
        scaling[count] = (hyperfine([f"sh {script}"], 5)[0], len(batches))

    elements = element_edits(scratch, sizes)
    selectors = selector_edits(scratch, 5 if args.quick else 9)

    gets = {}
    for size in ["1k"] + sizes:
        path = os.path.join(scratch, f"wide-{size}.toml")
        if not os.path.exists(path):
            shutil.copyfile(os.path.join(CORPUS, f"wide-{size}.toml"), path)
        get_key, _ = keys_for("wide", path)
        gets[size] = (hyperfine([f"{TOOL} config get {path} {get_key}"], 5)[0],
                      os.path.getsize(path))

    shutil.rmtree(scratch)
    report = render(results, small, scaling, elements, selectors, gets, sizes, notes, baseline)
    # A written analysis of the results, after the marker, is kept for the next run to revise.
    results_path = os.path.join(ROOT, "bench/RESULTS.md")
    if os.path.exists(results_path):
        with open(results_path) as f:
            old = f.read()
        if ANALYSIS_MARKER in old:
            report += "\n" + old[old.index(ANALYSIS_MARKER):]
    with open(results_path, "w") as f:
        f.write(report)
    print(report)


def element_edits(scratch, sizes):
    """Element and member edits in the TOML key language, each beside the safe rewrite of its
    file: an append to a long array written one element per line, an edit inside a member of
    the largest lock file, and many element edits in one run."""
    path = os.path.join(scratch, "elements.toml")
    with open(path, "w") as f:
        f.write("# One element per line.\nname = \"big\"\nitems = [\n")
        f.writelines(f'  "item-{i:06d}",\n' for i in range(ELEMENTS))
        f.write("]\n")
    keys = f"{TOOL} --keys toml config patch"
    out = {"bytes": os.path.getsize(path)}
    out["append_rewrite"], out["append"] = hyperfine(
        [f"{REWRITE} {path}", f"{keys} {path} 'items+=\"new\"'"], 9)
    lock_size = "20m" if "20m" in sizes else sizes[0]
    lock = os.path.join(scratch, f"lock-{lock_size}.toml")
    if not os.path.exists(lock):
        shutil.copyfile(os.path.join(CORPUS, f"lock-{lock_size}.toml"), lock)
    out["lock"] = lock_size
    out["member_rewrite"], out["member"] = hyperfine(
        [f"{REWRITE} {lock}", f"{keys} {lock} 'package[-1].version=\"9.9.9\"'"], 9)
    out["edits"] = {}
    for count in (1, 100, 10000):
        step = ELEMENTS // count
        script = os.path.join(scratch, f"element-edits-{count}.sh")
        with open(script, "w") as f:
            f.write(f"{keys} {path} " +
                    " ".join(f"'items[{i}]=\"x{i}\"'" for i in range(0, ELEMENTS, step)[:count]) +
                    "\n")
        out["edits"][count] = hyperfine([f"sh {script}"], 5)[0]
    return out


def shown(edits):
    """Edits as a person types them after the file: a lone one bare, more quoted as needed."""
    return edits[0] if len(edits) == 1 else shlex.join(edits)


def selector_edits(scratch, runs):
    """A selector against the same edit by index, each run on a fresh copy: over the members of
    a long array of tables, and over a long array right after an insert into it, where the
    elements have an order that edits keep."""
    members = os.path.join(scratch, "members.toml")
    with open(members, "w") as f:
        f.write("# Members.\n")
        f.writelines(f"\n[[a]]\nn = {i}\nx = 0\n" for i in range(SELECT_MEMBERS))
    elements = os.path.join(scratch, "array.toml")
    with open(elements, "w") as f:
        f.write("a = [" + ", ".join(map(str, range(SELECT_ELEMENTS))) + "]\n")
    work = os.path.join(scratch, "selected.toml")
    keys = f"{TOOL} --keys toml config patch {work}"
    rows = []
    for what, source, edit, by_index in (
            (f"{SELECT_MEMBERS:,} members", members, ["a[n = 5].x=2"], ["a[5].x=2"]),
            (f"{SELECT_ELEMENTS:,} elements", elements, ["a[0]+=7", "a[= 5]=-"],
             ["a[0]+=7", "a[6]=-"])):
        select, index = hyperfine([f"{keys} {shlex.join(edit)}", f"{keys} {shlex.join(by_index)}"],
                                  runs, prepare=f"cp {source} {work}")
        rows.append({"what": what, "bytes": os.path.getsize(source), "edit": shown(edit),
                     "by_index": shown(by_index), "select": select, "index": index})
    for path in (members, elements, work):
        os.remove(path)
    return rows


def machine_line():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem = 0
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) // (1 << 20)
    return (f"{model}, {os.cpu_count()} cores, {mem} GiB, Linux {platform.release()}, "
            f"transparent huge pages: "
            + open("/sys/kernel/mm/transparent_hugepage/enabled").read().strip())


def render(results, small, scaling, elements, selectors, gets, sizes, notes, baseline):
    out = ["# Benchmark results", "",
           f"Measured {datetime.date.today().isoformat()} by `bench/compare.sh` on {machine_line()}.",
           "Times are medians of hyperfine runs (at least five) of whole processes; memory is peak "
           "resident set size as a multiple of the file size.", ""]
    out += ["## Targets", "", "| target | measured | wanted | |", "|---|---|---|---|"]
    out += target_rows(results, scaling, elements, selectors, baseline)
    out += ["", "## Against the limit", "",
            "| file | MB | wc -l | safe rewrite | get | get / wc | patch | patch / rewrite "
            "| get mem | patch mem |",
            "|---|---|---|---|---|---|---|---|---|---|"]
    for (shape, size), r in results.items():
        out.append(
            f"| {shape}-{size} | {r['bytes'] / 1e6:.1f} | {fmt_ms(r['wc'])} | {fmt_ms(r['rewrite'])} "
            f"| {fmt_ms(r['get'])} | {r['get'] / r['wc']:.1f}× | {fmt_ms(r['patch'])} "
            f"| {r['patch'] / r['rewrite']:.2f}× | {r['get_rss']:.2f}× | {r['patch_rss']:.2f}× |")
    out += ["", "## Against other readers", "",
            "| file | corvel-core get | toml++ parse | toml++ / get | tomllib load | tomllib / get |",
            "|---|---|---|---|---|---|"]
    for (shape, size), r in results.items():
        if not r["peers"]:
            continue
        tpp = r["peers"].get("toml++ parse")
        tl = r["peers"].get("tomllib load")
        cells = [fmt_ms(r["get"])]
        for peer in (tpp, tl):
            cells += [fmt_ms(peer), f"{peer / r['get']:.1f}×"] if peer else ["-", "-"]
        out.append(f"| {shape}-{size} | " + " | ".join(cells) + " |")
    lock_1m = results.get(("lock", "1m"))
    if lock_1m:
        out += ["", f"patch of one key in lock-1m: {fmt_ms(lock_1m['patch'])}, "
                f"{17.0 / lock_1m['patch']:.0f}× faster than the 17 s the issue quotes for tomlkit."]
    out += ["", "## Start-up (1 KB files)", "",
            "| file | /bin/true | get | get / true | patch | patch / true |", "|---|---|---|---|---|---|"]
    for shape, (true, get, patch) in small.items():
        out.append(f"| {shape}-1k | {fmt_ms(true)} | {fmt_ms(get)} | {get / true:.2f}× "
                   f"| {fmt_ms(patch)} | {patch / true:.2f}× |")
    if baseline:
        out += ["", "## Against the baseline build", "",
                "| file | get | baseline get | ratio | patch | baseline patch | ratio |",
                "|---|---|---|---|---|---|---|"]
        for key, (get, base_get) in baseline["get"].items():
            patch, base_patch = baseline["patch"][key]
            out.append(f"| {key[0]}-{key[1]} | {fmt_ms(get)} | {fmt_ms(base_get)} "
                       f"| {get / base_get:.2f}× | {fmt_ms(patch)} | {fmt_ms(base_patch)} "
                       f"| {patch / base_patch:.2f}× |")
    out += ["", "## Scaling", "", "Edits in one run of `config patch` on the wide table:", "",
            "| edits | time | runs of the tool | / 1 edit |", "|---|---|---|---|"]
    one = scaling[1][0]
    for count, (t, runs) in scaling.items():
        out.append(f"| {count} | {fmt_ms(t)} | {runs} | {t / one:.2f}× |")
    out += ["", f"## Element edits (`--keys toml`)", "",
            "| edit | file | safe rewrite | patch | patch / rewrite |", "|---|---|---|---|---|",
            f"| `items+=\"new\"` | {ELEMENTS:,} elements, {elements['bytes'] / 1e6:.1f} MB "
            f"| {fmt_ms(elements['append_rewrite'])} | {fmt_ms(elements['append'])} "
            f"| {elements['append'] / elements['append_rewrite']:.2f}× |",
            f"| `package[-1].version=\"9.9.9\"` | lock-{elements['lock']} "
            f"| {fmt_ms(elements['member_rewrite'])} | {fmt_ms(elements['member'])} "
            f"| {elements['member'] / elements['member_rewrite']:.2f}× |",
            "", "Element edits `items[N]=...` in one run on the same array:", "",
            "| edits | time | / 1 edit |", "|---|---|---|"]
    for count, t in elements["edits"].items():
        out.append(f"| {count} | {fmt_ms(t)} | {t / elements['edits'][1]:.2f}× |")
    out += ["", "Selectors against the same edit by index, on a fresh copy each run:", "",
            "| file | MB | selector | time | by index | time | ratio |",
            "|---|---|---|---|---|---|---|"]
    for row in selectors:
        out.append(f"| {row['what']} | {row['bytes'] / 1e6:.1f} | `{row['edit']}` "
                   f"| {fmt_ms(row['select'])} | `{row['by_index']}` | {fmt_ms(row['index'])} "
                   f"| {row['select'] / row['index']:.2f}× |")
    out += ["", "`config get` of the last key of the wide table, by size:", "",
            "| size | MB | time | ms per MB |", "|---|---|---|---|"]
    for size, (t, nbytes) in gets.items():
        out.append(f"| {size} | {nbytes / 1e6:.3f} | {fmt_ms(t)} | {t * 1000 / (nbytes / 1e6):.2f} |")
    out += ["", "## Notes", ""] + [f"- {n}" for n in notes] + [""]
    return "\n".join(out)


if __name__ == "__main__":
    main()
