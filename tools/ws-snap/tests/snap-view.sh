#!/bin/bash
# The study view over real files: DCMTK's dump2dcm makes a CT series of 12
# slices (256 x 256, rescale -1024, 0.7 mm pixels, a disc moving through
# the slices) and a CR (1024 x 1200, 0.15 mm pixels); ws-snap view shows
# the series grid with texts and curves, the CR alone, and both as a series
# per cell. Each PNG has the asked size; a missing file is refused.
set -u
snap=$1
out=$2
mkdir -p "$out"
fail() { echo "ws-snap view: $*"; exit 1; }
size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" <<'PY' || fail "pixel data"
import array, math, sys
work = sys.argv[1]
def write(name, w, h, value):
    a = array.array('h' if name.startswith('ct') else 'H')
    for y in range(h):
        for x in range(w):
            a.append(value(x, y))
    if sys.byteorder != 'little': a.byteswap()
    with open(f"{work}/{name}.raw", "wb") as f: a.tofile(f)
for k in range(12):
    cx, cy = 80 + 8 * k, 128
    def ct(x, y, cx=cx, cy=cy):
        r = math.hypot(x - 128, y - 128)
        v = 0 if r > 120 else (1000 + 40 if r > 110 else 1000 + 20)   # air, skin, soft tissue (in stored units)
        if math.hypot(x - cx, y - cy) < 20: v = 1000 + 1200              # bone
        return v + ((x * 7 + y * 13) % 11) - 5
    write(f"ct{k:02d}", 256, 256, ct)
def cr(x, y):
    v = 3000 + int(800 * math.sin(x / 90.0) * math.cos(y / 110.0))
    if 350 < x < 650 and 200 < y < 1000: v -= 1500                     # a long bone
    return max(0, min(4095, v))
write("cr", 1024, 1200, cr)
PY

common() {
    cat <<DUMP
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI $1
(0008,0018) UI $2
(0008,0020) DA [20240105]
(0008,0060) CS [$3]
(0010,0010) PN [Doe^Rex]
(0010,0020) LO [P1]
(0020,000d) UI 1.2.826.0.1.3680043.9.66.1
(0020,0011) IS [$4]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
DUMP
}
for k in $(seq 0 11); do
    n=$(printf %02d "$k")
    { common 1.2.840.10008.5.1.4.1.1.2 "1.2.826.0.1.3680043.9.66.2.$k" CT 2
      cat <<DUMP
(0020,000e) UI 1.2.826.0.1.3680043.9.66.2
(0020,0013) IS [$((k + 1))]
(0020,0032) DS [-89.6\\-89.6\\$((k * 5))]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0028,0010) US 256
(0028,0011) US 256
(0028,0030) DS [0.7\\0.7]
(0028,0103) US 1
(0028,1050) DS [40]
(0028,1051) DS [400]
(0028,1052) DS [-1024]
(0028,1053) DS [1]
(7fe0,0010) OW =$work/ct$n.raw
DUMP
    } > "$work/ct$n.txt"
    dump2dcm -q "$work/ct$n.txt" "$work/ct$n.dcm" || fail "dump2dcm ct$n"
done
{ common 1.2.840.10008.5.1.4.1.1.1 1.2.826.0.1.3680043.9.66.3.1 CR 3
  cat <<DUMP
(0020,000e) UI 1.2.826.0.1.3680043.9.66.3
(0020,0013) IS [1]
(0018,1164) DS [0.15\\0.15]
(0028,0030) DS [0.15\\0.15]
(0028,0010) US 1200
(0028,0011) US 1024
(0028,0103) US 0
(7fe0,0010) OW =$work/cr.raw
DUMP
} > "$work/cr.txt"
dump2dcm -q "$work/cr.txt" "$work/cr.dcm" || fail "dump2dcm cr"

ct=()
for k in $(seq 0 11); do ct+=(--file "$work/ct$(printf %02d "$k").dcm"); done
"$snap" view "${ct[@]}" --mode image --texts --curves --size 1024x768 --out "$out/view-ct-grid.png" > "$work/title" \
    || fail "CT grid"
grep -q 'Doe' "$work/title" || fail "the title is $(cat "$work/title")"
"$snap" view --file "$work/cr.dcm" --texts --curves --size 800x900 --out "$out/view-cr.png" > /dev/null || fail "CR"
"$snap" view "${ct[@]}" --file "$work/cr.dcm" --texts --size 1280x720 --out "$out/view-ct-and-cr.png" > /dev/null \
    || fail "CT and CR"
[ "$(size "$out/view-ct-grid.png")" = "1024x768" ] || fail "the CT grid is $(size "$out/view-ct-grid.png")"
[ "$(size "$out/view-cr.png")" = "800x900" ] || fail "the CR is $(size "$out/view-cr.png")"
"$snap" view --file "$work/none.dcm" --out "$out/x.png" 2>/dev/null; [ $? -eq 1 ] || fail "a missing file was taken"
"$snap" view --out "$out/x.png" 2>/dev/null; [ $? -eq 2 ] || fail "no file was taken"
echo "ws-snap view: ok"
