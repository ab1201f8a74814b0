#!/usr/bin/env bash
# Fuzzes one target for a while: fuzz/run.sh TARGET SECONDS [JOBS]
#   TARGET is parse, read_value, patch or containers, reading TOML 1.0, or parse_1_1,
#   read_value_1_1, patch_1_1 or containers_1_1, reading TOML 1.1 (seeded from
#   ../shared/toml-test-1.1).
# Builds the fuzz preset (clang, libFuzzer, ASan, UBSan) if needed, seeds a working corpus in
# fuzz/work/TARGET from the committed corpus and, where it is present, the toml-test suite in
# ../shared/toml-test, and fuzzes. Inputs that crash land in fuzz/work/artifacts/; once fixed,
# copy each one into fuzz/corpus/TARGET/ so that every build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: fuzz/run.sh parse|read_value|patch|containers[_1_1] SECONDS [JOBS]"
target=${1:?$usage}
seconds=${2:?$usage}
jobs=${3:-1}
suite=../shared/toml-test
case "$target" in
  parse | read_value | patch | containers) ;;
  parse_1_1 | read_value_1_1 | patch_1_1 | containers_1_1) suite=../shared/toml-test-1.1 ;;
  *) echo "unknown target $target" >&2; exit 2 ;;
esac

if [ ! -x "build/fuzz/fuzz/fuzz_$target" ]; then
  cmake --workflow --preset fuzz >/dev/null
fi
cmake --build build/fuzz --target "fuzz_$target" >/dev/null

work="fuzz/work/$target"
mkdir -p "$work" fuzz/work/artifacts
if [ -d "$suite" ] && [ -z "$(ls -A "$work")" ]; then
  n=0
  while IFS= read -r -d '' file; do
    n=$((n + 1))
    case "${target%_1_1}" in
      parse) cp "$file" "$work/suite-$n" ;;
      # The key line first, then the document.
      read_value) { printf 'a.b\n'; cat "$file"; } >"$work/suite-$n" ;;
      # The document, then a few patches, separated by NUL.
      patch) { cat "$file"; printf '\0a.b=1\0t.x="s"\0a=-'; } >"$work/suite-$n" ;;
      # The document, then edits of four bytes each.
      containers) { cat "$file"; printf '\0\0\0\0\0\1\1\1\3\2\0\0\0'; } >"$work/suite-$n" ;;
    esac
  done < <(find "$suite/valid" "$suite/invalid" -name '*.toml' -print0)
  echo "seeded $work with $n files from $suite"
fi

parallel=()
if [ "$jobs" -gt 1 ]; then
  parallel=(-jobs="$jobs" -workers="$jobs")
fi
exec "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" "${parallel[@]}" \
  -dict=fuzz/toml.dict -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix=fuzz/work/artifacts/ -print_final_stats=1 \
  "$work" "fuzz/corpus/$target"
