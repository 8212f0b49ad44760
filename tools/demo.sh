#!/usr/bin/env bash
# The demo: four simulated cameras on loopback, the shipping 32-bit plug-in
# in the reference host, about 15 seconds of recording with a short PTZ
# sequence, then a summary, a picture of the four cameras and what every
# file it wrote is.
#
#   camera 1  JPEG, with a PTZ head on its RS485 port
#   camera 2  JPEG, with motion on frames 40 to 80 of each connection
#   camera 3  MPEG-4
#   camera 4  newer generation: H.264 profile stream with G.726 audio
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree="$top/build/i386"
out="$top/demo-out"
seconds=${DEMO_SECONDS:-15}
case "$seconds" in
  '' | *[!0-9]* | 0) echo "demo: DEMO_SECONDS must be a whole number of seconds, not '$seconds'" >&2; exit 2 ;;
esac
for tool in "$tree/tools/tavcam/tavcam" "$tree/tools/tavhost/tavhost" "$tree/libtavpi.so"; do
  [ -e "$tool" ] || { echo "demo: $tool is missing; ./tav demo builds it" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out/camera-logs"

"$tree/tools/tavcam/tavcam" --cameras 4 --no-stdin --seconds $((seconds + 10)) \
    --log-dir "$out/camera-logs" \
    --set '1 oemmodel ZT-9150' --set '3 kind mpeg4' --set '4 kind multiprofile' \
    --motion 2:40:80 > "$out/tavcam.out" 2> "$out/tavcam.err" &
tavcam=$!
trap 'kill $tavcam 2>/dev/null || true' EXIT

for _ in $(seq 1 300); do
    grep -q '^ready' "$out/tavcam.out" 2>/dev/null && break
    kill -0 $tavcam 2>/dev/null || { cat "$out/tavcam.err" >&2; exit 1; }
    sleep 0.1
done
grep -q '^ready' "$out/tavcam.out" || { echo "tavcam did not start" >&2; exit 1; }
port() { awk -v n="$1" '$1 == "camera" && $2 == n && $3 == "port" { print $4 }' "$out/tavcam.out"; }

# What a recorder sends: the cameras with their addresses, credentials and
# stream settings (examples/cameras.xml is the same for fixed ports, with
# every setting commented), then the PTZ commands of examples/ for camera 1.
device() { # number, port, fps, extra
    printf '<Device Number="%s" Enabled="1" ipAddress="127.0.0.1" Port="%s" username="root" password="demo">' "$1" "$2"
    printf '<Video Inputs="1"><Input Number="0" Name="Camera %s"/></Video>' "$1"
    printf '<Codec><Encoder Number="0"><Channel Number="0" Framerate="%s"/>%s</Encoder></Codec></Device>' "$3" "${4:-}"
}
{
    printf '<Ostrel Delta="1"><Devices ID="2490368">'
    device 1 "$(port 1)" 15
    device 2 "$(port 2)" 10
    device 3 "$(port 3)" 15
    device 4 "$(port 4)" 30 '<AudioChannel Number="0" Enabled="1"/>'
    printf '</Devices></Ostrel>\n'
} > "$out/cameras.xml"

echo "== TavPI demo: 4 cameras on loopback, build/i386/libtavpi.so in tavhost for ${seconds} s"
echo "   (a status line per camera every second: pictures per second, kB/s, pictures and events so far;"
echo "    PTZ commands to camera 1 at 6, 7 and 8 s; the summary holds each camera's rate asked for, the rate"
echo "    reported and the pictures a second that arrived side by side)"
# There before tail looks for it, however late tavhost starts writing.
: > "$out/tavhost.out"
"$tree/tools/tavhost/tavhost" "$tree/libtavpi.so" --workdir "$out" \
    --config "$out/cameras.xml" \
    --write-at "6:$top/examples/ptz-pan-right.xml" --write-at "7:$top/examples/ptz-stop.xml" \
    --write-at "8:$top/examples/ptz-go-to-preset.xml" \
    --seconds "$seconds" --save "$out" --quiet-frames --quiet-xml --status --summary \
    > "$out/tavhost.out" 2> "$out/plugin-stderr.log" &
host=$!
tail -n +1 -f "$out/tavhost.out" --pid=$host | grep --line-buffered -E '^(status|summary|  )' || true
host_status=0
wait $host || host_status=$?
grep -E '^[0-9:.]+ (warning|error) tavhost' "$out/plugin-stderr.log" || true
[ $host_status -eq 0 ] || { echo "demo: tavhost failed ($host_status), see $out/plugin-stderr.log" >&2; exit 1; }

kill $tavcam 2>/dev/null || true
wait $tavcam 2>/dev/null || true
trap - EXIT

echo
echo "== what camera 1's PTZ head was told over RS485 (decoded by the simulator)"
grep ' rs485 ' "$out/camera-logs/camera-1.log" | cut -d' ' -f4- || echo "   (nothing)"

# The G.726 as WAV, and one picture of each camera side by side: the last
# JPEG of cameras 1 and 2, a late frame of the MPEG-4 and H.264 streams.
echo
g726="$out/camera4/ch16-g726le.raw"
if [ -s "$g726" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f g726le -code_size 4 -ar 8000 -i "$g726" \
        "$out/camera4/ch16-g726-decoded.wav" || true
fi
sheet_inputs=() sheet_names=()
for n in 1 2; do
    last=$(ls "$out/camera$n"/ch0-*.jpg 2>/dev/null | tail -n 1 || true)
    [ -n "$last" ] && sheet_inputs+=(-i "$last") && sheet_names+=("camera $n JPEG")
done
for stream in "$out/camera3/ch0.m4v:camera 3 MPEG-4" "$out/camera4/ch0.h264:camera 4 H.264"; do
    name=${stream#*:} stream=${stream%%:*}
    [ -s "$stream" ] || continue
    still="${stream%.*}-still.png"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$stream" -vf 'select=gte(n\,45)' -frames:v 1 "$still" \
        2>/dev/null || ffmpeg -nostdin -hide_banner -loglevel error -y -i "$stream" -frames:v 1 "$still" || true
    [ -s "$still" ] && sheet_inputs+=(-i "$still") && sheet_names+=("$name")
done
contact_sheet() { # with labels or not
    local filter="" labels="" i
    for ((i = 0; i < ${#sheet_names[@]}; i++)); do
        filter+="[$i:v]scale=320:240,setsar=1"
        [ "$1" = labels ] && filter+=",drawtext=text='${sheet_names[$i]}':fontcolor=white:fontsize=18:box=1:boxcolor=black@0.6:x=6:y=h-th-6"
        filter+="[v$i];"
        labels+="[v$i]"
    done
    ffmpeg -nostdin -hide_banner -loglevel error -y "${sheet_inputs[@]}" \
        -filter_complex "${filter}${labels}hstack=inputs=${#sheet_names[@]}" -frames:v 1 "$out/contact-sheet.png"
}
if [ ${#sheet_names[@]} -ge 2 ]; then
    contact_sheet labels 2>/dev/null || contact_sheet plain || true
fi

describe() { # path relative to demo-out
    case "$1" in
        contact-sheet.png) echo "one picture of each camera, 1 to 4 from left to right" ;;
        camera[12]/ch0-*.jpg) echo "every JPEG picture as received, one file each" ;;
        camera[34]/ch0-*.jpg) echo "JPEG pictures of the first connection, asked for before the camera said it streams MPEG-4 / H.264" ;;
        camera3/ch0.m4v) echo "the MPEG-4 stream as received: ffplay camera3/ch0.m4v" ;;
        camera4/ch0.h264) echo "the H.264 stream as received (one record per NAL unit): ffplay camera4/ch0.h264" ;;
        camera*/ch0-still.png) echo "a frame of that stream, for the contact sheet" ;;
        camera*/ch16-pcm.wav) echo "audio blocks that are 16-bit PCM (the first connection): ffplay camera4/ch16-pcm.wav" ;;
        camera*/ch16-mulaw.wav) echo "audio blocks that are G.711 mu-law, as WAV: ffplay ..." ;;
        camera*/ch16-g726le.raw) echo "audio blocks that are G.726 32 kbit/s, as received: ffplay -f g726le -code_size 4 -ar 8000 camera4/ch16-g726le.raw" ;;
        camera*/ch16-g726-decoded.wav) echo "the same G.726 decoded by ffmpeg: ffplay camera4/ch16-g726-decoded.wav" ;;
        cameras.xml) echo "the configuration document sent with IOCTL (commented: examples/cameras.xml)" ;;
        tavpi.xml) echo "the configuration the plug-in keeps: its last report, with every camera's settings (owner-only: it holds passwords)" ;;
        tavhost.out) echo "everything tavhost printed: results of every call, documents, timed log lines with levels, status, summary" ;;
        plugin-stderr.log) echo "standard error of the host process: the plug-in writes every log line there too (without time or level), tavhost its warnings" ;;
        tavcam.out) echo "the simulator's ports, then what each camera sent" ;;
        tavcam.err) echo "the simulator's own errors (empty when all went well)" ;;
        camera-logs/camera-*.log) echo "what each simulated camera saw: requests, streams, RS485 messages" ;;
        *) echo "" ;;
    esac
}

echo "== what is in demo-out/ ($(find "$out" -type f | wc -l) files)"
cd "$out"
declare -A groups=()
order=()
while IFS= read -r file; do
    file=${file#./}
    text=$(describe "$file")
    key="${text:-?}"
    case "$file" in
        camera[0-9]/ch0-[0-9]*.jpg) pattern="${file%/*}/ch0-*.jpg" ;;
        camera-logs/*) pattern="camera-logs/camera-*.log" ;;
        *) pattern="$file" ;;
    esac
    if [ -z "${groups[$pattern]:-}" ]; then
        order+=("$pattern")
        groups[$pattern]="1|$key"
    else
        groups[$pattern]="$((${groups[$pattern]%%|*} + 1))|$key"
    fi
done < <(find . -type f | sort)
for pattern in "${order[@]}"; do
    n=${groups[$pattern]%%|*}
    text=${groups[$pattern]#*|}
    [ "$text" = "?" ] && text="(not described)"
    if [ "$n" -gt 1 ]; then
        printf '   %-30s %s (%d files)\n' "$pattern" "$text" "$n"
    else
        printf '   %-30s %s\n' "$pattern" "$text"
    fi
done
[ -s contact-sheet.png ] && echo "== the four cameras side by side: $out/contact-sheet.png"
