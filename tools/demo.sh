#!/usr/bin/env bash
# The demo: the shipping 32-bit plug-in in the reference host, opened, shown
# and closed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/demo-out"
rm -rf "$out"
mkdir -p "$out"
echo "== TavPI demo: $top/build/i386/libtavpi.so in tavhost"
"$top/build/i386/tools/tavhost/tavhost" "$top/build/i386/libtavpi.so" --workdir "$out" --summary
echo "== the configuration file the plug-in keeps: $out/tavpi.xml"
cat "$out/tavpi.xml"
