# shellcheck shell=bash
# Words read from a command's --help, for the tests that hold the manual pages and the bash
# completion to what the command itself says. Sourced, not run.

# The options, one per line, short and long forms alike ("-?", "--help", "-c", "--config").
help_options() {
    "$1" --help | awk '/^Options:/ { inside = 1; next } inside && /^$/ { exit } inside && $1 ~ /^-/ { print $1 }'
}

# The sub-commands as the usage line shows them ("check PATH...", "explain [DIR]"), one per line;
# nothing for a command without sub-commands.
help_commands() {
    "$1" --help | sed -n '1s/^Usage:[^<]*<\(.*\)>$/\1/p' | sed 's/ | /\n/g'
}

# The values of --type, from the sentence of the help text that lists them, wrapped over lines or
# not ("Types: a, b,\nc."), one per line.
help_types() {
    "$1" --help | tr '\n' ' ' | sed -n 's/.*Types: \([^.]*\)\..*/\1/p' | sed 's/,* *or /, /; s/, */\n/g; s/ //g'
}

skip() {
    echo "SKIPPED: $*"
    exit 77
}
