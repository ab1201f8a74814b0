#!/usr/bin/env bash
# Checks the bash completion of corvel-core against the built program:
#   tests/completion_test.sh [PROGRAM]   (default: build/release/corvel-core)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
program=$(realpath "${1:-build/release/corvel-core}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# shellcheck source=completion/corvel-core.bash
source completion/corvel-core.bash

# compopt works only while bash itself runs a completion; record what it is asked for.
options=
compopt() { options+="$* "; }

failures=0
# expect WORD... -- CANDIDATE...: completes the last word of the command line WORD..., in
# which a word (--) stands for --.
expect() {
  local -a line=() want=()
  while [[ $1 != -- ]]; do
    if [[ $1 == '(--)' ]]; then
      line+=(--)
    else
      line+=("$1")
    fi
    shift
  done
  shift
  want=("$@")
  COMP_WORDS=(corvel-core "${line[@]}")
  COMP_CWORD=${#line[@]}
  COMPREPLY=()
  options=
  _corvel_core "$program"
  local got want_text
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  want_text=$(printf '%s\n' "${want[@]}" | sort)
  if [[ $got != "$want_text" ]]; then
    echo "FAIL: ${line[*]}"
    echo "  want: ${want[*]}"
    echo "  got:  ${COMPREPLY[*]}"
    failures=$((failures + 1))
  fi
}

example=examples/server.toml
expect '' -- config
expect --v -- --version
# Nothing follows the options.
expect --help '' --
expect config '' -- get patch
expect config get examples/ser -- examples/server.toml
# The root listing holds the comment above "title"; tables come from their headers.
expect config get $example '' -- title server. logging.
expect config get $example server.t -- server.tls.
expect config get $example server. -- server.host server.port server.workers \
  server.idle_timeout server.tls.
expect config patch $example 'logging.' -- logging.level= logging.targets=
[[ $options == *nospace* ]] || {
  echo "FAIL: patch keys without nospace"
  failures=$((failures + 1))
}
# Past the "=" of a patch argument comes a literal; past the key of get, nothing.
expect config patch $example server.port = '' --
expect config patch $example server.port = 1 log -- logging.
expect config get $example server.port '' --
# A value has no keys below it.
expect config get $example server.port. --

# Comment lines, the lines of multi-line values, quoted keys and header-like lines inside a
# multi-line string.
cat >"$tmp/tricky.toml" <<'EOF'
"my key" = 1
notes = """
fake = 1
[fake]
"""
s = '''x
[fake2]'''
list = [
  { c = 1 },
]
[[servers]]
name = "a"
EOF
expect config get "$tmp/tricky.toml" '' -- 'my\ key' notes s list servers

# The TOML version: its option and values, and the keys of a 1.1 file, which the program
# lists only with the option; the lines of an inline table over several lines are no keys.
cat >"$tmp/new.toml" <<'EOF'
deps = {
  core = { path = "a=b" }, # {
  "log" = [
    { level = 'x' },
  ],
}
t = 07:32
[srv]
port = 1
EOF
expect - -- --help --version --toml --keys --json --diff --check --existing
expect --toml '' -- 1.0 1.1
expect --toml = 1. -- 1.0 1.1
expect --toml 1.1 '' -- config
expect --toml 1.1 - -- --help --version --toml --keys --json --diff --check --existing
expect --toml 1.1 config '' -- get patch
expect --toml 1.1 config get "$tmp/new.toml" '' -- deps t srv.
expect --toml = 1.1 config patch "$tmp/new.toml" s -- srv.
expect config get "$tmp/new.toml" '' --

# The flags: each once, --diff or --check, and the operations that take them; the keys are
# listed as without them.
expect --json - -- --help --version --toml --keys
expect --diff --toml 1.1 - -- --help --version --toml --keys --existing
expect --existing --check - -- --help --version --toml --keys
expect --json config '' -- get
expect --diff --existing config '' -- patch
expect --check config patch $example 'logging.' -- logging.level= logging.targets=
expect --json --toml 1.1 config get "$tmp/new.toml" '' -- deps t srv.

# The key language: its option and values. With --keys toml, the keys come in TOML's key
# syntax, quoted where they need it (in the quotes the word starts with), a table with a "."
# and an array of tables with a "[" after it; past a selector come the keys of what it
# selects, past an inline table its keys, and an "=" inside quotes or brackets belongs to the
# key.
cat >"$tmp/cargo.toml" <<'EOF'
[package]
name = "demo"
"my key" = 1
'a.b' = 2
dotted.x = 3
t = { "q\"k" = 1, s = "}{[,", n = { m = 1 } }

[dependencies]
serde = { version = "1.0", features = ["derive"] }

[target.'cfg(unix)'.dependencies]
libc = "0.2"

[[bin]]
name = "a"

[bin.meta]
x = 1

[[bin]]
name = "b"
path = "b.rs"
EOF
cargo=$tmp/cargo.toml
expect --keys '' -- plain toml
expect --keys = t -- toml
expect --keys toml '' -- config
expect --keys plain config get "$cargo" '' -- package. dependencies. target. bin
expect --keys toml config get "$cargo" '' -- package. dependencies. target. 'bin\['
expect --keys toml config get "$cargo" b -- 'bin\['
[[ $options == *nospace* ]] || {
  echo "FAIL: an array of tables without nospace"
  failures=$((failures + 1))
}
expect --keys toml config get "$cargo" target. -- 'target.\"cfg\(unix\)\".'
expect --keys toml config get "$cargo" "'target.\"cfg(unix)\"." -- 'target."cfg(unix)".dependencies.'
expect --keys toml config get "$cargo" "\"target.'" -- "target.'cfg(unix)'."
expect --keys toml config get "$cargo" "\"target.'cfg(unix)'.dependencies." -- \
  "target.'cfg(unix)'.dependencies.libc"
expect --keys toml config get "$cargo" package. -- package.name 'package.\"my\ key\"' \
  'package.\"a.b\"' package.dotted.x package.t
expect --keys toml config get "$cargo" package.t. -- 'package.t.\"q\\\"k\"' package.t.s package.t.n
expect --keys toml config get "$cargo" 'bin[0].' -- 'bin\[0\].name' 'bin\[0\].meta.'
expect --keys toml config get "$cargo" 'bin[-1]' -- 'bin\[-1\].name' 'bin\[-1\].path'
expect --keys toml config patch "$cargo" "'bin[name = \"b\"].p" -- 'bin[name = "b"].path='
expect --keys toml config patch "$cargo" "'bin[name = \"b\"].path=" --
expect --keys = toml --toml 1.1 config patch "$cargo" d -- dependencies.
expect --keys toml config patch "$cargo" dependencies.serde. -- dependencies.serde.version= \
  dependencies.serde.features=
expect --keys toml config get "$cargo" dependencies.serde.version. --
expect --keys toml --keys plain config get "$cargo" b -- bin

# After the operation, the options may stand among the operands, up to a "--"; there they are
# offered for the operation alone, their values are completed, and the keys are listed in
# the key language and the TOML version that they name.
expect config get $example - -- --toml --keys --json
expect config get $example server.port --json - -- --toml --keys
expect config patch $example --diff - -- --toml --keys --existing
expect --existing config patch $example a=1 - -- --toml --keys --diff --check
expect config get --json $example server.t -- server.tls.
expect config get $example --json server.t -- server.tls.
expect config patch $example server.port = 1 --check log -- logging.
expect config patch $example --existing --toml = 1.1 server.p -- server.port=
expect config patch $example --toml '' -- 1.0 1.1
expect config patch $example --toml = -- 1.0 1.1
expect config get $example --keys = t -- toml
expect config get "$tmp/new.toml" --toml 1.1 '' -- deps t srv.
expect config get "$tmp/new.toml" --toml = 1.1 '' -- deps t srv.
expect config get "$cargo" --keys toml b -- 'bin\['
expect --keys toml config get "$cargo" --keys plain b -- bin
expect config get '(--)' --j --
expect config get '(--)' $example server.t -- server.tls.
expect config bogus $example - --

# Missing and faulty files complete nothing.
printf 'a = \n' >"$tmp/broken.toml"
expect config get "$tmp/missing.toml" '' --
expect config get "$tmp/broken.toml" '' --

if ((failures > 0)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "completion: all cases passed"
