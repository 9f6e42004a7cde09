#!/usr/bin/env bash
# Drives the bash completion of one command as bash does on a TAB, and checks what it offers:
# the options, sub-commands and --type values that the command's --help lists, directories and
# configuration files where the command takes them, the node paths of the named file and the keys
# of the registry in use, the rest of a comma-separated list, and nothing where it takes free text.
# Usage: CompletionTest.sh COMPLETION_FILE COMMAND
source "$(dirname "$0")/help-words.sh"
completion_file=$(realpath "$1")
command=$(realpath "$2")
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
# completed: empty for a TAB after a space. A word holding ":" stays whole here, where readline
# would split it; the completion joins such words again, and offers what follows the last ":".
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

# Usage: expect_quiet WORD... (the completion writes nothing to the terminal)
expect_quiet() {
    local noise
    noise=$(offered "$@" 2>&1 >/dev/null)
    if [[ -n $noise ]]; then
        echo "FAIL: $name $* <TAB> writes [$noise]"
        failures=$((failures + 1))
    fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/alpha" "$work/bin"
touch "$work/alpha.oconf" "$work/alpha.txt"
cd "$work" || exit 1
# The completion runs the command by its name, as a user's shell finds it.
ln -s "$command" "bin/$name"
PATH=$work/bin:$PATH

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
    expect "duplicate,skipped duplicate,none duplicate,lossy" --fail-on duplicate,
    expect "duplicate,none,lossy" --fail-on duplicate,none,l
    expect "" --fail-on duplicate,none,skipped,lossy,
    expect "text github" --format ""

    # Node paths come from "oconf list -z FILE": the path of each record (an attribute's node path),
    # once, whatever the value holds. A stand-in oconf lists stub.oconf, and fails on broken.oconf as
    # the real one fails on a file that does not load; it passes everything else to the real one.
    rm "bin/$name"
    cat >"bin/$name" <<'STUB'
#!/usr/bin/env bash
if [[ $* == "list -z -- stub.oconf" ]]; then
    printf '%s\0' $'=owner\nteam' $'scheduler.jobs.a=description\nx=y' $'scheduler.jobs.a=owner\nz' \
        $'scheduler.jobs.a.interval\nPT5M' $'scheduler.jobs.a.args\n--x=1\nline2' $'scheduler.jobs.poll:B.interval\n1'
elif [[ $* == "list -z -- broken.oconf" ]]; then
    echo 'ERROR: broken.oconf:3: Unexpected end of file' >&2
    exit 4
else
    exec "$REAL_OCONF" "$@"
fi
STUB
    export REAL_OCONF=$command
    chmod +x "bin/$name"
    paths="scheduler.jobs.a scheduler.jobs.a.interval scheduler.jobs.a.args scheduler.jobs.poll:B.interval"
    expect "$paths" get stub.oconf ""
    expect "$paths" set stub.oconf ""
    expect "$paths" unset stub.oconf ""
    expect "$paths" list stub.oconf ""
    expect "$paths" --json get -- stub.oconf ""
    expect "scheduler.jobs.a.interval scheduler.jobs.a.args" get stub.oconf scheduler.jobs.a.
    expect "B.interval" unset stub.oconf scheduler.jobs.poll:
    expect "" set stub.oconf scheduler.jobs.a.interval ""
    expect "" get broken.oconf ""
    expect_quiet get broken.oconf ""
    expect_quiet get missing.oconf ""

    # The real oconf, once it lists: the paths of the example installation's first file.
    if help_commands "$command" | grep -q '^list '; then
        cp "$(dirname "$completion_file")/../../examples/installation/etc/scheduler/10-license-pollers.oconf" jobs.oconf
        expect "Brantide.interval" get jobs.oconf scheduler.jobs.poll:Brantide.inter
    fi
    ;;
freg)
    expect "$commands" -t string ""
    expect "$commands" --root alpha ""
    expect alpha --root a
    expect alpha -r a
    expect "" --root alpha set Key ""
    expect "$commands" -- ""
    expect "" set -- -

    # Keys come from "freg list" of the registry in use: the environment's, or --root's. A key
    # without values ends in "/", to go on below it.
    mkdir registry other
    export ARDENO_FREG_DIR=$work/registry
    "$command" set 'Resources\ConfigurationDir' /opt/ardeno/etc
    "$command" --type int64 set Resources/Count 1
    "$command" set 'Resources/Sub/Deep' x
    "$command" set 'a:b' x
    "$command" set "$(printf 'Bad\tName')" x
    "$command" --root "$work/other" set Elsewhere x
    expect "Resources/ a:b" get ""
    expect "Resources/ConfigurationDir Resources/Count Resources/Sub/" get Resources/
    expect "Resources/Sub/" remove Resources/S
    expect "Resources/Sub/Deep" list Resources/Sub/
    expect "b" set a:
    expect "" set a:b ""
    expect "Elsewhere" --root "$work/other" get ""
    expect "Elsewhere" -r other add E
    expect "" --root "$work/none" get ""
    expect_quiet --root "$work/none" get ""
    ;;
esac

((failures == 0))
