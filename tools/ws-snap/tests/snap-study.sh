#!/bin/bash
# The study snapshots: each is a PNG of the size its areas give (the panes
# inset by 10 and a margin of 10), and a wrong mode or area list is refused.
set -u
snap=$1
out=$2
mkdir -p "$out"
fail() { echo "ws-snap study: $*"; exit 1; }
size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }
"$snap" study --series 6 --mode series --grid 2x3 --out "$out/study-series-per-cell.png" || fail "series per cell"
"$snap" study --series 2 --mode image --grid 3x4 --out "$out/study-image-per-cell.png" || fail "image per cell"
"$snap" study --series 2 --mode one --out "$out/study-one-series.png" || fail "one series"
"$snap" study --series 4 --mode series --areas 1920x1080,1920x1080 --out "$out/study-two-areas.png" || fail "two areas"
[ "$(size "$out/study-series-per-cell.png")" = "1024x768" ] || fail "series per cell is $(size "$out/study-series-per-cell.png")"
[ "$(size "$out/study-two-areas.png")" = "3840x1080" ] || fail "two areas is $(size "$out/study-two-areas.png")"
"$snap" study --series 2 --mode tiles --out "$out/x.png" 2>/dev/null; [ $? -eq 2 ] || fail "a wrong mode was taken"
"$snap" study --series 2 --areas 10 --out "$out/x.png" 2>/dev/null; [ $? -eq 2 ] || fail "a wrong area list was taken"
echo "ws-snap study: ok"
