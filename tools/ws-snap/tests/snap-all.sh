#!/bin/bash
# Builds every window ws-snap names and checks each PNG (size as asked for
# one of them), then that a wrong name and a wrong size are refused.
set -u
snap=$1
out=$2
mkdir -p "$out"
fail() { echo "ws-snap: $*"; exit 1; }
names=$("$snap" --list) || fail "--list failed"
[ -n "$names" ] || fail "no windows"
for name in $names; do
    "$snap" "$name" --out "$out/$name.png" || fail "$name did not build"
    head -c 8 "$out/$name.png" | od -An -tx1 | grep -q "89 50 4e 47" || fail "$name.png is no PNG"
done
first=$(echo "$names" | head -1)
"$snap" "$first" --out "$out/sized.png" --size 700x500 || fail "--size"
# The PNG header's width and height (big-endian at bytes 16 and 20).
size=$(od -An -tu1 -j16 -N8 "$out/sized.png" | awk '{print $3*256+$4 "x" $7*256+$8}')
[ "$size" = "700x500" ] || fail "sized to $size"
"$snap" no-such-window --out "$out/x.png" 2>/dev/null; [ $? -eq 2 ] || fail "a wrong name was taken"
"$snap" "$first" --out "$out/x.png" --size 12 2>/dev/null; [ $? -eq 2 ] || fail "a wrong size was taken"
echo "ws-snap: ok"
