#!/usr/bin/env bash
# bench/callgrind.sh [CAMERAS] [SECONDS] [TREE]: the plug-in's own work per
# frame as an instruction count, which does not move with the load of a
# shared machine the way CPU seconds do. tavhost runs the plug-in of TREE
# (default build/i386) under valgrind's callgrind against tavcam's VGA
# cameras (30 fps) on 127.0.0.1, once for SECONDS and once for twice as
# long; the difference of the two runs leaves out start-up and shutdown, and
# gives the instructions the plug-in's loop (its Read export, everything the
# plug-in does once configured) executes in user space per delivered frame,
# idle cycles included. The kernel's part (the copy out of the socket, the
# descriptor wait) is not counted: ./tav bench measures that.
# TAV_CALLGRIND_KEEP=DIR keeps the two callgrind files there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cameras=${1:-16}
seconds=${2:-6}
tree=${3:-$top/build/i386}
native=${TAV_BENCH_NATIVE:-$top/build/native}
command -v valgrind >/dev/null || { echo "callgrind: valgrind is missing: run ./tav deps" >&2; exit 1; }

work=$(mktemp -d /tmp/tavcallgrind.XXXXXX)
cam=""
cleanup() { if [ -n "$cam" ]; then kill "$cam" 2>/dev/null || true; fi; rm -rf "$work"; }
trap cleanup EXIT

# run_under_callgrind SECONDS NAME: prints "instructions frames"
run_under_callgrind() {
  local run=$work/$2
  mkdir -p "$run/wd"
  "$native/tools/tavcam/tavcam" --bench vga --cameras "$cameras" --no-stdin --no-control \
    --seconds $(($1 + 120)) > "$run/tavcam.out" 2> "$run/tavcam.err" &
  cam=$!
  for _ in $(seq 600); do grep -q '^ready' "$run/tavcam.out" && break; sleep 0.1; done
  grep -q '^ready' "$run/tavcam.out" || { echo "callgrind: tavcam did not start" >&2; exit 1; }
  {
    printf '<Ostrel Delta="1"><Devices ID="2490368">'
    local n=0 p
    for p in $(awk '/^camera [0-9]+ port/ { print $4 }' "$run/tavcam.out"); do
      n=$((n + 1))
      printf '<Device Number="%d" Enabled="1" ipAddress="127.0.0.1" Port="%d" username="root" password="pw">' $n "$p"
      printf '<Video Inputs="1"/><Codec><Encoder Number="0"><Channel Number="0" Framerate="30"/></Encoder></Codec></Device>'
    done
    printf '</Devices></Ostrel>'
  } > "$run/cameras.xml"
  valgrind --tool=callgrind --callgrind-out-file="$run/callgrind.out" \
    "$tree/tools/tavhost/tavhost" "$tree/libtavpi.so" --workdir "$run/wd" --config "$run/cameras.xml" \
    --seconds "$1" --quiet --stats "$run/host.json" > "$run/host.out" 2> "$run/valgrind.err"
  kill "$cam" 2>/dev/null || true
  wait "$cam" 2>/dev/null || true
  cam=""
  callgrind_annotate --inclusive=yes --threshold=100 "$run/callgrind.out" > "$run/inclusive.txt" 2>/dev/null || true
  local ir frames
  # The export's inclusive count: the largest line naming Read, whether or
  # not the annotation adds the library behind it.
  ir=$(awk '$0 ~ /[: ]Read( |$|\[)/ { gsub(",", "", $1); if ($1 + 0 > best) best = $1 + 0 } END { printf "%.0f", best }' \
    "$run/inclusive.txt")
  frames=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["videoFrames"])' "$run/host.json")
  if [ -n "${TAV_CALLGRIND_KEEP:-}" ]; then cp "$run/callgrind.out" "$TAV_CALLGRIND_KEEP/callgrind-$2.out"; fi
  echo "${ir:-0} $frames"
}

read -r ir1 frames1 < <(run_under_callgrind "$seconds" short)
read -r ir2 frames2 < <(run_under_callgrind $((2 * seconds)) long)
echo "callgrind, $cameras cameras x 30 fps VGA, $tree:"
echo "  ${seconds} s: $ir1 instructions in the loop, $frames1 frames; $((2 * seconds)) s: $ir2, $frames2"
if [ "$frames2" -gt "$frames1" ]; then
  echo "  per delivered frame: $(((ir2 - ir1) / (frames2 - frames1))) instructions in the plug-in's loop"
fi
