# Fish completion for corvel-core: the options, the command group, the operations, file names,
# and the key paths of the named file, which corvel-core itself lists, in the key language
# that --keys names. Installed as share/fish/vendor_completions.d/corvel-core.fish; the keys
# are found as the bash completion finds them.

# One key of a key/value line or a header: bare, or quoted without escapes; and a dotted key
# path, blanks allowed around the dots.
set -g __corvel_core_segment '[A-Za-z0-9_-]+|"[^"\\\\]*"|\'[^\']*\''
set -g __corvel_core_path "(?:$__corvel_core_segment)(?:[[:blank:]]*\\.[[:blank:]]*(?:$__corvel_core_segment))*"

# Prints the key path that the key spelling $argv[1] (as the file writes it) names, its
# segments joined by ".". Fails for a key that holds a "." itself, which no key path can reach.
function __corvel_core_decode
    set -l rest $argv[1]
    set -l decoded
    while string match -rq -- "^[[:blank:]]*(?<segment>$__corvel_core_segment)[[:blank:]]*(?<dot>\\.(?<after>.*))?\$" $rest
        set rest "$after"
        if string match -qr -- '^["\']' $segment
            set segment (string sub -s 2 -e -1 -- $segment)
        end
        if test -z "$segment"; or string match -q -- '*.*' $segment
            return 1
        end
        set -a decoded $segment
        if test -z "$dot"
            string join . -- $decoded
            return 0
        end
    end
    return 1
end

# Given the state after the lines before one line ($argv[1] the delimiter of a multi-line
# string still open, or empty; $argv[2] how many brackets of arrays and inline tables are
# still open) and that line $argv[3], prints the state after it: the delimiter and the depth,
# one a line.
function __corvel_core_scan
    set -l open $argv[1]
    set -l depth $argv[2]
    set -l rest $argv[3]
    while test -n "$rest"
        if test -n "$open"
            string match -rq -- (string escape --style=regex -- $open)'(?<after>.*)$' $rest
            or break
            set rest "$after"
            set open ''
            continue
        end
        # The first delimiter, bracket or comment, and what follows it.
        string match -rq -- '^[^]"\'#{}[]*?(?<token>"""|\'\'\'|[]"\'#{}[])(?<after>.*)$' $rest
        or break
        set rest "$after"
        switch $token
            case '"""' "'''"
                set open $token
            case '"'
                string match -rq -- '^(?:[^"\\\\]|\\\\.)*"(?<after>.*)$' $rest
                or break
                set rest "$after"
            case "'"
                string match -rq -- "^[^']*'(?<after>.*)\$" $rest
                or break
                set rest "$after"
            case '#'
                break
            case '{' '['
                set depth (math $depth + 1)
            case '*'
                set depth (math "max(0, $depth - 1)")
        end
    end
    printf '%s\n' "$open" $depth
end

# Prints the completions under the table at key path $argv[3] of file $argv[2], asking the
# program $argv[1] with the global options that follow in $argv: "PATH" for a value or an
# array of tables, "PATH." for a table, one a line.
function __corvel_core_keys
    set -l program $argv[1]
    set -l file $argv[2]
    set -l prefix $argv[3]
    set -l options $argv[4..-1]
    # No marker is echoed after the output: fish may put a builtin's output ahead of what a
    # program wrote before it.
    set -l listing ($program $options config get "$file" "$prefix" 2>/dev/null); or return 0
    # A table's listing ends with an empty line; a value's text, which is trimmed, does not.
    test (count $listing) -ge 1; and test -z "$listing[-1]"; or return 0
    set -l base ''
    test -n "$prefix"; and set base $prefix.

    # The listed lines: comment lines, blank lines, "key path = value" lines, and the further
    # lines of values that span several lines (multi-line strings, arrays, and in TOML 1.1
    # inline tables, whose lines may look like key/value lines).
    set -l state '' 0
    set -l entry "^[[:blank:]]*(?<spelling>$__corvel_core_path)[[:blank:]]*=(?<value>.*)\$"
    for line in $listing
        if test -z "$state[1]"; and test $state[2] -eq 0; and string match -rq -- $entry $line
            if set -l key (__corvel_core_decode "$spelling")
                printf '%s\n' "$base$key"
            end
            set line "$value"
        end
        set state (__corvel_core_scan $state[1] $state[2] "$line")
    end

    # Tables have header lines of their own and are not listed. Lines that look like headers
    # may stand inside multi-line strings, so each table found is checked with the program.
    set -l names
    set -l kinds
    set -l header "^[[:blank:]]*(?<kind>\\[\\[?)[[:blank:]]*(?<spelling>$__corvel_core_path)[[:blank:]]*\\]"
    for line in (grep -e '^[[:blank:]]*\[' -- $file 2>/dev/null)
        string match -rq -- $header $line; or continue
        set -l decoded (__corvel_core_decode "$spelling"); or continue
        # The rest of the key path below the table asked for, with a "." after it.
        set -l name .$decoded.
        set -l lead (string length -- ".$base")
        test (string sub -l $lead -- $name) = ".$base"; or continue
        set name (string sub -s (math $lead + 1) -- $name)
        test -n "$name"; or continue
        if string match -q -- '*.*.*' $name; or test "$kind" = '['
            set name (string split -m 1 -- . $name)[1]
            contains -- $name $names; and continue
            set -a names $name
            set -a kinds table
        else
            set name (string sub -e -1 -- $name)
            if set -l at (contains -i -- $name $names)
                set kinds[$at] array
            else
                set -a names $name
                set -a kinds array
            end
        end
    end
    for i in (seq (count $names))
        if $program $options config get "$file" "$base$names[$i]" >/dev/null 2>&1
            if test $kinds[$i] = table
                printf '%s\n' "$base$names[$i]."
            else
                printf '%s\n' "$base$names[$i]"
            end
        end
    end
end

# Prints the keys that the TOML key path $argv[1] names, its selectors dropped, one a line.
# Fails for a text that is no key path, or one with a key this completion does not decode (a
# basic string with escapes).
function __corvel_core_toml_path
    set -l rest $argv[1]
    string match -qr -- '[^[:blank:]]' $rest; or return 0
    set -l selector '\[(?:[^]"\']|"(?:[^"\\\\]|\\\\.)*"|\'[^\']*\')*\]'
    while string match -rq -- "^[[:blank:]]*(?<segment>$__corvel_core_segment)(?:$selector)*[[:blank:]]*(?<dot>\\.(?<after>.*))?\$" $rest
        set rest "$after"
        if string match -qr -- '^["\']' $segment
            set segment (string sub -s 2 -e -1 -- $segment)
        end
        printf '%s\n' "$segment"
        test -n "$dot"; or return 0
    end
    return 1
end

# Prints key $argv[1] as a TOML key path writes it: bare where it can be, else in basic
# quotes; in the quotes that $argv[2] names (' or "), where it is given and they can hold the
# key.
function __corvel_core_spell
    set -l key $argv[1]
    if test -z "$argv[2]"; and string match -qr -- '^[A-Za-z0-9_-]+$' $key
        printf '%s' $key
    else if test "$argv[2]" = "'"; and not string match -q -- "*'*" $key
        printf "'%s'" $key
    else
        set key (string replace -a -- '\\' '\\\\' "$key")
        printf '"%s"' (string replace -a -- '"' '\\"' "$key")
    end
end

# Prints, for the TOML key path $argv[1] as typed so far, the path of the place whose keys
# complete it and the text that they follow, one a line: the text before its last "." outside
# quotes and brackets, and that text with the "."; or all of a text that ends in a selector,
# and that text with a "." added. Fails when an "=" outside quotes and brackets has ended the
# key: what follows is a literal.
function __corvel_core_toml_split
    set -l text $argv[1]
    set -l chars (string split '' -- $text)
    set -l quote ''
    set -l depth 0
    set -l dot 0
    set -l i 1
    while test $i -le (count $chars)
        set -l c $chars[$i]
        if test -n "$quote"
            if test "$quote" = '"'; and test "$c" = '\\'
                set i (math $i + 1)
            else if test "$c" = "$quote"
                set quote ''
            end
        else
            switch $c
                case '"' "'"
                    set quote $c
                case '['
                    set depth (math $depth + 1)
                case ']'
                    set depth (math "max(0, $depth - 1)")
                case .
                    test $depth -gt 0; or set dot $i
                case =
                    test $depth -gt 0; or return 1
            end
        end
        set i (math $i + 1)
    end
    if test -z "$quote"; and test $depth -eq 0; and string match -q -- '*]' $text
        printf '%s\n' $text $text.
    else if test $dot -gt 0
        printf '%s\n' (string sub -l (math $dot - 1) -- $text) (string sub -l $dot -- $text)
    else
        printf '%s\n' '' ''
    end
end

# Prints the keys of the JSON object $argv[1], one a line, less the keys with escapes other
# than \" and \\ (control characters, which no key of a completion holds).
function __corvel_core_json_keys
    set -l rest $argv[1]
    set -l depth 0
    while string match -rq -- '^[^]"{}[]*?(?<token>["{}[\]])(?<after>.*)$' $rest
        set rest "$after"
        switch $token
            case '"'
                string match -rq -- '^(?<key>(?:[^"\\\\]|\\\\.)*)"(?<after>.*)$' $rest; or return 0
                set rest "$after"
                test $depth -eq 1; and string match -q -- ':*' $rest; or continue
                string match -qr -- '^(?:[^\\\\]|\\\\["\\\\])*$' $key; or continue
                string replace -ar -- '\\\\(.)' '$1' $key
            case '{' '['
                set depth (math $depth + 1)
            case '*'
                set depth (math $depth - 1)
        end
    end
end

# Prints the completions below the place at TOML key path $argv[3] of file $argv[2], asking
# the program $argv[1] with the global options that follow in $argv[6..-1], each after the
# text $argv[4] and with its keys in the quotes $argv[5] (see __corvel_core_spell): "PATH" for
# a value, "PATH." for a table, "PATH[" for an array of tables, one a line.
function __corvel_core_toml_keys
    set -l program $argv[1]
    set -l file $argv[2]
    set -l parent $argv[3]
    set -l base $argv[4]
    set -l style $argv[5]
    set -l options $argv[6..-1]
    set -l listing ($program $options config get "$file" "$parent" 2>/dev/null); or return 0
    if not test (count $listing) -ge 1; or not test -z "$listing[-1]"
        # An inline table: its keys, from its JSON, which holds no comments.
        set listing ($program $options --json config get "$file" "$parent" 2>/dev/null); or return 0
        string match -q -- '{*' "$listing"; or return 0
        for key in (__corvel_core_json_keys "$listing")
            printf '%s\n' "$base"(__corvel_core_spell "$key" "$style")
        end
        return 0
    end
    set -l parent_keys (__corvel_core_toml_path "$parent"); or return 0
    set -l depth (count $parent_keys)

    # The listed lines, read as __corvel_core_keys reads them; a selector that matches several
    # members lists each, so a key may come more than once.
    set -l seen
    set -l state '' 0
    set -l entry "^[[:blank:]]*(?<spelling>$__corvel_core_path)[[:blank:]]*=(?<value>.*)\$"
    for line in $listing
        if test -z "$state[1]"; and test $state[2] -eq 0; and string match -rq -- $entry $line
            set line "$value"
            if set -l keys (__corvel_core_toml_path "$spelling")
                set -l spelled
                for key in $keys
                    set -a spelled (__corvel_core_spell "$key" "$style")
                end
                set spelled (string join . -- $spelled)
                if not contains -- $spelled $seen
                    set -a seen $spelled
                    printf '%s\n' "$base$spelled"
                end
            end
        end
        set state (__corvel_core_scan $state[1] $state[2] "$line")
    end

    # The tables below it, from the header lines whose keys start with the place's own keys,
    # each checked with the program: a member has only some of the tables that its array's
    # headers name.
    set -l names
    set -l kinds
    set -l header "^[[:blank:]]*(?<kind>\\[\\[?)[[:blank:]]*(?<spelling>$__corvel_core_path)[[:blank:]]*\\]"
    for line in (grep -e '^[[:blank:]]*\[' -- $file 2>/dev/null)
        string match -rq -- $header $line; or continue
        set -l keys (__corvel_core_toml_path "$spelling"); or continue
        test (count $keys) -gt $depth; or continue
        set -l below 1
        for i in (seq $depth)
            test "$keys[$i]" = "$parent_keys[$i]"; or set below 0
        end
        test $below -eq 1; or continue
        set -l next (math $depth + 1)
        set -l name (__corvel_core_spell "$keys[$next]" "$style")
        if test (count $keys) -gt $next; or test "$kind" = '['
            contains -- $name $names; and continue
            set -a names $name
            set -a kinds .
        else if set -l at (contains -i -- $name $names)
            set kinds[$at] '['
        else
            set -a names $name
            set -a kinds '['
        end
    end
    for i in (seq (count $names))
        if $program $options config get "$file" "$base$names[$i]" >/dev/null 2>&1
            printf '%s\n' "$base$names[$i]$kinds[$i]"
        end
    end
end

# The flags that the command line may hold.
set -g __corvel_core_flag_names --json --diff --check --existing

# Reads the words of the command line before the one being completed into globals:
# __corvel_core_line, the program as typed, the command group, the operation and its operands,
# less the options (before the command group, and after an operation get or patch up to a
# "--") and that "--"; __corvel_core_flags, the flags given; __corvel_core_toml and
# __corvel_core_keys, the values of the last --toml and --keys; __corvel_core_waiting, the
# --toml or --keys whose value the word being completed is; __corvel_core_ended, 1 past the
# "--". Help and version are no options here: they stand as the command group, which ends the
# command line.
function __corvel_core_read
    set -l words (commandline -opc)
    set -g __corvel_core_line $words[1]
    set -g __corvel_core_flags
    set -g __corvel_core_toml
    set -g __corvel_core_keys
    set -g __corvel_core_waiting
    set -g __corvel_core_ended
    set -l options 1
    set -l i 2
    while test $i -le (count $words)
        set -l word $words[$i]
        set i (math $i + 1)
        if test -n "$options"
            if contains -- $word --toml --keys
                if test $i -gt (count $words)
                    set -g __corvel_core_waiting $word
                else if test $word = --toml
                    set -g __corvel_core_toml $words[$i]
                else
                    set -g __corvel_core_keys $words[$i]
                end
                set i (math $i + 1)
                continue
            else if string match -qr -- '^--toml=' $word
                set -g __corvel_core_toml (string replace -- --toml= '' $word)
                continue
            else if string match -qr -- '^--keys=' $word
                set -g __corvel_core_keys (string replace -- --keys= '' $word)
                continue
            else if contains -- $word $__corvel_core_flag_names
                set -a __corvel_core_flags $word
                continue
            else if test $word = --; and test (count $__corvel_core_line) -ge 3
                set -g __corvel_core_ended 1
                set options
                continue
            end
        end
        set -a __corvel_core_line $word
        # No options between the command group and the operation; after get or patch, until
        # a "--".
        switch (count $__corvel_core_line)
            case 2
                set options
            case 3
                if test "$__corvel_core_line[2]" = config; and contains -- $word get patch
                    set options 1
                end
        end
    end
end

# Succeeds where an option, or the value of a --toml or --keys, may come next: before the
# command group, and after an operation get or patch up to a "--".
function __corvel_core_option_place
    __corvel_core_read
    set -l count (count $__corvel_core_line)
    test $count -eq 1; and return 0
    test $count -ge 3; and test "$__corvel_core_line[2]" = config
    and contains -- "$__corvel_core_line[3]" get patch; and test -z "$__corvel_core_ended"
end

# Succeeds when the flags given leave operation $argv[1] possible: --json is for get, --diff,
# --check and --existing for patch.
function __corvel_core_takes
    __corvel_core_read
    if test $argv[1] = get
        not contains -- --diff $__corvel_core_flags; and not contains -- --check $__corvel_core_flags
        and not contains -- --existing $__corvel_core_flags
    else
        not contains -- --json $__corvel_core_flags
    end
end

# Succeeds when flag $argv[1] may come next: once each, --diff or --check, and only for an
# operation that the flags given leave possible, or past the operation, for that operation.
function __corvel_core_flag_allowed
    __corvel_core_option_place; and test -z "$__corvel_core_waiting"; or return 1
    contains -- --$argv[1] $__corvel_core_flags; and return 1
    set -l operation get
    contains -- $argv[1] diff check existing; and set operation patch
    if test (count $__corvel_core_line) -ge 3
        test "$__corvel_core_line[3]" = $operation; or return 1
    end
    switch $argv[1]
        case diff check
            not contains -- --diff $__corvel_core_flags; and not contains -- --check $__corvel_core_flags
    end
    and __corvel_core_takes $operation
end

# The options that go on to the program when it lists keys: the last --toml, as the words
# --toml and its version, and --keys toml when the last --keys names it.
function __corvel_core_options
    __corvel_core_read
    if set -q __corvel_core_toml[1]
        printf '%s\n' --toml $__corvel_core_toml
    end
    if test "$__corvel_core_keys" = toml
        printf '%s\n' --keys toml
    end
end

# Succeeds when the word being completed is word $argv[1] after the program, less the
# options. Help and version end the command line, so the command group is always word 1.
function __corvel_core_at
    __corvel_core_read
    test -z "$__corvel_core_waiting"; or return 1
    set -l words $__corvel_core_line
    test (count $words) -eq $argv[1]; or return 1
    test $argv[1] -lt 2; or test "$words[2]" = config; or return 1
    test $argv[1] -lt 3; or contains -- "$words[3]" get patch
end

# The key paths for the word being completed, when it is a key of get or patch.
function __corvel_core_key_candidates
    __corvel_core_read
    test -z "$__corvel_core_waiting"; or return 0
    set -l words $__corvel_core_line
    set -l operation $words[3]
    test (count $words) -ge 4; and test "$words[2]" = config; or return 0
    contains -- $operation get patch; or return 0
    if test $operation = get; and test (count $words) -gt 4
        return 0
    end
    # Past the "=" of a patch argument comes a literal; in the TOML key language, an "=" inside
    # quotes or brackets is part of the key.
    set -l token (commandline -ct)
    set -l toml (test "$__corvel_core_keys" = toml; and echo 1)
    test -z "$toml"; and string match -q -- '*=*' $token; and return 0

    set -l file (string replace -r -- '^~/' "$HOME/" $words[4])
    test -f "$file"; or return 0
    # The word as typed, less its quoting.
    set -l key (string unescape -- $token)
    set -l candidates
    if test -n "$toml"
        set -l split (__corvel_core_toml_split "$key"); or return 0
        # Keys take the quotes that the key being typed starts with.
        set -l partial (string sub -s (math (string length -- "$split[2]") + 1) -- "$key" | string trim -l)
        set -l style (string match -r -- '^["\']' "$partial")
        set candidates (__corvel_core_toml_keys $words[1] "$file" "$split[1]" "$split[2]" "$style" \
            (__corvel_core_options))
    else
        set -l prefix ''
        string match -q -- '*.*' $key; and set prefix (string replace -r -- '\.[^.]*$' '' $key)
        set candidates (__corvel_core_keys $words[1] "$file" "$prefix" (__corvel_core_options))
    end
    for candidate in $candidates
        # Fish adds a space after a lone "NAME[", so an array of tables comes as its first and
        # its last member: the word stops at the "[" that they share.
        if string match -q -- '*[' $candidate
            printf '%s\t%s\n' "$candidate"0]. 'the first member' "$candidate"-1]. 'the last member'
            continue
        end
        # Fish adds no space after a word that ends in "." or "=", so tables go on with their
        # keys and the keys of patch with their literals.
        if test $operation = patch; and not string match -q -- '*.' $candidate
            set candidate $candidate=
        end
        printf '%s\n' $candidate
    end
end

complete -c corvel-core -f
complete -c corvel-core -n '__corvel_core_at 1' -s h -l help -d 'print the help and exit'
complete -c corvel-core -n '__corvel_core_at 1' -s V -l version -d 'print the version and exit'
complete -c corvel-core -n __corvel_core_option_place -l toml -x -a '1.0 1.1' \
    -d 'read the file as TOML 1.0 or 1.1'
complete -c corvel-core -n __corvel_core_option_place -l keys -x -a 'plain toml' \
    -d 'read each key as a plain path or a TOML key path'
complete -c corvel-core -n '__corvel_core_at 1' -a config -d 'read or edit a TOML config file'
complete -c corvel-core -n '__corvel_core_flag_allowed json' -l json \
    -d 'get prints what it finds as JSON'
complete -c corvel-core -n '__corvel_core_flag_allowed diff' -l diff \
    -d 'patch prints a diff of what it would change and writes nothing'
complete -c corvel-core -n '__corvel_core_flag_allowed check' -l check \
    -d 'patch tells by its status whether the file is up to date'
complete -c corvel-core -n '__corvel_core_flag_allowed existing' -l existing \
    -d 'patch creates no key, table or file'
complete -c corvel-core -n '__corvel_core_at 2; and __corvel_core_takes get' -a get \
    -d 'print the value at a key path'
complete -c corvel-core -n '__corvel_core_at 2; and __corvel_core_takes patch' -a patch \
    -d 'set or remove keys and rewrite the file'
complete -c corvel-core -n '__corvel_core_at 3' -F
complete -c corvel-core -a '(__corvel_core_key_candidates)'
