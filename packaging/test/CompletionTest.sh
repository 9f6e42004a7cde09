#!/usr/bin/env bash
# Drives the bash completion of one command as bash does on a TAB, and checks what it offers:
# the options, sub-commands and --type values that the command's --help lists, directories and
# configuration files where the command takes them, and nothing where it takes free text.
# Usage: CompletionTest.sh COMPLETION_FILE COMMAND
source "$(dirname "$0")/help-words.sh"
completion_file=$1
command=$2
bash_completion=/usr/share/bash-completion/bash_completion
[[ -r $bash_completion ]] || skip "bash-completion is not installed (Debian package bash-completion)"
# The completion functions are written for an interactive shell, without set -e or set -u.
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$completion_file"
name=$(basename "$completion_file")
function=$(complete -p "$name" | sed -E 's/.* -F ([^ ]+) .*/\1/')

failures=0

# What a TAB after the words offers, sorted, one per line. The last word is the one being
# completed: empty for a TAB after a space.
offered() {
    COMP_WORDS=("$name" "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$name" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort
}

# Usage: expect "EXPECTED WORDS" WORD... (expected words separated by spaces or line feeds)
expect() {
    local expected actual
    expected=$(tr ' ' '\n' <<<"$1" | sort)
    shift
    actual=$(offered "$@")
    if [[ $actual != "$expected" ]]; then
        echo "FAIL: $name $* <TAB> offers [${actual//$'\n'/ }], expected [${expected//$'\n'/ }]"
        failures=$((failures + 1))
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/alpha"
touch "$work/alpha.oconf" "$work/alpha.txt"
cd "$work" || exit 1

expect "$(help_options "$command")" -
commands=$(help_commands "$command" | cut -d' ' -f1)
if [[ -n $commands ]]; then
    expect "$commands" ""
fi
types=$(help_types "$command")
if help_options "$command" | grep -qx -- --type; then
    if [[ -z $types ]]; then
        echo "FAIL: $name --help has a --type option but lists no types"
        failures=$((failures + 1))
    fi
    expect "$types" --type ""
    expect "$types" -t ""
fi

case $name in
quorvel)
    expect alpha -c a
    expect alpha --config a
    ;;
oconf)
    expect "$commands" -t int ""
    expect "alpha" explain a
    expect "" explain alpha a
    expect "alpha alpha.oconf" check a
    expect "alpha alpha.oconf" check alpha.oconf a
    expect "alpha alpha.oconf" --type int set a
    expect "" get alpha.oconf a
    expect "alpha alpha.oconf" format a
    expect "$commands" -- ""
    expect "" set alpha.oconf path -- -
    expect "alpha" --json explain a
    expect "duplicate" --fail-on d
    expect "alpha" --fail-on none explain a
    ;;
freg)
    expect "$commands" -t string ""
    expect "$commands" --root alpha ""
    expect alpha --root a
    expect alpha -r a
    expect "" get ""
    expect "" --root alpha set Key ""
    expect "$commands" -- ""
    expect "" set -- -
    ;;
esac

((failures == 0))
