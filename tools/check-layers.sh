#!/usr/bin/env bash
# The plug-in's folders in layers: each may include only its own headers and
# those of the folders below it, so no include cycle can form between them.
#   host     the host's records and the export list (no includes)
#   core     the ground: log, clock, text, host sending, identity, the wait
#   ptz      the PTZ encoder
#   camera   the camera's protocol: keywords, requests, replies, formats, authorization
#   media    sockets, the stream input and its parsers, delivery, motion, audio
#   device   the camera device: control connection, reply handling, settings, report
#   manager  the manager, its configuration documents and the eight exports
# Prints every include that reaches up or sideways and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"
layers=(host core ptz camera media device manager)
rank() { local i; for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }
bad=0
for folder in "${layers[@]}"; do
  [ -d "$folder" ] || continue
  own=$(rank "$folder")
  while IFS=: read -r file _ include; do
    target=${include#*\"}
    target=${target%%/*}
    [ "$target" = "$folder" ] && continue
    to=$(rank "$target")
    if [ "$to" -lt 0 ] || [ "$to" -ge "$own" ]; then
      echo "src/$file: $folder must not include $target: ${include#\#include }"
      bad=1
    fi
  done < <(grep -Hn '^#include "' "$folder"/* | grep -E '^[^:]+:[0-9]+:#include "[a-z]+/' | sed -E 's/^([^:]+):([0-9]+):/\1:\2:/' || true)
done
for folder in */; do
  folder=${folder%/}
  [ "$(rank "$folder")" -ge 0 ] || { echo "src/$folder: a folder the layers do not name"; bad=1; }
done
[ $bad = 0 ] && echo "layers: ${layers[*]}: no include reaches up"
exit $bad
