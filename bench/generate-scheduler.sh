#!/usr/bin/env bash
# Writes a scheduler directory of FILES configuration files holding JOBS jobs in all, half of them
# license pollers, shaped like a real installation's: nested job blocks with attribute lines, typed
# value nodes and long argument strings.
# Usage: bench/generate-scheduler.sh DIR FILES JOBS
set -euo pipefail
dir=$1 files=$2 jobs=$3
mkdir -p "$dir"
awk -v dir="$dir" -v files="$files" -v jobs="$jobs" '
function job(name, poller, n,    args) {
  if (poller)
    args = "--input \"/var/opt/ardeno/data/PollCollector*.data\" --interval " (60 * (n % 30 + 1)) \
           " --retries 3 --timeout 120 --log-level info --attributes \"source=CL-" sprintf("%08X", n * 2654435761 % 4294967296) \
           "-" n "; site=site" (n % 17) "; tier=" (n % 3 == 0 ? "gold" : "silver") "; contact=ops@example.com\""
  else
    args = "--output /var/opt/ardeno/reports/report-" n ".csv --format csv --compress gzip --keep 14 " \
           "--query \"select product, seats, peak from usage where day = yesterday\""
  return "\t\t\t" name "\n\t\t\t{\n" \
         "\t\t\t\tdescription=Generated job " n " for the scan benchmark\n" \
         "\t\t\t\towner=ops team\n" \
         "\t\t\t\tenabled\n\t\t\t\t{\n\t\t\t\t\ttype=bool\n\t\t\t\t\tvalue=true\n\t\t\t\t}\n" \
         "\t\t\t\tinterval\n\t\t\t\t{\n\t\t\t\t\ttype=timespan\n\t\t\t\t\tvalue=PT" (n % 59 + 1) "M\n\t\t\t\t}\n" \
         "\t\t\t\tpriority\n\t\t\t\t{\n\t\t\t\t\ttype=int\n\t\t\t\t\tvalue=" (n % 10) "\n\t\t\t\t}\n" \
         "\t\t\t\toperations\n\t\t\t\t{\n" \
         "\t\t\t\t\tcommand\n\t\t\t\t\t{\n\t\t\t\t\t\ttype=file\n\t\t\t\t\t\tvalue=/opt/ardeno/bin/" (poller ? "licpoll" : "report") "\n\t\t\t\t\t}\n" \
         "\t\t\t\t\targuments\n\t\t\t\t\t{\n\t\t\t\t\t\ttype=string\n\t\t\t\t\t\tvalue=" args "\n\t\t\t\t\t}\n" \
         "\t\t\t\t}\n\t\t\t}\n"
}
BEGIN {
  perFile = int(jobs / files); n = 0
  for (f = 0; f < files; f++) {
    path = sprintf("%s/jobs-%05d.oconf", dir, f)
    printf "root\n{\n\towner=generated\n\tscheduler\n\t{\n\t\tjobs\n\t\t{\n" > path
    for (j = 0; j < perFile; j++) {
      n++
      printf "%s", job((n % 2 ? "poll:Product" : "report:Job") n, n % 2, n) > path
    }
    printf "\t\t}\n\t}\n}\n" > path
    close(path)
  }
}'
