#!/usr/bin/env bash
# Holds every shell file of the repository to shellcheck's warnings: the scripts, the tests, the
# benchmarks, the CI entry, the package's maintainer scripts and the bash completion files.
# A shell file is one ending in ".sh", one whose first line runs sh or bash, or one that names
# its shell to shellcheck ("# shellcheck shell=bash"), as sourced files without a "#!" must.
# Build trees and the fuzzers' inputs are data, not looked at.
# Usage: ShellCheckTest.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/help-words.sh"
source_dir=$1
command -v shellcheck >/dev/null || skip "shellcheck is not installed (Debian package shellcheck)"

is_shell_file() {
    [[ $1 == *.sh ]] && return 0
    local first
    IFS= read -r first <"$1" || [[ -n $first ]] || return 1
    [[ $first =~ ^#!.*[/\ ](ba)?sh([[:space:]]|$) ]] && return 0
    grep -qE '^# shellcheck shell=(ba)?sh' "$1"
}

files=()
while IFS= read -r -d '' file; do
    if is_shell_file "$file"; then
        files+=("$file")
    fi
done < <(find "$source_dir" \( -path "$source_dir/build" -o -path "$source_dir/.git" -o -path "$source_dir/fuzz/corpus" \
    -o -path "$source_dir/fuzz/regressions" \) -prune -o -type f ! -name '*.cpp' ! -name '*.h' ! -name '*.oconf' \
    -print0 | sort -z)

# A change that loses the files from sight would pass in silence; these must always be found.
for expected in packaging/completions/oconf packaging/test/CompletionTest.sh scripts/install-deps .ci/run; do
    printf '%s\n' "${files[@]}" | grep -qxF "$source_dir/$expected" || {
        echo "FAIL: $expected is not taken for a shell file"
        exit 1
    }
done

echo "shellcheck -S warning over ${#files[@]} files"
shellcheck -S warning "${files[@]}"
