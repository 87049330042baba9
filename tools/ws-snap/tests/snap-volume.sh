#!/bin/bash
# The volume snapshot on an X server of its own: a PNG of the size asked
# for; a wrong size is refused.
set -u
xvfb=$1
snap=$2
out=$3
mkdir -p "$out"
fail() { echo "ws-snap volume: $*"; exit 1; }
size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }
run() { "$xvfb" -a -s "-screen 0 1280x1024x24" "$snap" volume "$@"; }
run --out "$out/volume.png" || fail "the volume did not draw"
[ "$(size "$out/volume.png")" = "512x512" ] || fail "volume is $(size "$out/volume.png")"
run --size 300x200 --tilt 0 --out "$out/volume-flat.png" || fail "--size"
[ "$(size "$out/volume-flat.png")" = "300x200" ] || fail "sized to $(size "$out/volume-flat.png")"
"$snap" volume --size 7 --out "$out/x.png" 2>/dev/null; [ $? -eq 2 ] || fail "a wrong size was taken"
echo "ws-snap volume: ok"
