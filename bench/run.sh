#!/usr/bin/env bash
# ./tav bench [--quick] [options]: the plug-in against the floor and the tools
# an integrator would otherwise use, on the same camera streams.
#
# Everything runs on this machine over 127.0.0.1. tavcam plays the cameras
# (pre-encoded VGA and 1080p JPEG loops, one H.264 profile stream, each part
# stamped with its send time, its length and its CRC-32); each program
# consumes them as a whole process:
#   plugin-i386    the shipping plug-in in tavhost (counts frames, reads the stamps)
#   plugin-native  the same code built for x86-64
#   floor          bench/floor.c: connect, recv() into 1 MiB, throw away
#   floor10        the same on the loop's cadence: every 10 ms one recv() on every socket
#   plugin-before  an earlier build of the shipping plug-in, when TAV_BENCH_BEFORE names its tree
#   ffmpeg         ffmpeg -f mpjpeg -i URL -c copy -f null -   (one per camera)
#   gstreamer      gst-launch-1.0 souphttpsrc ! multipartdemux ! fakesink (one per camera)
# CPU time and memory are read from /proc over a measuring window once every
# program has started; programs run one after the other, the order repeated
# (A B C D E, A B C D E, ...), and the report quotes medians. The summary,
# a JSON file and a chart go to bench/results/ (bench/report.py).
#
# Options:
#   --quick            fewer, shorter runs and scale points (under two minutes)
#   --reps N           runs of each program at each point (default 5, quick 1)
#   --window S         seconds measured in each run (default 5, quick 2)
#   --points "N..."    camera counts of the scale series (default "1 16 64 255")
#   --programs "P..."  programs to run (default: all, plugin-before when its tree is given)
#   --no-extras        only the scale series (no stream kinds, full speed, capacity)
#   --out NAME         results/NAME.json and results/NAME.png (default full, quick)
#   --keep             keep the run folders (logs, stats) under /tmp
# Trees: TAV_BENCH_I386 and TAV_BENCH_NATIVE (default build/i386, build/native);
# TAV_BENCH_BEFORE: an i386 tree of an earlier build, run beside the others.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$bench")
i386=${TAV_BENCH_I386:-$top/build/i386}
native=${TAV_BENCH_NATIVE:-$top/build/native}
before=${TAV_BENCH_BEFORE:-}
python=/usr/bin/python3

quick=0 reps="" window="" points="" programs="" extras=1 name="" keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --reps) reps=$2; shift ;;
    --window) window=$2; shift ;;
    --points) points=$2; shift ;;
    --programs) programs=$2; shift ;;
    --no-extras) extras=0 ;;
    --out) name=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,31p' "$0"; exit 0 ;;
    *) echo "bench: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ $quick = 1 ]; then
  : "${reps:=1}" "${window:=2}" "${points:=1 255}" "${name:=quick}"
else
  : "${reps:=5}" "${window:=5}" "${points:=1 16 64 255}" "${name:=full}"
fi
: "${programs:=${before:+plugin-before }plugin-i386 plugin-native floor floor10 ffmpeg gstreamer}"
# The plug-ins alone with the floors, for the runs beyond the scale series.
plugins_and_floors=""
for program in plugin-before plugin-i386 floor floor10; do
  [[ " $programs " == *" $program "* ]] && plugins_and_floors+="$program "
done

tavcam=$native/tools/tavcam/tavcam
floor=$native/bench/floor
for f in "$tavcam" "$floor" "$i386/libtavpi.so" "$i386/tools/tavhost/tavhost" "$native/libtavpi.so" \
         "$native/tools/tavhost/tavhost"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "bench: $f is missing: run ./tav build" >&2; exit 1; }
done
for tool in ffmpeg gst-launch-1.0 gnuplot; do
  command -v $tool >/dev/null || { echo "bench: $tool is missing: run ./tav deps" >&2; exit 1; }
done
# Many cameras: two sockets per camera in one process, a process per camera
# for the peers, 1,100 held descriptors besides in one run.
ulimit -n 4096 2>/dev/null || true
[ -z "$before" ] || [ -f "$before/libtavpi.so" ] || { echo "bench: $before/libtavpi.so is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/tavbench.XXXXXX)
runs=$work/runs.jsonl
: > "$runs"
declare -a live=() # every process this script started and has not yet reaped
cleanup() {
  local p
  for p in "${live[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  if [ $keep = 0 ]; then rm -rf "$work"; else echo "bench: run folders kept in $work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$SECONDS
load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
count=0

now() { date +%s.%N; }

# Seconds from launch to the window: the peers start a process per camera.
settle_for() { awk -v n="$1" 'BEGIN { printf "%.1f", 1.5 + n * 0.008 }'; }

# Waits until every pid has exited, at most $1 seconds; false on time-out.
wait_gone() {
  local limit=$1; shift
  local deadline p
  deadline=$(awk -v t="$(now)" -v l="$limit" 'BEGIN { printf "%.3f", t + l }')
  for p in "$@"; do
    while kill -0 "$p" 2>/dev/null; do
      if awk -v t="$(now)" -v d="$deadline" 'BEGIN { exit !(t > d) }'; then return 1; fi
      sleep 0.05
    done
  done
}

# Ends processes that did not stop on their own: TERM, then KILL.
stop_all() {
  local p
  kill -TERM "$@" 2>/dev/null || true
  if ! wait_gone 5 "$@"; then
    for p in "$@"; do kill -KILL "$p" 2>/dev/null || true; done
    wait_gone 5 "$@" || true
  fi
  for p in "$@"; do wait "$p" 2>/dev/null || true; done
}

forget() { # removes the given pids from live
  local keepers=() p q gone
  for p in "${live[@]}"; do
    gone=0
    for q in "$@"; do [ "$p" = "$q" ] && gone=1; done
    [ $gone = 1 ] || keepers+=("$p")
  done
  live=("${keepers[@]+"${keepers[@]}"}")
}

# The stream request each program makes for a preset (the plug-in's own).
stream_path() {
  case "$1" in
    h264) echo "/ipcam/stream.cgi?nowprofileid=2&audiostream=0" ;;
    *) echo "/ipcam/sjpeg.cgi?setfps=$2" ;;
  esac
}

# One device per camera; the channel's frame rate is the host's to give.
write_config() { # file fps ports...
  local file=$1 fps=$2; shift 2
  local n=0 p
  {
    printf '<Ostrel Delta="1"><Devices ID="2490368">'
    for p in "$@"; do
      n=$((n + 1))
      printf '<Device Number="%d" Enabled="1" ipAddress="127.0.0.1" Port="%d" username="root" password="pw">' "$n" "$p"
      printf '<Video Inputs="1"/><Codec><Encoder Number="0"><Channel Number="0" Framerate="%d"/></Encoder></Codec></Device>' "$fps"
    done
    printf '</Devices></Ostrel>'
  } > "$file"
}

# run_one SERIES PROGRAM PRESET CAMERAS FPS [MODE]
# MODE: measure (default), verify (the plug-in checks every picture's CRC),
# count (GStreamer logs every buffer it pushes, so that its frames can be
# counted; its CPU figures are then not used).
run_one() {
  local series=$1 program=$2 preset=$3 cameras=$4 fps=$5 mode=${6:-measure}
  count=$((count + 1))
  local dir=$work/run-$count
  mkdir -p "$dir"
  local settle; settle=$(settle_for "$cameras")
  local path; path=$(stream_path "$preset" "$fps")

  # The cameras. The H.264 cameras offer no audio, so that every program
  # takes the same parts. One simulator process per 32 cameras (at most 8),
  # so that the camera side is never what limits a run.
  local camargs=(--no-stdin --seconds 600)
  case "$preset" in
    # 1080p pictures half as large again: more than a 240 fps camera of
    # 270 KB pictures can offer.
    1080p-big) camargs+=(--bench 1080p --frame-bytes 400000) ;;
    *) camargs+=(--bench "$preset") ;;
  esac
  [ "$fps" = 30 ] || camargs+=(--fps "$fps")
  [ "$preset" = h264 ] && camargs+=(--set "all supportaudio 0")
  local sims=$(( (cameras + 31) / 32 )); [ $sims -gt 8 ] && sims=8
  local cams=() left=$cameras i
  for i in $(seq 1 $sims); do
    local share=$(( left / (sims - i + 1) ))
    left=$((left - share))
    "$tavcam" --cameras "$share" "${camargs[@]}" > "$dir/tavcam-$i.out" 2> "$dir/tavcam-$i.err" &
    cams+=($!)
    live+=($!)
  done
  local waited=0
  for i in $(seq 1 $sims); do
    until grep -q '^ready' "$dir/tavcam-$i.out" 2>/dev/null; do
      if ! kill -0 "${cams[$((i - 1))]}" 2>/dev/null || [ $waited -gt 1200 ]; then
        echo "bench: tavcam did not start:" >&2; cat "$dir/tavcam-$i.err" >&2; exit 1
      fi
      sleep 0.1; waited=$((waited + 1))
    done
  done
  local ports; ports=$(cat "$dir"/tavcam-*.out | awk '/^camera [0-9]+ port/ { print $4 }')
  local controls=(); for i in $(seq 1 $sims); do
    controls+=(--tavcam "$(awk '/^control port/ { print $3 }' "$dir/tavcam-$i.out")")
  done

  local pids=() p k=0 held=0
  case "$program" in
    plugin-i386|plugin-native|plugin-before)
      local tree=$i386; [ "$program" = plugin-native ] && tree=$native; [ "$program" = plugin-before ] && tree=$before
      [ "$mode" = descriptors ] && held=1100
      # shellcheck disable=SC2086
      write_config "$dir/cameras.xml" "$fps" $ports
      if [ "$mode" = idle ]; then
        printf '<Ostrel Delta="1"><Devices ID="2490368"></Devices></Ostrel>' > "$dir/cameras.xml"
      elif [ "$mode" = audio ]; then
        # The host asks for audio in the document that creates the devices.
        sed -i 's|<Encoder Number="0">|<Encoder Number="0"><AudioChannel Number="0" Enabled="1"/>|g' "$dir/cameras.xml"
      fi
      mkdir -p "$dir/wd"
      local extra=(); [ "$mode" = verify ] && extra=(--verify)
      # The host's callback blocks once for 500 ms a second into the window.
      [ "$mode" = stall ] && extra=(--stall-at "$(awk -v s="$settle" 'BEGIN { print s + 1 }'):500")
      # A host that already holds $held descriptors: every socket of the
      # plug-in's lands above them.
      (
        if [ "$held" -gt 0 ]; then
          for k in 3 4 5 6 7 8 9; do eval "exec $k</dev/null"; done
          for ((k = 0; k < held; k++)); do exec {spare}</dev/null; done
        fi
        exec "$tree/tools/tavhost/tavhost" "$tree/libtavpi.so" --workdir "$dir/wd" --config "$dir/cameras.xml" \
          --seconds 600 --quiet --latency --latency-from "$settle" --stats "$dir/host.json" "${extra[@]+"${extra[@]}"}"
      ) > "$dir/host.out" 2> "$dir/host.err" &
      pids+=($!) ;;
    floor|floor10)
      local how=(); [ "$program" = floor10 ] && how=(--every-socket)
      # shellcheck disable=SC2086
      "$floor" "${how[@]+"${how[@]}"}" --seconds 600 --path "$path" --stats "$dir/floor.json" $ports \
        > "$dir/floor.out" 2>&1 &
      pids+=($!) ;;
    ffmpeg)
      for p in $ports; do
        k=$((k + 1))
        ffmpeg -nostdin -hide_banner -loglevel error -nostats -progress "$dir/ffmpeg-$k.txt" \
          -f mpjpeg -i "http://127.0.0.1:$p$path" -c copy -f null - > /dev/null 2> "$dir/ffmpeg-$k.err" &
        pids+=($!)
      done ;;
    gstreamer)
      for p in $ports; do
        k=$((k + 1))
        if [ "$mode" = count ]; then
          GST_DEBUG=multipartdemux:5 GST_DEBUG_NO_COLOR=1 GST_DEBUG_FILE="$dir/gst-$k.log" \
            gst-launch-1.0 -q souphttpsrc location="http://127.0.0.1:$p$path" is-live=true \
            ! multipartdemux ! fakesink sync=false > /dev/null 2> "$dir/gst-$k.err" &
        else
          gst-launch-1.0 -q souphttpsrc location="http://127.0.0.1:$p$path" is-live=true \
            ! multipartdemux ! fakesink sync=false > /dev/null 2> "$dir/gst-$k.err" &
        fi
        pids+=($!)
      done ;;
    *) echo "bench: unknown program $program" >&2; exit 2 ;;
  esac
  live+=("${pids[@]}")
  local run_window=$window
  if [ "$mode" = stall ]; then
    # Resident memory every 100 ms, through the stall and 5 s past it.
    run_window=8
    (
      while kill -0 "${pids[0]}" 2>/dev/null; do
        echo "$(now) $(awk '/^VmRSS/ { print $2 }' "/proc/${pids[0]}/status" 2>/dev/null)"
        sleep 0.1
      done
    ) > "$dir/rss.txt" 2>/dev/null &
    live+=($!)
  fi

  sleep "$settle"
  $python "$bench/sample.py" "${controls[@]}" "${pids[@]}" > "$dir/start.json"
  sleep "$run_window"
  $python "$bench/sample.py" "${controls[@]}" "${pids[@]}" > "$dir/end.json"
  [ "$held" = 0 ] || ls "/proc/${pids[0]}/fd" 2>/dev/null | wc -l > "$dir/descriptors"

  # The cameras stop first, so that every frame they sent can arrive.
  kill -TERM "${cams[@]}"
  for p in "${cams[@]}"; do
    wait_gone 30 "$p" || kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  forget "${cams[@]}"
  cat "$dir"/tavcam-*.out > "$dir/tavcam.out"
  case "$program" in
    plugin-*) sleep 0.5; stop_all "${pids[@]}" ;;
    *) wait_gone 5 "${pids[@]}" || true; stop_all "${pids[@]}" ;;
  esac
  forget "${pids[@]}"

  printf '{"series": "%s", "program": "%s", "preset": "%s", "cameras": %d, "fps": %d, "mode": "%s", "rep": %d}\n' \
    "$series" "$program" "$preset" "$cameras" "$fps" "$mode" "${rep:-0}" > "$dir/meta.json"
  $python "$bench/report.py" record "$dir" >> "$runs"
  $python "$bench/report.py" line "$(tail -n 1 "$runs")" "$((SECONDS - started))"
}

echo "== TavPI benchmark ($name): $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "   reps $reps, window ${window}s, points: $points; programs: $programs"

# Scale: VGA at 30 fps, one plug-in process against one peer process per camera.
for n in $points; do
  for rep in $(seq 1 "$reps"); do
    for program in $programs; do
      run_one scale "$program" vga "$n" 30
    done
  done
done

# Checks that the timed runs leave out: every picture verified byte for byte
# in the plug-in, and GStreamer's frames counted.
# Quick runs verify the shipping build (and the earlier one) at the largest
# point only.
rep=0
for n in $points; do
  for program in $programs; do
    case "$program" in
      plugin-*) if [ $quick = 0 ] || { [ "$program" != plugin-native ] && [ "$n" = "${points##* }" ]; }; then
                  run_one scale "$program" vga "$n" 30 verify
                fi ;;
      gstreamer) run_one scale gstreamer vga "$n" 30 count ;;
    esac
  done
done

if [ $extras = 1 ]; then
  # One camera as fast as the plug-in takes it: 1080p pictures at a rate no
  # loop of 10 ms cycles can follow.
  # tavcam paces at most 240 pictures a second unless it takes more.
  fast=240
  "$tavcam" --fps 1000 --help > /dev/null 2>&1 && fast=1000
  fullspeed_programs="plugin-i386 plugin-native floor"
  [ $quick = 1 ] && fullspeed_programs="plugin-i386 floor"
  for preset in 1080p 1080p-big; do
    for program in $fullspeed_programs; do
      [[ " $programs " == *" $program "* ]] || continue
      rep=1 run_one fullspeed "$program" $preset 1 $fast
    done
  done
  # Recorder scale at the largest point: 1080p at 30 fps, and at 60 fps,
  # past what the machine can take (delivered throughput must not fall as
  # the offered load rises); VGA at 1 fps, where the loop's own per-cycle
  # work is nearly all the cost.
  big=${points##* }
  for rep in $(seq 1 "$reps"); do
    for fps in 30 60; do
      for program in $plugins_and_floors; do
        run_one recorder "$program" 1080p "$big" $fps
      done
    done
    for program in $plugins_and_floors; do
      run_one recorder "$program" vga "$big" 1
    done
  done
  # Memory after a stall: the host's callback blocks once for 500 ms while
  # the cameras stream 1080p, and every stream falls behind; resident
  # memory before it, at its peak and 5 s after.
  rep=1
  for program in plugin-before plugin-i386; do
    [[ " $programs " == *" $program "* ]] || continue
    run_one stall "$program" 1080p "$big" 30 stall
  done
  # A host that holds 1,100 descriptors before it loads the plug-in; the
  # host's audio wish for an older camera whose system information says
  # audio off; Close with no camera configured (the loop idles in its
  # longest pause).
  rep=1
  for program in plugin-before plugin-i386; do
    [[ " $programs " == *" $program "* ]] || continue
    run_one descriptors "$program" vga 16 30 descriptors
    run_one audio "$program" vga 1 30 audio
    run_one idle "$program" vga 1 30 idle
  done
  if [ $quick = 0 ]; then
    # The other streams at 16 cameras.
    for preset in 1080p h264; do
      for rep in $(seq 1 "$reps"); do
        for program in $programs; do
          # ffmpeg's multipart reader takes image/jpeg parts only ("Unexpected
          # Content-Type : video/x-h264"): it cannot read this stream.
          [ "$preset" = h264 ] && [ "$program" = ffmpeg ] && continue
          run_one streams "$program" $preset 16 30
        done
      done
      rep=0
      [[ " $programs " == *" gstreamer "* ]] && run_one streams gstreamer $preset 16 30 count
    done
    # Capacity: 255 cameras at rising rates until a frame is lost.
    for fps in 60 120 180 240; do
      rep=1 run_one capacity plugin-i386 vga 255 "$fps"
      $python "$bench/report.py" lossless "$(tail -n 1 "$runs")" || break
    done
  fi
fi

# The parsers alone, in both builds (Google Benchmark; absent where the
# library was not installed for that arch).
micro=()
for tree in "$i386" "$native"; do
  exe=$tree/bench/tavpi_microbench
  [ -x "$exe" ] || continue
  arch=native; [ "$tree" = "$i386" ] && arch=i386
  echo "== micro-benchmarks, $arch"
  "$exe" --benchmark_min_time=$([ $quick = 1 ] && echo 0.02 || echo 0.2) --benchmark_format=json \
    --benchmark_out="$work/micro-$arch.json" --benchmark_out_format=json > /dev/null 2> "$work/micro-$arch.err" \
    || echo "bench: micro-benchmarks failed ($arch)" >&2
  micro+=(--micro-$arch "$work/micro-$arch.json")
done

mkdir -p "$bench/results"
# The host's bulk work: documents by the hundred, Close, Open of large files.
echo "== host work (bench/hostwork.sh)"
"$bench/hostwork.sh" $([ $quick = 1 ] && echo --quick) --out "$bench/results/hostwork-$name.jsonl" ||
  echo "bench: host work failed" >&2
$python "$bench/report.py" summarize "$runs" --out "$bench/results/$name.json" --png "$bench/results/$name.png" \
  --quick "$quick" --load-at-start "$load_at_start" "${micro[@]+"${micro[@]}"}"
echo "== $((SECONDS - started)) s; results in bench/results/$name.json and bench/results/$name.png"
