#!/usr/bin/env bash
# Times quorvel's scan of a generated scheduler directory (2,000 files, 100,000 jobs) beside grep,
# wc and a Python scan of the same files, oconf explain of it beside the scan, start-up beside
# /bin/true, and the commands' peak memory (GNU time) for 200 and 2,000 files and for one file of
# 16 MB. Installs hyperfine and GNU time when missing; builds the release preset, with the allocator
# the commands ship with.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps hyperfine time python3
cmake --preset release >/dev/null
cmake --build --preset release --target quorvel oconf >/dev/null
quorvel=$PWD/build/release/app/quorvel
oconf=$PWD/build/release/app/oconf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench/generate-scheduler.sh "$work/large" 2000 100000
bench/generate-scheduler.sh "$work/small" 200 10000
echo "scheduler directory: $(du -sh "$work/large" | cut -f1) in $(ls "$work/large" | wc -l) files"
"$quorvel" -c "$work/large" > "$work/report"
python3 bench/python-scan.py "$work/large" | cmp - "$work/report"

# Medians, which a shared machine's stray slow runs move less than means.
medians() {
  python3 -c 'import json, sys
for result in json.load(open(sys.argv[1]))["results"]:
    print("median of %s: %.1f ms" % (result["command"], result["median"] * 1000))' "$1"
}

# Output goes to a file: grep stops at its first match when it writes to /dev/null.
hyperfine --warmup 2 --runs 10 --shell=none --export-json "$work/scan.json" \
  --command-name "quorvel -c DIR" "sh -c '$quorvel -c $work/large > $work/out'" \
  --command-name "grep -c PollCollector DIR/*.oconf" "sh -c 'grep -c PollCollector $work/large/*.oconf > $work/out'" \
  --command-name "wc -l DIR/*.oconf" "sh -c 'wc -l $work/large/*.oconf > $work/out'" \
  --command-name "python3 bench/python-scan.py DIR" "sh -c 'python3 bench/python-scan.py $work/large > $work/out'"
medians "$work/scan.json"
hyperfine --warmup 2 --runs 10 --shell=none --export-json "$work/explain.json" \
  --command-name "oconf explain DIR" "sh -c '$oconf explain $work/large > $work/out'" \
  --command-name "quorvel -c DIR" "sh -c '$quorvel -c $work/large > $work/out'"
medians "$work/explain.json"
hyperfine --warmup 5 --runs 200 -N --export-json "$work/start.json" \
  --command-name "quorvel --version" "$quorvel --version" --command-name "/bin/true" /bin/true
medians "$work/start.json"

# Maximum resident set size in KiB; the records of 2,000 files less those of 200, per record.
peak() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
# A report is seven lines of frame, two lines a record and one a warning.
records() {
  echo $(( ($(wc -l < "$work/$1.report") - 7 - $(grep -c '^    WARNING: Duplicate' "$work/$1.report" || true)) / 2 ))
}
"$quorvel" -c "$work/small" > "$work/small.report"
cp "$work/report" "$work/large.report"
for command in "$quorvel -c" "$oconf explain"; do
  small=$(peak $command "$work/small")
  large=$(peak $command "$work/large")
  echo "peak memory of ${command##*/}: 200 files ${small} KiB, 2,000 files ${large} KiB," \
    "$(awk -v a="$large" -v b="$small" -v n="$(records large)" -v m="$(records small)" \
      'BEGIN { printf "%.0f", (a - b) * 1024 / (n - m) }') bytes per reported record"
done

# One large file alone: the tree of a whole file is in memory at once.
bench/generate-scheduler.sh "$work/one" 1 26000
bytes=$(stat -c %s "$work"/one/*.oconf)
one=$(peak "$quorvel" -c "$work/one")
echo "peak memory of quorvel on one file of $bytes bytes: ${one} KiB," \
  "$(awk -v a="$one" -v b="$bytes" 'BEGIN { printf "%.1f", a * 1024 / b }') times the file"
