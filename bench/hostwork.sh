#!/usr/bin/env bash
# The host's bulk work against 255 cameras (bench/host/HostWorkBench.cpp),
# the shipping i386 plug-in and, when TAV_BENCH_BEFORE names its tree, an
# earlier build beside it in the same run:
#   burst       255 brightness documents at once: the longest gap between
#               frames of a camera no document touched, the reports sent
#   close       5000 documents queued, Close 100 ms later: how long it takes
#   answering   a host that answers every report with a document: the gap,
#               the reports a second, Close
#   open-*      Open of the realistic 255-camera file and of the largest
#               file: peak resident memory against the file's size
# Options: --quick (one run each, answering for 2 s), --out FILE (JSON lines).
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$bench")
i386=${TAV_BENCH_I386:-$top/build/i386}
before=${TAV_BENCH_BEFORE:-}
quick=0 out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --out) out=$2; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "hostwork: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
exe=$i386/bench/tavpi_hostbench
tavcam=$i386/tools/tavcam/tavcam
[ -x "$exe" ] && [ -x "$tavcam" ] || { echo "hostwork: build $i386 first" >&2; exit 1; }
reps=3 seconds=5
[ $quick = 1 ] && reps=1 seconds=2
results=$(mktemp)
trap 'rm -f "$results"' EXIT

builds=("after:$i386/libtavpi.so")
[ -n "$before" ] && builds=("before:$before/libtavpi.so" "${builds[@]}")
for rep in $(seq 1 $reps); do
  for build in "${builds[@]}"; do
    name=${build%%:*} lib=${build#*:}
    for scenario in burst close answering open-realistic open-largest; do
      # The build before works through a burst in half a minute, a full
      # queue in minutes: once is enough.
      if [ "$name" = before ] && [ "$rep" -gt 1 ]; then continue; fi
      line=$(timeout 900 "$exe" --scenario $scenario --plugin "$lib" --tavcam "$tavcam" --seconds $seconds) ||
        line="{\"scenario\":\"$scenario\",\"failed\":true}"
      echo "{\"build\":\"$name\",\"rep\":$rep,${line#\{}" | tee -a "$results"
    done
  done
done
[ -n "$out" ] && cp "$results" "$out"
/usr/bin/python3 - "$results" <<'EOF'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
def median(build, scenario, key):
    values = [r[key] for r in rows if r.get("build") == build and r.get("scenario") == scenario and key in r]
    return statistics.median(values) if values else None
builds = [b for b in ("before", "after") if any(r.get("build") == b for r in rows)]
figures = [
    ("255 brightness documents: longest frame gap of an untouched 30 fps camera, ms", "burst", "longestGapMs"),
    ("  the same camera's longest gap with no host work, ms", "burst", "quietGapMs"),
    ("  time to take all 255 documents, ms", "burst", "workMs"),
    ("  reports sent for them", "burst", "reports"),
    ("5000 documents queued: Close 100 ms later, ms", "close", "closeMs"),
    ("  longest frame gap meanwhile, ms", "close", "longestGapMs"),
    ("host answering every report with a document: longest frame gap, ms", "answering", "longestGapMs"),
    ("  reports in the run", "answering", "reports"),
    ("  Close, ms", "answering", "closeMs"),
    ("Open, realistic 255-camera file: bytes", "open-realistic", "fileBytes"),
    ("  peak resident / file size", "open-realistic", "peakOverFile"),
    ("  resident after Open / file size", "open-realistic", "keptOverFile"),
    ("  Open, ms", "open-realistic", "openMs"),
    ("Open, largest file: bytes", "open-largest", "fileBytes"),
    ("  peak resident / file size", "open-largest", "peakOverFile"),
    ("  resident after Open / file size", "open-largest", "keptOverFile"),
    ("  Open, ms", "open-largest", "openMs"),
]
print("| figure | " + " | ".join(builds) + " |")
print("|---|" + "---|" * len(builds))
for label, scenario, key in figures:
    cells = []
    for b in builds:
        v = median(b, scenario, key)
        cells.append("" if v is None else (f"{v:.2f}" if isinstance(v, float) and v < 10 else f"{v:.0f}"))
    print(f"| {label} | " + " | ".join(cells) + " |")
EOF
