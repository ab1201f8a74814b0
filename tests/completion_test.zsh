#!/usr/bin/env zsh
# Checks the zsh completion of corvel-core against the built program:
#   zsh tests/completion_test.zsh [PROGRAM [DIRECTORY]]
# PROGRAM defaults to build/release/corvel-core. DIRECTORY holds _corvel-core (default:
# completion/); an empty DIRECTORY leaves zsh to find it where it looks by itself, to check
# an installed package.
#
# Each case starts an interactive zsh on a pseudo-terminal, types the command line and a tab,
# and reads back the matches that the completion system was given, each with the suffix it
# gets: zsh's own completion, not a stand-in.
emulate -R zsh
setopt err_exit pipe_fail
zmodload zsh/zpty

cd ${0:A:h}/..
program=${${1:-build/release/corvel-core}:A}
directory=${2-completion}
[[ -n $directory ]] && directory=${directory:A}
tmp=$(mktemp -d)
trap 'rm -rf $tmp' EXIT
# The command as typed is corvel-core, so that the completion finds it as a user's does.
path=(${program:h} $path)

failures=0
# complete LINE: the matches for the end of LINE, one a line as "MATCH SUFFIX", SUFFIX being
# "space" unless the completion asked for another (an empty one, when the word goes on).
complete() {
  local line=$1 out= chunk
  zpty completion zsh -f -i
  if [[ -n $directory ]]; then
    zpty -w completion "fpath=(${(q)directory} \$fpath)"
  fi
  zpty -w completion "path=(${(q)program:h} \$path); cd ${(q)PWD}"
  # The first shell writes the dump of completion functions that the others load quickly.
  zpty -w completion "PROMPT=; RPROMPT=; autoload -Uz compinit; compinit -u -d ${(q)tmp}/zcompdump"
  zpty -w completion 'zstyle ":completion:*" list-grouped false; bindkey "^I" complete-word'
  # Records each match instead of adding it. The markers are split in two where they are
  # typed, so that the terminal's echo of these lines holds no marker.
  zpty -w completion 'compadd() {
    if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
    local -a hits suffix prefix
    zparseopts -E -a suffix S:
    zparseopts -E -a prefix p:
    builtin compadd -A hits "$@"
    local hit
    for hit in $hits; do print -r -- "<""match>${prefix[2]-}$hit ${suffix[2]-space}"; done
  }'
  zpty -w completion 'mark() { print -r -- "<""mark>" }; compprefuncs=(mark); comppostfuncs=(mark exit)'
  zpty -w -n completion "$line"$'\t'
  # The shell exits after the one completion, which ends the reads at the latest.
  while zpty -r completion chunk; do
    out+=$chunk
    [[ $out == *'<mark>'*'<mark>'* ]] && break
  done
  zpty -d completion
  out=${${out#*<mark>}%%<mark>*}
  print -r -- ${(F)${(M)${(f)out//$'\r'}:#<match>*}#<match>}
}

# expect WORD... -- MATCH...: completes the last word of the command line WORD..., in which a
# word (--) stands for --; each MATCH is "WORD SUFFIX".
expect() {
  local -a line want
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
  # The words before the last are quoted for the shell; the last is typed as it is.
  local typed=corvel-core word got want_text
  for word in "${(@)line[1,-2]}"; do
    typed+=" ${(q)word}"
  done
  got=$(complete "$typed ${line[-1]}" | sort)
  want_text=$(print -rl -- $want | sort)
  if [[ $got != $want_text ]]; then
    print -r -- "FAIL: ${line[*]}"
    print -r -- "  want: ${(j:, :)want}"
    print -r -- "  got:  ${(j:, :)${(f)got}}"
    (( failures += 1 ))
  fi
}

example=examples/server.toml
expect '' -- 'config space'
expect - -- '--help space' '-h space' '--version space' '-V space' '--toml space' \
  '--keys space' '--json space' '--diff space' '--check space' '--existing space'
# Nothing follows the options.
expect --help '' --
expect config '' -- 'get space' 'patch space'
expect config get examples/ser -- 'examples/server.toml space'
# The root listing holds the comment above "title"; tables come from their headers, and a
# table's word goes on with its keys.
expect config get $example '' -- 'title space' 'server. ' 'logging. '
expect config get $example server.t -- 'server.tls. '
expect config get $example server. -- 'server.host space' 'server.port space' \
  'server.workers space' 'server.idle_timeout space' 'server.tls. '
# A key of patch goes on with its literal.
expect config patch $example logging. -- 'logging.level= ' 'logging.targets= '
expect config patch $example server.p -- 'server.port= '
# Past the "=" of a patch argument comes a literal; past the key of get, nothing.
expect config patch $example server.port= --
expect config patch $example server.port=1 log -- 'logging. '
expect config get $example server.port '' --
# A value has no keys below it.
expect config get $example server.port. --

# Comment lines, the lines of multi-line values, quoted keys and header-like lines inside a
# multi-line string.
cat >$tmp/tricky.toml <<'EOF'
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
expect config get $tmp/tricky.toml '' -- 'my\ key space' 'notes space' 's space' \
  'list space' 'servers space'
# Unquoted, a blank in a match is quoted with a backslash; in quotes it is not.
expect config get $tmp/tricky.toml "'my" -- 'my key space'

# The TOML version: its option and values, and the keys of a 1.1 file, which the program
# lists only with the option; the lines of an inline table over several lines are no keys.
cat >$tmp/new.toml <<'EOF'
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
expect --toml '' -- '1.0 space' '1.1 space'
# The part before the version stays as typed.
expect --toml=1 -- '1.0 space' '1.1 space'
expect --toml 1.1 '' -- 'config space'
expect --toml 1.1 config get $tmp/new.toml '' -- 'deps space' 't space' 'srv. '
expect --toml=1.1 config patch $tmp/new.toml s -- 'srv. '
expect config get $tmp/new.toml '' --

# The flags: each once, --diff or --check, and the operations that take them; the keys are
# listed as without them.
expect --json - -- '--help space' '-h space' '--version space' '-V space' '--toml space' \
  '--keys space'
expect --diff --toml 1.1 - -- '--help space' '-h space' '--version space' '-V space' \
  '--toml space' '--keys space' '--existing space'
expect --json config '' -- 'get space'
expect --diff --existing config '' -- 'patch space'
expect --check config patch $example logging. -- 'logging.level= ' 'logging.targets= '
expect --json --toml 1.1 config get $tmp/new.toml '' -- 'deps space' 't space' 'srv. '

# The key language: its option and values. With --keys toml, the keys come in TOML's key
# syntax, quoted where they need it (in the quotes the word starts with), a table and an array
# of tables going on with a "." and a "["; past a selector come the keys of what it selects,
# past an inline table its keys, and an "=" inside quotes or brackets belongs to the key.
cat >$tmp/cargo.toml <<'EOF'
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
expect --keys '' -- 'plain space' 'toml space'
expect --keys=t -- 'toml space'
expect --keys toml '' -- 'config space'
expect --keys plain config get $cargo '' -- 'package. ' 'dependencies. ' 'target. ' 'bin space'
expect --keys toml config get $cargo '' -- 'package. ' 'dependencies. ' 'target. ' 'bin\[ '
expect --keys toml config get $cargo target. -- 'target.\"cfg\(unix\)\". '
expect --keys toml config get $cargo "'target.\"cfg(unix)\"." -- \
  'target."cfg(unix)".dependencies. '
expect --keys toml config get $cargo "\"target.'" -- "target.'cfg(unix)'. "
expect --keys toml config get $cargo '"target.' -- 'target.\"cfg(unix)\". '
expect --keys toml config get $cargo package. -- 'package.name space' \
  'package.\"my\ key\" space' 'package.\"a.b\" space' 'package.dotted.x space' 'package.t space'
expect --keys toml config get $cargo "'package.t." -- 'package.t."q\"k" space' 'package.t.s space' \
  'package.t.n space'
expect --keys toml config get $cargo 'bin\[0\].' -- 'bin\[0\].name space' 'bin\[0\].meta. '
expect --keys toml config get $cargo "'bin[-1]" -- 'bin[-1].name space' 'bin[-1].path space'
expect --keys toml config patch $cargo "'bin[name = \"b\"].p" -- 'bin[name = "b"].path= '
expect --keys toml config patch $cargo "'bin[name = \"b\"].path=" --
expect --keys=toml --toml 1.1 config patch $cargo d -- 'dependencies. '
expect --keys toml config patch $cargo dependencies.serde. -- 'dependencies.serde.version= ' \
  'dependencies.serde.features= '
expect --keys toml config get $cargo dependencies.serde.version. --
expect --keys toml --keys plain config get $cargo b -- 'bin space'

# After the operation, the options may stand among the operands, up to a "--"; there they are
# offered for the operation alone, their values are completed, and the keys are listed in
# the key language and the TOML version that they name.
expect config get $example - -- '--toml space' '--keys space' '--json space'
expect config get $example server.port --json - -- '--toml space' '--keys space'
expect config patch $example --diff - -- '--toml space' '--keys space' '--existing space'
expect --existing config patch $example a=1 - -- '--toml space' '--keys space' \
  '--diff space' '--check space'
expect config get --json $example server.t -- 'server.tls. '
expect config get $example --json server.t -- 'server.tls. '
expect config patch $example server.port=1 --check log -- 'logging. '
expect config patch $example --existing --toml=1.1 server.p -- 'server.port= '
expect config patch $example --toml '' -- '1.0 space' '1.1 space'
expect config patch $example --toml=1 -- '1.0 space' '1.1 space'
expect config get $example --keys=t -- 'toml space'
expect config get $tmp/new.toml --toml 1.1 '' -- 'deps space' 't space' 'srv. '
expect config get $tmp/new.toml --toml=1.1 '' -- 'deps space' 't space' 'srv. '
expect config get $cargo --keys toml b -- 'bin\[ '
expect --keys toml config get $cargo --keys plain b -- 'bin space'
expect config get '(--)' --j --
expect config get '(--)' $example server.t -- 'server.tls. '
expect config bogus $example - --

# Missing and faulty files complete nothing.
print 'a = ' >$tmp/broken.toml
expect config get $tmp/missing.toml '' --
expect config get $tmp/broken.toml '' --

if (( failures > 0 )); then
  print -r -- "$failures zsh completion case(s) failed"
  exit 1
fi
print -r -- "zsh completion: all cases passed"
