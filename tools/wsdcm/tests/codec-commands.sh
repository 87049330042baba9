#!/usr/bin/env bash
# wsdcm's codec commands against DCMTK, GDCM and unzip:
#   codec-commands.sh WSDCM
# baseline JPEG from dcmcjpeg (grey +eb, colour as YBR_FULL_422) decodes in
# ours as dcmdjpeg gives it; our baseline at quality 90 reads in dcmdjpeg and
# says .50, lossy and a new SOP Instance UID; gdcmconv --j2k of a 16-bit CT
# and a 12-bit CR decodes in ours to the original, ours in gdcmconv --raw
# likewise, our lossy JPEG 2000 is marked lossy and reads in gdcmconv; the
# ZIP codec packs a file as entry "t" and gives it back byte for byte.
set -euo pipefail
wsdcm=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
value() { dcmdump -Un +P "$2" "$1" | sed -n 's/.*\[\(.*\)\].*/\1/p'; }
same() { "$wsdcm" pixeq "$@" > "$work/pixeq.txt" || fail "$(cat "$work/pixeq.txt"): $*"; }

# Synthetic samples: a signed 16-bit CT, a 12-bit CR, 8-bit grey and RGB.
/usr/bin/python3 - "$work" <<'EOF'
import math, struct, sys
w, h, out = 64, 48, sys.argv[1]
def smooth(x, y, c=0):
    return 0.5 + 0.4 * math.sin(x / 7.0 + c) * math.cos(y / 5.0)
open(out + "/ct.raw", "wb").write(b"".join(struct.pack("<h", int(smooth(x, y) * 4000) - 1024) for y in range(h) for x in range(w)))
open(out + "/cr.raw", "wb").write(b"".join(struct.pack("<H", int(smooth(x, y) * 4095)) for y in range(h) for x in range(w)))
open(out + "/grey.raw", "wb").write(bytes(int(smooth(x, y) * 255) for y in range(h) for x in range(w)))
open(out + "/rgb.raw", "wb").write(bytes(int(smooth(x, y, c) * 255) for y in range(h) for x in range(w) for c in range(3)))
EOF
image() {  # name sop photometric samples allocated stored signed [more dump lines]
  local name=$1 sop=$2 photometric=$3 samples=$4 allocated=$5 stored=$6 signed=$7; shift 7
  local vr=OB; [[ $allocated == 16 ]] && vr=OW
  {
    echo "(0008,0008) CS [ORIGINAL\\PRIMARY]"
    echo "(0008,0016) UI [$sop]"
    echo "(0008,0018) UI [1.2.826.0.1.3680043.2.1125.57.$RANDOM]"
    echo "(0010,0010) PN [Codec^Test]"
    echo "(0028,0002) US $samples"
    echo "(0028,0004) CS [$photometric]"
    [[ $samples == 3 ]] && echo "(0028,0006) US 0"
    echo "(0028,0010) US 48"
    echo "(0028,0011) US 64"
    echo "(0028,0100) US $allocated"
    echo "(0028,0101) US $stored"
    echo "(0028,0102) US $((stored - 1))"
    echo "(0028,0103) US $signed"
    for line in "$@"; do echo "$line"; done
    echo "(7fe0,0010) $vr =$work/$name.raw"
  } > "$work/$name.dump"
  dump2dcm +te "$work/$name.dump" "$work/$name.dcm"
}
image ct 1.2.840.10008.5.1.4.1.1.2 MONOCHROME2 1 16 16 1 "(0028,1052) DS [-1024]" "(0028,1053) DS [1]"
image cr 1.2.840.10008.5.1.4.1.1.1 MONOCHROME2 1 16 12 0
image grey 1.2.840.10008.5.1.4.1.1.7 MONOCHROME2 1 8 8 0
image rgb 1.2.840.10008.5.1.4.1.1.7 RGB 3 8 8 0

# DCMTK's baseline JPEG in ours, as dcmdjpeg decodes it.
dcmcjpeg +eb "$work/grey.dcm" "$work/grey-dcmtk.dcm"
dcmcjpeg +eb "$work/rgb.dcm" "$work/rgb-dcmtk.dcm"
[[ $(value "$work/rgb-dcmtk.dcm" PhotometricInterpretation) == YBR_FULL_422 ]] || fail "dcmcjpeg colour not YBR_FULL_422"
for name in grey rgb; do
  "$wsdcm" decompress "$work/$name-dcmtk.dcm" "$work/$name-ours.dcm"
  dcmdjpeg "$work/$name-dcmtk.dcm" "$work/$name-dcmdjpeg.dcm"
  same "$work/$name-ours.dcm" "$work/$name-dcmdjpeg.dcm"
done
[[ $(value "$work/rgb-ours.dcm" PhotometricInterpretation) == RGB ]] || fail "decoded colour not labelled RGB"

# Our baseline JPEG in dcmdjpeg.
"$wsdcm" compress --quality 90 jpeg-baseline "$work/grey.dcm" "$work/grey-jpeg.dcm"
[[ $(value "$work/grey-jpeg.dcm" TransferSyntaxUID) == 1.2.840.10008.1.2.4.50 ]] || fail "not .50"
[[ $(value "$work/grey-jpeg.dcm" LossyImageCompression) == 01 ]] || fail "not marked lossy"
[[ $(value "$work/grey-jpeg.dcm" SOPInstanceUID) != "$(value "$work/grey.dcm" SOPInstanceUID)" ]] ||
  fail "a lossy copy kept the SOP Instance UID"
dcmdjpeg "$work/grey-jpeg.dcm" "$work/grey-jpeg-dcmdjpeg.dcm"
same "$work/grey-jpeg-dcmdjpeg.dcm" "$work/grey-jpeg.dcm"
same --tolerance 8 "$work/grey-jpeg-dcmdjpeg.dcm" "$work/grey.dcm"

# JPEG 2000 both ways with GDCM.
for name in ct cr; do
  gdcmconv --j2k "$work/$name.dcm" "$work/$name-gdcm.dcm"
  [[ $(value "$work/$name-gdcm.dcm" TransferSyntaxUID) == 1.2.840.10008.1.2.4.90 ]] || fail "gdcmconv did not write .90"
  "$wsdcm" decompress "$work/$name-gdcm.dcm" "$work/$name-gdcm-ours.dcm"
  same "$work/$name-gdcm-ours.dcm" "$work/$name.dcm"
  "$wsdcm" compress jpeg2000 "$work/$name.dcm" "$work/$name-j2k.dcm"
  mkdir -p "$work/frames-$name"
  dcmdump +W "$work/frames-$name" "$work/$name-j2k.dcm" > /dev/null
  # Item 0 is the basic offset table, item 1 the first frame.
  [[ $(od -An -tx1 -N4 "$work/frames-$name/$name-j2k.dcm.1.raw" | tr -d ' ') == ff4fff51 ]] ||
    fail "$name: no bare codestream"
  gdcmconv --raw "$work/$name-j2k.dcm" "$work/$name-j2k-gdcm.dcm"
  same "$work/$name-j2k-gdcm.dcm" "$work/$name.dcm"
done
"$wsdcm" compress --quality 20 jpeg2000-lossy "$work/cr.dcm" "$work/cr-lossy.dcm"
[[ $(value "$work/cr-lossy.dcm" TransferSyntaxUID) == 1.2.840.10008.1.2.4.91 ]] || fail "not .91"
[[ $(value "$work/cr-lossy.dcm" LossyImageCompression) == 01 ]] || fail ".91 not marked lossy"
gdcmconv --raw "$work/cr-lossy.dcm" "$work/cr-lossy-gdcm.dcm"
same --tolerance 64 "$work/cr-lossy-gdcm.dcm" "$work/cr.dcm"
"$wsdcm" decompress "$work/cr-lossy.dcm" "$work/cr-lossy-ours.dcm"
same "$work/cr-lossy-ours.dcm" "$work/cr-lossy-gdcm.dcm"

# The ZIP codec: entry "t", and back byte for byte.
"$wsdcm" compress zip "$work/ct.dcm" "$work/ct.zip"
unzip -Z1 "$work/ct.zip" > "$work/entries.txt"
[[ $(cat "$work/entries.txt") == t ]] || fail "entries: $(cat "$work/entries.txt")"
"$wsdcm" decompress "$work/ct.zip" "$work/ct-unzipped.dcm"
cmp "$work/ct.dcm" "$work/ct-unzipped.dcm" || fail "the ZIP codec changed the file"
unzip -p "$work/ct.zip" t | cmp - "$work/ct.dcm" || fail "unzip gives another file"
echo "codec commands: ok"
