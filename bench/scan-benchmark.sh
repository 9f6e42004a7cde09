#!/usr/bin/env bash
# Times quorvel's scan of a generated scheduler directory (2,000 files, 100,000 jobs) beside wc and
# grep over the same files, start-up beside /bin/true, and quorvel's peak memory for 200 and 2,000
# files. Installs hyperfine and GNU time when missing; builds the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps hyperfine time
cmake --preset release >/dev/null
cmake --build --preset release --target quorvel >/dev/null
quorvel=$PWD/build/release/app/quorvel

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench/generate-scheduler.sh "$work/large" 2000 100000
bench/generate-scheduler.sh "$work/small" 200 10000
echo "scheduler directory: $(du -sh "$work/large" | cut -f1) in $(ls "$work/large" | wc -l) files"

# Output goes to a file: grep stops at its first match when it writes to /dev/null.
hyperfine --warmup 2 --runs 10 --shell=none --export-markdown "$work/times.md" \
  --command-name "quorvel -c DIR" "sh -c '$quorvel -c $work/large > $work/out'" \
  --command-name "wc -l DIR/*.oconf" "sh -c 'wc -l $work/large/*.oconf > $work/out'" \
  --command-name "grep -c PollCollector DIR/*.oconf" "sh -c 'grep -c PollCollector $work/large/*.oconf > $work/out'"
hyperfine --warmup 5 --runs 200 -N --command-name "quorvel --version" "$quorvel --version" \
  --command-name "/bin/true" /bin/true

peak() {
  /usr/bin/time -f %M "$quorvel" -c "$1" 2>&1 >/dev/null | tail -1
}
small=$(peak "$work/small")
large=$(peak "$work/large")
echo "peak memory (max resident set): 200 files ${small} KiB, 2,000 files ${large} KiB," \
  "ratio $(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.2f", a / b }')"
