#!/usr/bin/env bash
# Checks that the man page takes its version and date from the build and the source, never
# from the clock, wherever the source comes from:
#   tests/man_page_test.sh CMAKE SOURCE_DIR [BUILT_PAGE VERSION]
# BUILT_PAGE, the compressed page of a build, is checked to carry VERSION.
set -euo pipefail

cmake=$1
source_dir=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A source tree with the page and its date stamp, as the repository has them.
mkdir -p "$tmp/tree/doc"
cp "$source_dir/doc/corvel-core.1" "$source_dir/doc/source-date" "$tmp/tree/doc/"
cp "$source_dir/.gitattributes" "$tmp/tree/"

# build NAME TREE: makes the page of TREE into $tmp/NAME/corvel-core.1.gz, with version 9.8.7.
build() {
  "$cmake" -DINPUT="$2/doc/corvel-core.1" -DOUTPUT="$tmp/$1/corvel-core.1.gz" -DVERSION=9.8.7 \
    -DSOURCE_DIR="$2" -DGIT="$(command -v git || true)" -DGZIP="$(command -v gzip)" \
    -P "$source_dir/cmake/man_page.cmake" 2>"$tmp/$1.log"
}

# expect NAME DATE: the page built as NAME is dated DATE and carries the version.
expect() {
  local th
  th=$(gzip -dc "$tmp/$1/corvel-core.1.gz" | grep '^\.TH ' || true)
  if [[ $th != ".TH CORVEL\\-CORE 1 $2 \"corvel-core 9.8.7\" \"User Commands\"" ]]; then
    fail "$1: want the date $2 and the version 9.8.7, got: $th"
  fi
  # gzip -n: no name and no time in the header, whose bytes 4 to 7 hold the time.
  if [[ $(od -An -tx1 -j4 -N4 "$tmp/$1/corvel-core.1.gz" | tr -d ' ') != 00000000 ]]; then
    fail "$1: the compressed page holds a time"
  fi
}

# SOURCE_DATE_EPOCH wins over everything, and two builds give the same bytes.
SOURCE_DATE_EPOCH=1000000000 build epoch "$tmp/tree"
expect epoch 2001-09-09
SOURCE_DATE_EPOCH=1000000000 build epoch-again "$tmp/tree"
cmp -s "$tmp/epoch/corvel-core.1.gz" "$tmp/epoch-again/corvel-core.1.gz" ||
  fail "two builds of one source differ"
if SOURCE_DATE_EPOCH=yesterday build malformed "$tmp/tree"; then
  fail "a SOURCE_DATE_EPOCH that is not a number was taken"
fi

if command -v git >/dev/null; then
  # A clone: the date of the last commit, whatever the time of the build.
  git -C "$tmp/tree" init -q
  git -C "$tmp/tree" add -A
  GIT_COMMITTER_DATE=@1234567890 git -C "$tmp/tree" -c user.name=test \
    -c user.email=test@example.org commit -q -m source
  (unset SOURCE_DATE_EPOCH && build clone "$tmp/tree")
  expect clone 2009-02-13
  SOURCE_DATE_EPOCH=1000000000 build clone-epoch "$tmp/tree"
  expect clone-epoch 2001-09-09

  # A tarball made by git archive: the date it stamps into doc/source-date.
  mkdir "$tmp/archive"
  git -C "$tmp/tree" archive HEAD | tar -x -C "$tmp/archive"
  (unset SOURCE_DATE_EPOCH && build archive "$tmp/archive")
  expect archive 2009-02-13

  # A copy without its history inside another work tree takes nothing from that one.
  mkdir "$tmp/tree/copy"
  cp -r "$tmp/tree/doc" "$tmp/tree/copy/"
  (unset SOURCE_DATE_EPOCH && build copy "$tmp/tree/copy")
  expect copy 1970-01-01
  grep -q "dated 1970-01-01" "$tmp/copy.log" || fail "copy: no warning about the date"
else
  echo "git not found: the clone and archive cases are skipped"
fi

# The page itself gives groff no warnings.
if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$tmp/epoch/corvel-core.1.gz" | groff -man -ww -z 2>&1)
  [[ -z $warnings ]] || fail "groff warns: $warnings"
fi

if (($# >= 4)); then
  th=$(gzip -dc "$3" | grep '^\.TH ')
  [[ $th == *"\"corvel-core $4\""* ]] || fail "the built page does not carry $4: $th"
fi

if ((failures > 0)); then
  echo "$failures man page case(s) failed"
  exit 1
fi
echo "man page: all cases passed"
