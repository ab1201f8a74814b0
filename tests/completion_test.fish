#!/usr/bin/env fish
# Checks the fish completion of corvel-core against the built program:
#   fish tests/completion_test.fish [PROGRAM [FILE]]
# PROGRAM defaults to build/release/corvel-core, FILE to completion/corvel-core.fish; an empty
# FILE leaves fish to load the completion from where it looks by itself, to check an installed
# package. The matches are fish's own, from `complete -C`.

cd (status dirname)/..
set -l program (realpath (string replace -r '^$' build/release/corvel-core -- "$argv[1]"))
set -q argv[2]; or set argv[2] completion/corvel-core.fish
if test -n "$argv[2]"
    source $argv[2]
end
set -l tmp (mktemp -d)
# The command as typed is corvel-core, so that the completion finds it as a user's does.
set -x PATH (dirname $program) $PATH

set -g failures 0
# expect WORD... -- MATCH...: completes the last word of the command line WORD..., in which a
# word (--) stands for --.
function expect
    set -l split (contains -i -- -- $argv)
    set -l line (string replace -r -- '^\(--\)$' -- $argv[1..(math $split - 1)])
    set -l want $argv[(math $split + 1)..-1]
    # The words before the last are quoted for the shell; the last is typed as it is.
    set -l typed corvel-core
    for word in $line[1..-2]
        set -a typed (string escape -- $word)
    end
    set -l got (complete -C "$typed $line[-1]" | string replace -r '\t.*' '' | sort)
    set -l want_sorted (printf '%s\n' $want | sort)
    if test "$got" != "$want_sorted"
        echo "FAIL: $line"
        echo "  want: $want_sorted"
        echo "  got:  $got"
        set failures (math $failures + 1)
    end
end

set -l example examples/server.toml
expect '' -- config
expect - -- -h --help -V --version --toml --keys --json --diff --check --existing
# Nothing follows the options.
expect --help '' --
expect config '' -- get patch
expect config get examples/ser -- examples/server.toml
# The root listing holds the comment above "title"; tables come from their headers.
expect config get $example '' -- title server. logging.
expect config get $example server.t -- server.tls.
expect config get $example server. -- server.host server.port server.workers \
    server.idle_timeout server.tls.
# Fish adds no space after the "=" of a key of patch, nor after the "." of a table.
expect config patch $example logging. -- logging.level= logging.targets=
expect config patch $example server.p -- server.port=
# Past the "=" of a patch argument comes a literal; past the key of get, nothing.
expect config patch $example server.port= --
expect config patch $example server.port=1 log -- logging.
expect config get $example server.port '' --
# A value has no keys below it.
expect config get $example server.port. --

# Comment lines, the lines of multi-line values, quoted keys and header-like lines inside a
# multi-line string.
printf '%s\n' '"my key" = 1' 'notes = """' 'fake = 1' '[fake]' '"""' "s = '''x" "[fake2]'''" \
    'list = [' '  { c = 1 },' ']' '[[servers]]' 'name = "a"' >$tmp/tricky.toml
expect config get $tmp/tricky.toml '' -- 'my key' notes s list servers
expect config get $tmp/tricky.toml "'my" -- 'my key'

# The TOML version: its option and values, and the keys of a 1.1 file, which the program
# lists only with the option; the lines of an inline table over several lines are no keys.
printf '%s\n' 'deps = {' '  core = { path = "a=b" }, # {' '  "log" = [' "    { level = 'x' }," \
    '  ],' '}' 't = 07:32' '[srv]' 'port = 1' >$tmp/new.toml
expect --toml '' -- 1.0 1.1
expect --toml=1 -- --toml=1.0 --toml=1.1
expect --toml 1.1 '' -- config
expect --toml 1.1 config '' -- get patch
expect --toml 1.1 config get $tmp/new.toml '' -- deps t srv.
expect --toml=1.1 config patch $tmp/new.toml s -- srv.
expect config get $tmp/new.toml '' --

# The flags: each once, --diff or --check, and the operations that take them; the keys are
# listed as without them.
expect --json - -- -h --help -V --version --toml --keys
expect --diff --toml 1.1 - -- -h --help -V --version --toml --keys --existing
expect --json config '' -- get
expect --diff --existing config '' -- patch
expect --check config patch $example logging. -- logging.level= logging.targets=
expect --json --toml 1.1 config get $tmp/new.toml '' -- deps t srv.

# The key language: its option and values. With --keys toml, the keys come in TOML's key
# syntax, quoted where they need it (in the quotes the word starts with), a table and an array
# of tables going on with a "." and a "["; past a selector come the keys of what it selects,
# past an inline table its keys, and an "=" inside quotes or brackets belongs to the key.
printf '%s\n' '[package]' 'name = "demo"' '"my key" = 1' "'a.b' = 2" 'dotted.x = 3' \
    't = { "q\\"k" = 1, s = "}{[,", n = { m = 1 } }' '' \
    '[dependencies]' 'serde = { version = "1.0", features = ["derive"] }' '' \
    "[target.'cfg(unix)'.dependencies]" 'libc = "0.2"' '' '[[bin]]' 'name = "a"' '' \
    '[bin.meta]' 'x = 1' '' '[[bin]]' 'name = "b"' 'path = "b.rs"' >$tmp/cargo.toml
set -l cargo $tmp/cargo.toml
expect --keys '' -- plain toml
expect --keys=t -- --keys=toml
expect --keys toml '' -- config
expect --keys plain config get $cargo '' -- package. dependencies. target. bin
# Fish adds a space after a lone "bin[": the first and the last member stop the word there.
expect --keys toml config get $cargo '' -- package. dependencies. target. 'bin[0].' 'bin[-1].'
expect --keys toml config patch $cargo b -- 'bin[0].' 'bin[-1].'
expect --keys toml config get $cargo target. -- 'target."cfg(unix)".'
expect --keys toml config get $cargo "'target.\"cfg(unix)\"." -- 'target."cfg(unix)".dependencies.'
expect --keys toml config get $cargo "\"target.'" -- "target.'cfg(unix)'."
expect --keys toml config get $cargo package. -- package.name 'package."my key"' \
    'package."a.b"' package.dotted.x package.t
expect --keys toml config get $cargo package.t. -- 'package.t."q\\"k"' package.t.s package.t.n
expect --keys toml config get $cargo "'bin[0]." -- 'bin[0].name' 'bin[0].meta.'
expect --keys toml config get $cargo "'bin[-1]" -- 'bin[-1].name' 'bin[-1].path'
expect --keys toml config patch $cargo "'bin[name = \"b\"].p" -- 'bin[name = "b"].path='
expect --keys toml config patch $cargo "'bin[name = \"b\"].path=" --
expect --keys=toml --toml 1.1 config patch $cargo d -- dependencies.
expect --keys toml config patch $cargo dependencies.serde. -- dependencies.serde.version= \
    dependencies.serde.features=
expect --keys toml config get $cargo dependencies.serde.version. --
expect --keys toml --keys plain config get $cargo b -- bin

# After the operation, the options may stand among the operands, up to a "--"; there they are
# offered for the operation alone, their values are completed, and the keys are listed in
# the key language and the TOML version that they name.
expect config get $example - -- --toml --keys --json
expect config get $example server.port --json - -- --toml --keys
expect config patch $example --diff - -- --toml --keys --existing
expect --existing config patch $example a=1 - -- --toml --keys --diff --check
expect config get --json $example server.t -- server.tls.
expect config get $example --json server.t -- server.tls.
expect config patch $example server.port=1 --check log -- logging.
expect config patch $example --existing --toml=1.1 server.p -- server.port=
expect config patch $example --toml '' -- 1.0 1.1
expect config patch $example --toml=1 -- --toml=1.0 --toml=1.1
expect config get $example --keys=t -- --keys=toml
expect config get $tmp/new.toml --toml 1.1 '' -- deps t srv.
expect config get $tmp/new.toml --toml=1.1 '' -- deps t srv.
expect config get $cargo --keys toml b -- 'bin[0].' 'bin[-1].'
expect --keys toml config get $cargo --keys plain b -- bin
expect config get '(--)' --j --
expect config get '(--)' $example server.t -- server.tls.
expect config bogus $example - --

# Missing and faulty files complete nothing.
printf 'a = \n' >$tmp/broken.toml
expect config get $tmp/missing.toml '' --
expect config get $tmp/broken.toml '' --

rm -rf $tmp
if test $failures -gt 0
    echo "$failures fish completion case(s) failed"
    exit 1
end
echo "fish completion: all cases passed"
