# Bash completion for corvel-core: the options, the command group, the operations, file names,
# and the key paths of the named file, which corvel-core itself lists, in the key language
# that --keys names. Installed as share/bash-completion/completions/corvel-core; needs nothing
# but bash.

# One key of a key/value line or a header: bare, or quoted without escapes.
_corvel_core_segment='[A-Za-z0-9_-]+|"[^"\\]*"|'\''[^'\'']*'\'''
# A dotted key path, blanks allowed around the dots.
_corvel_core_path="(${_corvel_core_segment})([[:blank:]]*\\.[[:blank:]]*(${_corvel_core_segment}))*"

# Sets _corvel_core_decoded to the key path that the key spelling $1 (as the file writes it)
# names, its segments joined by ".". Fails for a key that holds a "." itself, which no key
# path can reach.
_corvel_core_decode() {
  local rest=$1 segment decoded=
  local pattern="^[[:blank:]]*(${_corvel_core_segment})[[:blank:]]*(\\.(.*))?$"
  while [[ $rest =~ $pattern ]]; do
    segment=${BASH_REMATCH[1]}
    rest=${BASH_REMATCH[3]}
    if [[ $segment == [\"\']* ]]; then
      segment=${segment:1:${#segment}-2}
    fi
    if [[ -z $segment || $segment == *.* ]]; then
      return 1
    fi
    decoded+=${decoded:+.}$segment
    if [[ ${BASH_REMATCH[2]} != .* ]]; then
      _corvel_core_decoded=$decoded
      return 0
    fi
  done
  return 1
}

# Given the state after the lines before one line (in $1 the delimiter of a multi-line string
# still open, or nothing; in $2 how many brackets of arrays and inline tables are still open)
# and that line $3, sets _corvel_core_open and _corvel_core_depth to the state after it.
_corvel_core_scan() {
  local open=$1 depth=$2 rest=$3 token
  local next='^[^]"'\''#{}[]*("""|'\'\'\''|[]"'\''#{}[])(.*)$'
  local basic='^([^"\\]|\\.)*"(.*)$'
  while [[ -n $rest ]]; do
    if [[ -n $open ]]; then
      [[ $rest == *"$open"* ]] || break
      rest=${rest#*"$open"}
      open=
      continue
    fi
    [[ $rest =~ $next ]] || break
    token=${BASH_REMATCH[1]}
    rest=${BASH_REMATCH[2]}
    case $token in
      '"""' | "'''") open=$token ;;
      '"')
        [[ $rest =~ $basic ]] || break
        rest=${BASH_REMATCH[2]}
        ;;
      "'") rest=${rest#*\'} ;;
      '#') break ;;
      '{' | '[') depth=$((depth + 1)) ;;
      *) depth=$((depth > 0 ? depth - 1 : 0)) ;;
    esac
  done
  _corvel_core_open=$open
  _corvel_core_depth=$depth
}

# Prints the completions under the table at key path $3 of file $2, asking the program $1
# with the global options in _corvel_core_options: "PATH" for a value or an array of tables,
# "PATH." for a table, one a line.
_corvel_core_keys() {
  local program=$1 file=$2 prefix=$3 base='' listing line open='' depth=0 kind
  local -A tables=()
  listing=$("$program" "${_corvel_core_options[@]}" config get "$file" "$prefix" 2>/dev/null &&
    echo .) || return 0
  # A table's listing ends with an empty line; a value's text, which is trimmed, does not.
  case $listing in
    $'\n.' | *$'\n\n.') ;;
    *) return 0 ;;
  esac
  [[ -n $prefix ]] && base=$prefix.

  # The listed lines: comment lines, blank lines, "key path = value" lines, and the further
  # lines of values that span several lines (multi-line strings, arrays, and in TOML 1.1
  # inline tables, whose lines may look like key/value lines).
  local entry="^[[:blank:]]*(${_corvel_core_path})[[:blank:]]*=(.*)$"
  while IFS= read -r line; do
    if [[ -z $open ]] && ((depth == 0)) && [[ $line =~ $entry ]]; then
      line=${BASH_REMATCH[5]}
      if _corvel_core_decode "${BASH_REMATCH[1]}"; then
        printf '%s\n' "$base$_corvel_core_decoded"
      fi
    fi
    _corvel_core_scan "$open" "$depth" "$line"
    open=$_corvel_core_open
    depth=$_corvel_core_depth
  done <<<"${listing%.}"

  # Tables have header lines of their own and are not listed. Lines that look like headers
  # may stand inside multi-line strings, so each table found is checked with the program.
  local header="^[[:blank:]]*(\\[\\[?)[[:blank:]]*(${_corvel_core_path})[[:blank:]]*\\]"
  while IFS= read -r line; do
    [[ $line =~ $header ]] || continue
    kind=${BASH_REMATCH[1]}
    _corvel_core_decode "${BASH_REMATCH[2]}" || continue
    line=.$_corvel_core_decoded.
    [[ $line == ."$base"?* ]] || continue
    line=${line#."$base"}
    if [[ $line == *.*.* || $kind == '[' ]]; then
      [[ -n ${tables[${line%%.*}]-} ]] || tables[${line%%.*}]=.
    else
      tables[${line%.}]=array
    fi
  done < <(grep -e '^[[:blank:]]*\[' -- "$file" 2>/dev/null)
  for line in "${!tables[@]}"; do
    if "$program" "${_corvel_core_options[@]}" config get "$file" "$base$line" >/dev/null 2>&1; then
      if [[ ${tables[$line]} == . ]]; then
        printf '%s\n' "$base$line."
      else
        printf '%s\n' "$base$line"
      fi
    fi
  done
}

# Sets _corvel_core_path_keys to the keys that the TOML key path $1 names, its selectors
# dropped. Fails for a text that is no key path, or one with a key this completion does not
# decode (a basic string with escapes).
_corvel_core_toml_path() {
  local rest=$1 segment
  local selector='\[([^]"'\'']|"([^"\\]|\\.)*"|'\''[^'\'']*'\'')*\]'
  local pattern="^[[:blank:]]*(${_corvel_core_segment})((${selector})*)[[:blank:]]*(\\.(.*))?$"
  _corvel_core_path_keys=()
  [[ $rest == *[![:blank:]]* ]] || return 0
  while [[ $rest =~ $pattern ]]; do
    segment=${BASH_REMATCH[1]}
    rest=${BASH_REMATCH[7]}
    if [[ $segment == [\"\']* ]]; then
      segment=${segment:1:${#segment}-2}
    fi
    _corvel_core_path_keys+=("$segment")
    [[ -n ${BASH_REMATCH[6]} ]] || return 0
  done
  return 1
}

# Sets _corvel_core_spelled to key $1 as a TOML key path writes it: bare where it can be, else
# in basic quotes; in the quotes that $2 names (' or "), where it is given and they can hold
# the key.
_corvel_core_spell() {
  local key=$1
  if [[ -z $2 && $key =~ ^[A-Za-z0-9_-]+$ ]]; then
    _corvel_core_spelled=$key
  elif [[ $2 == "'" && $key != *"'"* ]]; then
    _corvel_core_spelled="'$key'"
  else
    key=${key//\\/\\\\}
    _corvel_core_spelled="\"${key//\"/\\\"}\""
  fi
}

# Splits the TOML key path $1, as typed so far, into _corvel_core_parent, the path of the
# place whose keys complete it, and _corvel_core_base, the text that they follow: the text
# before its last "." outside quotes and brackets, and that text with the "."; or all of a
# text that ends in a selector, and that text with a "." added. Fails when an "=" outside
# quotes and brackets has ended the key: what follows is a literal.
_corvel_core_toml_split() {
  local text=$1 c quote='' i depth=0 dot=-1
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [[ -n $quote ]]; then
      if [[ $quote == '"' && $c == \\ ]]; then
        i=$((i + 1))
      elif [[ $c == "$quote" ]]; then
        quote=''
      fi
      continue
    fi
    case $c in
      \" | \') quote=$c ;;
      '[') depth=$((depth + 1)) ;;
      ']') depth=$((depth > 0 ? depth - 1 : 0)) ;;
      .) ((depth > 0)) || dot=$i ;;
      =) ((depth > 0)) || return 1 ;;
    esac
  done
  if [[ -z $quote && $depth == 0 && $text == *']' ]]; then
    _corvel_core_parent=$text
    _corvel_core_base=$text.
  elif ((dot >= 0)); then
    _corvel_core_parent=${text:0:dot}
    _corvel_core_base=${text:0:dot+1}
  else
    _corvel_core_parent=''
    _corvel_core_base=''
  fi
}

# Prints the keys of the JSON object $1, one a line, less the keys with escapes other than \"
# and \\ (control characters, which no key of a completion holds).
_corvel_core_json_keys() {
  local rest=$1 depth=0 token key decoded
  local next='^[^]"{}[]*(["{}[]|])(.*)$'
  local string='^(([^"\\]|\\.)*)"(.*)$'
  local escape='^([^\\]*)\\(.)(.*)$'
  while [[ $rest =~ $next ]]; do
    token=${BASH_REMATCH[1]}
    rest=${BASH_REMATCH[2]}
    case $token in
      '"')
        [[ $rest =~ $string ]] || return 0
        key=${BASH_REMATCH[1]}
        rest=${BASH_REMATCH[3]}
        if ((depth != 1)) || [[ $rest != :* ]]; then
          continue
        fi
        decoded=''
        while [[ $key =~ $escape ]]; do
          [[ ${BASH_REMATCH[2]} == [\"\\] ]] || continue 2
          decoded+=${BASH_REMATCH[1]}${BASH_REMATCH[2]}
          key=${BASH_REMATCH[3]}
        done
        printf '%s\n' "$decoded$key"
        ;;
      '{' | '[') depth=$((depth + 1)) ;;
      *) depth=$((depth - 1)) ;;
    esac
  done
}

# Prints the completions below the place at TOML key path $3 of file $2, asking the program
# $1 with the global options in _corvel_core_options, each after the text $4 and with its keys
# in the quotes $5 (see _corvel_core_spell): "PATH" for a value, "PATH." for a table, "PATH["
# for an array of tables, one a line.
_corvel_core_toml_keys() {
  local program=$1 file=$2 parent=$3 base=$4 style=$5 listing line open='' depth=0 key
  local spelled kind i
  local -a parent_keys
  local -A seen=() tables=()
  listing=$("$program" "${_corvel_core_options[@]}" config get "$file" "$parent" 2>/dev/null &&
    echo .) || return 0
  case $listing in
    $'\n.' | *$'\n\n.') ;;
    *)
      # An inline table: its keys, from its JSON, which holds no comments.
      listing=$("$program" "${_corvel_core_options[@]}" --json config get "$file" "$parent" \
        2>/dev/null) || return 0
      [[ $listing == '{'* ]] || return 0
      while IFS= read -r key; do
        _corvel_core_spell "$key" "$style"
        printf '%s\n' "$base$_corvel_core_spelled"
      done < <(_corvel_core_json_keys "$listing")
      return 0
      ;;
  esac
  _corvel_core_toml_path "$parent" || return 0
  parent_keys=("${_corvel_core_path_keys[@]}")

  # The listed lines, read as _corvel_core_keys reads them; a selector that matches several
  # members lists each, so a key may come more than once.
  local entry="^[[:blank:]]*(${_corvel_core_path})[[:blank:]]*=(.*)$"
  while IFS= read -r line; do
    if [[ -z $open ]] && ((depth == 0)) && [[ $line =~ $entry ]]; then
      line=${BASH_REMATCH[5]}
      if _corvel_core_toml_path "${BASH_REMATCH[1]}"; then
        spelled=''
        for key in "${_corvel_core_path_keys[@]}"; do
          _corvel_core_spell "$key" "$style"
          spelled+=${spelled:+.}$_corvel_core_spelled
        done
        if [[ -z ${seen[$spelled]-} ]]; then
          seen[$spelled]=1
          printf '%s\n' "$base$spelled"
        fi
      fi
    fi
    _corvel_core_scan "$open" "$depth" "$line"
    open=$_corvel_core_open
    depth=$_corvel_core_depth
  done <<<"${listing%.}"

  # The tables below it, from the header lines whose keys start with the place's own keys,
  # each checked with the program: a member has only some of the tables that its array's
  # headers name.
  local header="^[[:blank:]]*(\\[\\[?)[[:blank:]]*(${_corvel_core_path})[[:blank:]]*\\]"
  while IFS= read -r line; do
    [[ $line =~ $header ]] || continue
    kind=${BASH_REMATCH[1]}
    _corvel_core_toml_path "${BASH_REMATCH[2]}" || continue
    ((${#_corvel_core_path_keys[@]} > ${#parent_keys[@]})) || continue
    for ((i = 0; i < ${#parent_keys[@]}; i++)); do
      [[ ${_corvel_core_path_keys[i]} == "${parent_keys[i]}" ]] || continue 2
    done
    _corvel_core_spell "${_corvel_core_path_keys[i]}" "$style"
    if ((${#_corvel_core_path_keys[@]} > i + 1)) || [[ $kind == '[' ]]; then
      [[ -n ${tables[$_corvel_core_spelled]-} ]] || tables[$_corvel_core_spelled]=.
    else
      tables[$_corvel_core_spelled]='['
    fi
  done < <(grep -e '^[[:blank:]]*\[' -- "$file" 2>/dev/null)
  for spelled in "${!tables[@]}"; do
    if "$program" "${_corvel_core_options[@]}" config get "$file" "$base$spelled" >/dev/null 2>&1
    then
      printf '%s\n' "$base$spelled${tables[$spelled]}"
    fi
  done
}

# Prints the flags that may still be given after the flags in $1 (" --json --diff "): each
# once, --diff or --check, and only those of the operations left in $2.
_corvel_core_flags() {
  if [[ $2 == *get* ]]; then
    [[ $1 == *' --json '* ]] || printf '%s\n' --json
  fi
  if [[ $2 == *patch* ]]; then
    [[ $1 == *' --diff '* || $1 == *' --check '* ]] || printf '%s\n' --diff --check
    [[ $1 == *' --existing '* ]] || printf '%s\n' --existing
  fi
}

# Undoes the shell quoting of a word as typed: one pair of quotes around it, or backslashes,
# and a leading "~/".
_corvel_core_dequote() {
  local word=$1
  if [[ $word == \'*\' || $word == \"*\" ]]; then
    word=${word:1:${#word}-2}
  elif [[ $word == [\'\"]* ]]; then
    word=${word:1}
  else
    word=${word//\\/}
  fi
  # shellcheck disable=SC2088 # the text "~/" as typed, not the home directory
  if [[ ${word:0:2} == '~/' ]]; then
    word=$HOME/${word:2}
  fi
  printf '%s' "$word"
}

_corvel_core() {
  local cur=${COMP_WORDS[COMP_CWORD]} cword=$COMP_CWORD
  local -a words=("${COMP_WORDS[@]}") _corvel_core_options=()
  COMPREPLY=()
  # The word of the command group, after the options (help and version end the command line).
  # Bash splits "--toml=1.1" into three words at the "=". The flags given so far go into
  # $flags; only --toml and --keys go on to the program when it lists keys, the last of each.
  local group=1 flags=' ' name values value keys=plain
  local -a toml=()
  while ((group < cword)); do
    case ${words[group]} in
      --json | --diff | --check | --existing)
        flags+="${words[group]} "
        group=$((group + 1))
        ;;
      --toml | --keys)
        name=${words[group]}
        values='1.0 1.1'
        [[ $name == --keys ]] && values='plain toml'
        if [[ ${words[group + 1]-} == = ]]; then
          if ((cword <= group + 2)); then
            [[ $cur == = ]] && cur=
            mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
            return 0
          fi
          value=${words[group + 2]}
          group=$((group + 3))
        else
          if ((cword == group + 1)); then
            mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
            return 0
          fi
          value=${words[group + 1]}
          group=$((group + 2))
        fi
        if [[ $name == --toml ]]; then
          toml=(--toml "$value")
        else
          keys=$value
        fi
        ;;
      *) break ;;
    esac
  done
  _corvel_core_options=("${toml[@]}")
  [[ $keys == toml ]] && _corvel_core_options+=(--keys toml)
  # --json is for get; --diff, --check and --existing are for patch.
  local operations='get patch'
  case $flags in
    *' --json '*) operations='get' ;;
    *' --diff '* | *' --check '* | *' --existing '*) operations='patch' ;;
  esac
  if ((cword == group)); then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--help --version --toml --keys $(_corvel_core_flags "$flags" "$operations")" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W 'config' -- "$cur")
    fi
    return 0
  fi
  [[ ${words[group]} == config ]] || return 0
  if ((cword == group + 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$operations" -- "$cur")
    return 0
  fi
  local operation=${words[group + 1]}
  [[ $operation == get || $operation == patch ]] || return 0

  # The arguments after the operation: options up to a "--", and operands. Bash splits an
  # argument at each "=" into words of its own, which are joined again here; in the argument
  # being typed, a word past a "=" is a literal, or the value of --toml=, --keys=.
  local i=$((group + 2)) ended=false head end
  local -a operands=()
  while ((i < cword)); do
    head=${words[i]}
    end=$i
    while [[ ${words[end + 1]-} == = ]] && ((end + 1 < cword)); do
      end=$((end + 2))
    done
    if ((end >= cword)); then
      # The argument being typed began with this word and a "=".
      if ! $ended && [[ $head == --toml || $head == --keys ]]; then
        values='1.0 1.1'
        [[ $head == --keys ]] && values='plain toml'
        [[ $cur == = ]] && cur=
        mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
      fi
      return 0
    fi
    if ((end > i)); then
      value=''
      for ((i = i + 2; i <= end; i++)); do
        value+=${value:+=}${words[i]}
      done
      if ! $ended && [[ $head == --toml ]]; then
        toml=(--toml "$value")
      elif ! $ended && [[ $head == --keys ]]; then
        keys=$value
      else
        operands+=("$head=$value")
      fi
      continue
    fi
    if $ended; then
      operands+=("$head")
    elif [[ $head == -- ]]; then
      ended=true
    elif [[ $head == --json || $head == --diff || $head == --check || $head == --existing ]]; then
      flags+="$head "
    elif [[ $head == --toml || $head == --keys ]]; then
      # Its value, as the next word or past a "=" that bash split off.
      if ((i + 1 == cword)); then
        values='1.0 1.1'
        [[ $head == --keys ]] && values='plain toml'
        [[ $cur == = ]] && cur=
        mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
        return 0
      fi
      if [[ $head == --toml ]]; then
        toml=(--toml "${words[i + 1]-}")
      else
        keys=${words[i + 1]-}
      fi
      i=$((i + 1))
    else
      operands+=("$head")
    fi
    i=$((i + 1))
  done
  _corvel_core_options=("${toml[@]}")
  [[ $keys == toml ]] && _corvel_core_options+=(--keys toml)
  if ! $ended && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "--toml --keys $(_corvel_core_flags "$flags" "$operation")" -- "$cur")
    return 0
  fi
  if ((${#operands[@]} == 0)); then
    compopt -o filenames
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
  fi
  if [[ $operation == get ]] && ((${#operands[@]} > 1)); then
    return 0
  fi
  # In the TOML key language a "=" inside quotes or brackets is part of the key.
  if [[ $keys != toml && $cur == *=* ]]; then
    return 0
  fi

  local file key candidate partial style=''
  local -a source
  file=$(_corvel_core_dequote "${operands[0]}")
  key=$(_corvel_core_dequote "$cur")
  [[ -f $file ]] || return 0
  if [[ $keys == toml ]]; then
    _corvel_core_toml_split "$key" || return 0
    # Keys take the quotes that the key being typed starts with.
    partial=${key:${#_corvel_core_base}}
    partial=${partial#"${partial%%[![:blank:]]*}"}
    [[ $partial == [\'\"]* ]] && style=${partial:0:1}
    source=(_corvel_core_toml_keys "$1" "$file" "$_corvel_core_parent" "$_corvel_core_base"
      "$style")
  else
    source=(_corvel_core_keys "$1" "$file" '')
    [[ $key == *.* ]] && source[3]=${key%.*}
  fi
  while IFS= read -r candidate; do
    [[ $candidate == "$key"* ]] || continue
    if [[ $operation == patch && $candidate != *[.[] ]]; then
      candidate+='='
    fi
    # Quoted for the shell: unquoted, or inside the double quotes the word starts with.
    if [[ $cur == \"* ]]; then
      candidate=${candidate//\\/\\\\}
      candidate=${candidate//\"/\\\"}
      candidate=${candidate//\$/\\\$}
      candidate=${candidate//\`/\\\`}
    elif [[ $cur != \'* ]]; then
      candidate=$(printf '%q' "$candidate")
    fi
    COMPREPLY+=("$candidate")
  done < <("${source[@]}")
  # A table is followed by its keys, an array of tables by a selector, and a key of patch by
  # its literal: none of them ends the word.
  if [[ $operation == patch ]] || [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *[.[] ]]; then
    compopt -o nospace
  fi
  return 0
}

complete -F _corvel_core corvel-core
