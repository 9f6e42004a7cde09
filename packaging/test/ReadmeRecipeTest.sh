#!/usr/bin/env bash
# Runs the README's CI recipe as it stands in the README, the way a CI job runs it, on the example
# installation (a duplicate handle and a file that does not load), on a clean copy of part of it,
# on a directory that does not exist and with SCHEDULER_DIR unset; it must stop or pass as the
# README says, and be clean for shellcheck.
# Usage: ReadmeRecipeTest.sh SOURCE_DIR OCONF
set -euo pipefail
source "$(dirname "$0")/help-words.sh"
source_dir=$(realpath "$1")
oconf=$(realpath "$2")
command -v jq >/dev/null || skip "jq is not installed (Debian package jq)"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/clean" "$work/run"
ln -s "$oconf" "$work/bin/oconf"
cp "$source_dir/examples/installation/etc/scheduler/10-license-pollers.oconf" "$work/clean/"

# The fenced block after the README's ci-recipe mark.
awk '/<!-- ci-recipe/ { mark = 1; next } mark && /^```/ { if (inside) exit; inside = 1; next } inside' \
    "$source_dir/README.md" >"$work/recipe.sh"
grep -q 'set -euo pipefail' "$work/recipe.sh" || fail "no recipe with set -euo pipefail after the ci-recipe mark:"$'\n'"$(cat "$work/recipe.sh")"

# Usage: run_recipe SCHEDULER_DIR|-; sets status, out and err ("-": the variable unset).
run_recipe() {
    rm -f "$work/run/explain.jsonl"
    status=0
    if [[ $1 == - ]]; then
        (cd "$work/run" && env -u SCHEDULER_DIR PATH="$work/bin:$PATH" bash "$work/recipe.sh") \
            >"$work/out" 2>"$work/err" || status=$?
    else
        (cd "$work/run" && SCHEDULER_DIR=$1 PATH="$work/bin:$PATH" bash "$work/recipe.sh") \
            >"$work/out" 2>"$work/err" || status=$?
    fi
    out=$(<"$work/out")
    err=$(<"$work/err")
}

example=$source_dir/examples/installation/etc/scheduler
run_recipe "$example"
((status == 1)) || fail "the example installation: exit $status, expected 1 (stderr: $err)"
shown=$(jq -r '"\(.job) \(.verdict)"' <<<"$out" 2>&1) || fail "the lines shown are no JSON: $out"
[[ $shown == $'poll:Quillon reported\nnull file-skipped' ]] ||
    fail "the example installation shows [$out], expected the duplicate and the skipped file"
[[ $err == *"reported jobs: 5, duplicates: 1, skipped files: 1, passed-over jobs: 2"* ]] ||
    fail "the example installation's summary: [$err]"
steps=$(wc -l <"$work/run/explain.jsonl" 2>/dev/null || echo 0)
((steps == 8)) || fail "explain.jsonl holds $steps steps, expected the example's 8"

run_recipe "$work/clean"
((status == 0)) && [[ -z $out ]] || fail "a clean directory: exit $status, output [$out], stderr [$err]"

run_recipe "$work/missing"
((status != 0 && status != 1)) && [[ -z $out ]] ||
    fail "a directory that does not exist: exit $status, output [$out]; expected no output and neither 0 nor 1"

run_recipe -
((status != 0)) && [[ $err == *SCHEDULER_DIR* ]] || fail "SCHEDULER_DIR unset: exit $status, stderr [$err]"

if command -v shellcheck >/dev/null; then
    shellcheck -S warning "$work/recipe.sh" || fail "shellcheck warns about the recipe"
fi

((failures == 0))
