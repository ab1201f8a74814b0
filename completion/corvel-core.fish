# Fish completion for corvel-core: the options, the command group, the operations, file names,
# and the key paths of the named file, which corvel-core itself lists. Installed as
# share/fish/vendor_completions.d/corvel-core.fish; the keys are found as the bash completion
# finds them.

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

# Given the multi-line string state $argv[1] (empty, or the delimiter of the string still
# open) and one line $argv[2], prints the state after that line.
function __corvel_core_strings
    set -l open $argv[1]
    set -l rest $argv[2]
    while test -n "$rest"
        if test -n "$open"
            string match -rq -- (string escape --style=regex -- $open)'(?<after>.*)$' $rest
            or break
            set rest "$after"
            set open ''
            continue
        end
        # The delimiter that opens first, and what follows it.
        string match -rq -- '^.*?(?<delimiter>"""|\'\'\')(?<after>.*)$' $rest
        or break
        set open $delimiter
        set rest "$after"
    end
    printf '%s\n' "$open"
end

# Prints the completions under the table at key path $argv[3] of file $argv[2], asking the
# program $argv[1]: "PATH" for a value or an array of tables, "PATH." for a table, one a line.
function __corvel_core_keys
    set -l program $argv[1]
    set -l file $argv[2]
    set -l prefix $argv[3]
    # No marker is echoed after the output: fish may put a builtin's output ahead of what a
    # program wrote before it.
    set -l listing ($program config get "$file" "$prefix" 2>/dev/null); or return 0
    # A table's listing ends with an empty line; a value's text, which is trimmed, does not.
    test (count $listing) -ge 1; and test -z "$listing[-1]"; or return 0
    set -l base ''
    test -n "$prefix"; and set base $prefix.

    # The listed lines: comment lines, blank lines, "key path = value" lines, and the further
    # lines of values that span several lines.
    set -l open ''
    set -l entry "^[[:blank:]]*(?<spelling>$__corvel_core_path)[[:blank:]]*=(?<value>.*)\$"
    for line in $listing
        if test -n "$open"
            set open (__corvel_core_strings "$open" "$line")
        else if string match -rq -- $entry $line
            if set -l key (__corvel_core_decode "$spelling")
                printf '%s\n' "$base$key"
            end
            set open (__corvel_core_strings '' "$value")
        else
            set open (__corvel_core_strings '' "$line")
        end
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
        if $program config get "$file" "$base$names[$i]" >/dev/null 2>&1
            if test $kinds[$i] = table
                printf '%s\n' "$base$names[$i]."
            else
                printf '%s\n' "$base$names[$i]"
            end
        end
    end
end

# The words of the command line before the one being completed; the program as typed first.
function __corvel_core_words
    commandline -opc
end

# Succeeds when the word being completed is word $argv[1] after the program. The options
# before the command group (help and version) end the command line, so the command group is
# always word 1.
function __corvel_core_at
    set -l words (__corvel_core_words)
    test (count $words) -eq $argv[1]; or return 1
    test $argv[1] -lt 2; or test "$words[2]" = config; or return 1
    test $argv[1] -lt 3; or contains -- "$words[3]" get patch
end

# The key paths for the word being completed, when it is a key of get or patch.
function __corvel_core_key_candidates
    set -l words (__corvel_core_words)
    set -l operation $words[3]
    test (count $words) -ge 4; and test "$words[2]" = config; or return 0
    contains -- $operation get patch; or return 0
    if test $operation = get; and test (count $words) -gt 4
        return 0
    end
    # Past the "=" of a patch argument comes a literal.
    set -l token (commandline -ct)
    string match -q -- '*=*' $token; and return 0

    set -l file (string replace -r -- '^~/' "$HOME/" $words[4])
    test -f "$file"; or return 0
    # The word as typed, less its quoting.
    set -l key
    if string match -qr -- '^[\'"]' $token
        set key (string sub -s 2 -- $token | string replace -r -- '[\'"]$' '')
    else
        set key (string unescape -- $token)
    end
    set -l prefix ''
    string match -q -- '*.*' $key; and set prefix (string replace -r -- '\.[^.]*$' '' $key)
    for candidate in (__corvel_core_keys $words[1] "$file" "$prefix")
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
complete -c corvel-core -n '__corvel_core_at 1' -a config -d 'read or edit a TOML config file'
complete -c corvel-core -n '__corvel_core_at 2' -a get -d 'print the value at a key path'
complete -c corvel-core -n '__corvel_core_at 2' -a patch -d 'set or remove keys and rewrite the file'
complete -c corvel-core -n '__corvel_core_at 3' -F
complete -c corvel-core -a '(__corvel_core_key_candidates)'
