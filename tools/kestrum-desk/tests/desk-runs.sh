#!/bin/bash
# Two scripted runs on one station, then a start over: the studies are
# imported once and kept, the window saved each time, a foreign folder refused.
set -u
desk=$1
shots=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "kestrum-desk runs: $*"; exit 1; }
mkdir -p "$shots"
out=$("$desk" --out "$work/station" --scripted --screenshot "$shots/first.png" 2>&1) || fail "first run: $out"
echo "$out" | grep -q "^kestrum-desk: 6 images in the study database" || fail "first run: $out"
head -c 8 "$shots/first.png" | od -An -tx1 | grep -q "89 50 4e 47" || fail "first.png is no PNG"
[ -f "$work/station/station/data/DCMDBase.db" ] || fail "no SQLite database in the station"
[ "$(stat -c %a "$work/station/station")" = 700 ] || fail "the root folder is not owner-only"
before=$(stat -c %Y "$work/station/studies/CT/IM1.dcm")
out=$("$desk" --out "$work/station" --scripted --screenshot "$shots/second.png" 2>&1) || fail "second run: $out"
echo "$out" | grep -q "^kestrum-desk: 6 images" || fail "second run: $out"
[ "$(stat -c %Y "$work/station/studies/CT/IM1.dcm")" = "$before" ] || fail "the studies were made again"
out=$("$desk" --out "$work/station" --scripted --start-over --screenshot "$shots/over.png" 2>&1) || fail "start over: $out"
echo "$out" | grep -q "^kestrum-desk: 6 images" || fail "start over: $out"
mkdir -p "$work/foreign" && echo x > "$work/foreign/keep.txt"
"$desk" --out "$work/foreign" --scripted >/dev/null 2>&1 && fail "a foreign folder was taken"
[ -f "$work/foreign/keep.txt" ] || fail "a foreign folder was changed"
echo "kestrum-desk runs: ok"
