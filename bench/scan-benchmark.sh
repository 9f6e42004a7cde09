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

# On a shared machine a stray slow period can cover every run of one command; runs taken in turns
# share it, so the ratios come from the medians of interleaved runs. hyperfine gives the spread and
# the user and system times.
interleaved() {
  python3 - "$@" <<'PYTHON'
import statistics, subprocess, sys, time
names, commands = sys.argv[1::2], sys.argv[2::2]
times = [[] for _ in commands]
for _ in range(11):
    for index, command in enumerate(commands):
        start = time.perf_counter()
        subprocess.run(command, shell=True, check=True)
        times[index].append(time.perf_counter() - start)
first = statistics.median(times[0])
for name, runs in zip(names, times):
    median = statistics.median(runs)
    print("median of %s: %.1f ms (%.2f of the first)" % (name, median * 1000, median / first))
PYTHON
}

# Output goes to a file: grep stops at its first match when it writes to /dev/null.
scan="$quorvel -c $work/large > $work/out"
hyperfine --warmup 2 --runs 10 --shell=none \
  --command-name "quorvel -c DIR" "sh -c '$scan'" \
  --command-name "oconf explain DIR" "sh -c '$oconf explain $work/large > $work/out'"
interleaved "grep -c PollCollector DIR/*.oconf" "grep -c PollCollector $work/large/*.oconf > $work/out" \
  "quorvel -c DIR" "$scan" "oconf explain DIR" "$oconf explain $work/large > $work/out" \
  "wc -l DIR/*.oconf" "wc -l $work/large/*.oconf > $work/out" \
  "python3 bench/python-scan.py DIR" "python3 bench/python-scan.py $work/large > $work/out"
hyperfine --warmup 5 --runs 200 -N --command-name "quorvel --version" "$quorvel --version" \
  --command-name "/bin/true" /bin/true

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
