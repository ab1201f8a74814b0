#!/usr/bin/env bash
# The layer check on trees of one file: each case names the file, the header it includes and
# what the check must say (ok, or a text its failure holds).
#   layers_test.sh CMAKE CHECK_SCRIPT
set -uo pipefail
cmake=$1
script=$2
failed=0
check() {
  local tree out got
  tree=$(mktemp -d)
  mkdir -p "$tree/$(dirname "$1")"
  printf '#include "%s"\n' "$2" >"$tree/$1"
  if out=$("$cmake" -DSOURCE_DIR="$tree" -DSTAMP="$tree/stamp" -P "$script" 2>&1); then
    got=ok
  else
    got=$out
  fi
  rm -rf "$tree"
  if [[ $3 == ok && $got != ok ]] || [[ $3 != ok && $got != *"$3"* ]]; then
    echo "FAIL: $1 including $2: expected '$3', got: $got"
    failed=1
  fi
}
check src/config_file/a.cc document/document.h ok
check src/config_file/a.cc document/chars.h ok
check src/document/a.cc document/scan.h ok
check src/document/a.cc document/parser_impl.h ok
check src/config_file/a.cc document/scan.h '"document/scan.h", which is private to document'
check src/config_file/a.cc document/parser_impl.h "which is private to document"
check src/config_file/a.cc document/key_index.h "which is private to document"
check src/config_file/a.cc files/platform.h "which its layer may not use"
check src/support/a.cc document/document.h "which its layer may not use"
check src/other/a.cc support/memory.h "is no known layer"
exit $failed
