#!/usr/bin/env bash
# The demo: four simulated cameras on loopback, the shipping 32-bit plug-in
# in the reference host, about 15 seconds of recording with a short PTZ
# sequence, then a summary and where to look.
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
# stream settings, then (later) PTZ commands for camera 1.
device() { # number, port, fps
    printf '<Device Number="%s" Enabled="1" ipAddress="127.0.0.1" Port="%s" username="root" password="demo">' "$1" "$2"
    printf '<Video Inputs="1"><Input Number="0" Name="Camera %s"/></Video>' "$1"
    printf '<Codec><Encoder Number="0"><Channel Number="0" Framerate="%s"/></Encoder></Codec></Device>' "$3"
}
{
    printf '<Ostrel Delta="1"><Devices ID="2490368">'
    device 1 "$(port 1)" 15
    device 2 "$(port 2)" 10
    device 3 "$(port 3)" 25
    device 4 "$(port 4)" 30
    printf '</Devices></Ostrel>\n'
} > "$out/cameras.xml"

ptz() { # opcode, parm
    printf '<Ostrel><PTZ ID="2490368"><Devices ID="2490368"><Device Number="1">'
    printf '<Video><Input Number="0" Opcode="%s" Parm="%s"/></Video></Device></Devices></PTZ></Ostrel>\n' "$1" "$2"
}
ptz 34 20 > "$out/ptz-pan-right.xml"
ptz 32 0 > "$out/ptz-stop.xml"
ptz 60 5 > "$out/ptz-preset-5.xml"

echo "== TavPI demo: 4 cameras on loopback, $tree/libtavpi.so in tavhost for ${seconds}s"
echo "   (one status line per camera every second: frames per second, kB/s, frames and events so far)"
"$tree/tools/tavhost/tavhost" "$tree/libtavpi.so" --workdir "$out" \
    --config "$out/cameras.xml" \
    --write-at "6:$out/ptz-pan-right.xml" --write-at "7:$out/ptz-stop.xml" --write-at "8:$out/ptz-preset-5.xml" \
    --seconds "$seconds" --save "$out" --quiet --status --summary > "$out/tavhost.out" 2> "$out/plugin-stderr.log" &
host=$!
tail -n +1 -f "$out/tavhost.out" --pid=$host | grep --line-buffered -E '^(status|summary|  )' || true
wait $host

kill $tavcam 2>/dev/null || true
wait $tavcam 2>/dev/null || true
trap - EXIT

echo
echo "== what camera 1's PTZ head was told over RS485 (decoded by the simulator)"
grep ' rs485 ' "$out/camera-logs/camera-1.log" | cut -d' ' -f4- || echo "   (nothing)"

echo
echo "== where to look"
echo "   $out/camera1/ch0-*.jpg, camera2/...  every JPEG frame as received, one file each"
echo "   $out/camera3/ch0.m4v                 the MPEG-4 stream as received (ffplay, vlc)"
echo "   $out/camera4/ch0.h264                the H.264 stream as received (ffplay, vlc)"
echo "   $out/camera4/ch16.audio              its audio blocks, G.726 32 kbit/s"
echo "   $out/tavpi.xml                       the configuration the plug-in keeps (the last report)"
echo "   $out/tavhost.out                     everything the host received, $out/camera-logs/ what each camera saw"
