#!/usr/bin/env bash
# Builds the fuzz targets in a clang tree and runs each in turn for the given
# seconds (default 60), starting from a scratch copy of its seed corpus so
# that the committed corpus never grows. Fails when any target finds a crash,
# a leak, a hang, too much memory or a broken invariant; the input is kept
# under <tree>/findings/<target>/ and the fault's report is shown.
#   fuzz/run.sh [seconds [target...]]   the targets named, or every one
#   fuzz/run.sh --build                 only builds them
#   fuzz/run.sh --targets               their names, one a line
# TAV_FUZZ_TREE=<dir> picks another tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
targets=(camera_replies stream_parts host_documents mask_texts auth_challenges)
[ "${1:-}" = --targets ] && { printf '%s\n' "${targets[@]}"; exit 0; }
build_only=false
[ "${1:-}" = --build ] && { build_only=true; shift; }
seconds=${1:-60}
case "$seconds" in
  '' | *[!0-9]*) echo "usage: fuzz/run.sh [seconds [target...]] | --build | --targets" >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
  shift
  for target in "$@"; do
    printf '%s\n' "${targets[@]}" | grep -qx -- "$target" ||
      { echo "fuzz/run.sh: no target $target (fuzz/run.sh --targets lists them)" >&2; exit 2; }
  done
  targets=("$@")
fi
tree=${TAV_FUZZ_TREE:-$top/build/fuzz}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$tree/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DTAV_SANITIZE=ON -DTAV_TESTS=OFF >/dev/null
fi
cmake --build "$tree" --target fuzzers -j "$jobs" >/dev/null
$build_only && exit 0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavfuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
rc=0
for target in "${targets[@]}"; do
  work=$scratch/$target
  mkdir -p "$work/corpus" "$work/found"
  cp "$top/fuzz/corpus/$target/"* "$work/corpus/"
  log=$work/log
  status=0
  # A camera reply may fill the control connection's whole 64 KB buffer.
  max_len=16384
  [ "$target" = camera_replies ] && max_len=70000
  # The host documents target saves its report in the working directory.
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    "$tree/fuzz/fuzz_$target" "$work/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len="$max_len" -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/found/") >"$log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    rc=1
    mkdir -p "$tree/findings/$target"
    cp "$work/found/"* "$tree/findings/$target/" 2>/dev/null || true
    echo "== fuzz $target: FAILED (exit $status) after ${runs:-?} inputs; inputs kept in $tree/findings/$target/"
    echo "   replay one with: (cd \$(mktemp -d) && $tree/fuzz/fuzz_$target <input>)"
    # The report of the fault, without the run's progress lines.
    grep -v -E '^#[0-9]+[[:space:]]' "$log" | sed -n '/ERROR\|SUMMARY\|Test unit written/,$p' | head -n 80
  else
    echo "== fuzz $target: ${runs:-?} inputs in ${seconds} s, no fault"
  fi
done
exit $rc
