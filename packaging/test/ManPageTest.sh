#!/usr/bin/env bash
# Checks one manual page: groff renders it without a single warning, man never hyphenates a word
# of it, it has the sections an administrator looks for, and it agrees with the command's own
# --help and --version.
# Usage: ManPageTest.sh PAGE COMMAND
set -euo pipefail
source "$(dirname "$0")/help-words.sh"
page=$1
command=$2
command -v groff >/dev/null || skip "groff is not installed (Debian package groff-base)"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns about $page:"$'\n'"$warnings"

# Paths, keys, node names and options must read as typed wherever a line ends: no word may be
# hyphenated, at whatever width man lays the page out. man marks a hyphenation with U+2010 and
# writes the page's own hyphens as "-", so any line ending in U+2010 (in UTF-8 e2 80 90) is one.
if command -v man >/dev/null; then
    for width in 40 52 64 80 100; do
        hyphenated=$(LC_ALL=C.UTF-8 MANWIDTH=$width MANROFFOPT='' man -l "$page" 2>/dev/null |
            LC_ALL=C grep -n $'\xe2\x80\x90$' || true)
        [[ -z $hyphenated ]] || fail "man -l hyphenates words at width $width:"$'\n'"$hyphenated"
    done
else
    echo "NOTE: man is not installed (Debian package man-db); hyphenation not checked"
fi

# Plain text without hyphenation and with very long lines, so that words can be looked up.
text=$(groff -man -Tascii -P-cbou -rHY=0 -rLL=1000n "$page" 2>/dev/null)
# The body of one section: the lines after its heading up to the next heading.
section() {
    awk -v heading="$1" '/^[^ ]/ { inside = ($0 == heading); next } inside' <<<"$text"
}
words_of() {
    tr -s ' ,' '\n' <<<"$1"
}

for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -qxF "$heading" <<<"$text" || fail "no $heading section"
done

options=$(words_of "$(section OPTIONS)")
for option in $(help_options "$command"); do
    grep -qxF -- "$option" <<<"$options" || fail "--help lists $option, the OPTIONS section does not"
done

synopsis=$(section SYNOPSIS | tr -s ' ')
while IFS= read -r usage; do
    grep -qF -- "${usage,,}" <<<"$synopsis" || fail "--help shows \"$usage\", the SYNOPSIS does not"
done < <(help_commands "$command")

version=$("$command" --version)
grep -q "^Quorvel ${version#Version=} " <<<"$text" || fail "the page's footer does not name $version"

((failures == 0))
