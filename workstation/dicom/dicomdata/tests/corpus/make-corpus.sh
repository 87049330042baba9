#!/usr/bin/env bash
# Makes the coder's test corpus from the text dumps beside this script with
# DCMTK's tools: every VR in each uncompressed coding, files without a
# preamble, sequences of defined and undefined length, multi-frame images
# and encapsulated pixel data with one and with several fragments per frame.
#   make-corpus.sh SOURCE_DIR OUT_DIR PIXEL_GENERATOR
set -euo pipefail
src="$1"; out="$2"; pixels="$3"
mkdir -p "$out"
cd "$out"
rm -f ./*.dcm ./*.raw ./*.dump

# uncompressed: every VR
dump2dcm -q "$src/vrs.dump" vrs-el.dcm
dump2dcm -q -e "$src/vrs.dump" vrs-el-undef.dcm
dcmconv -q +ti vrs-el.dcm vrs-il.dcm
dcmconv -q +ti -e +g vrs-el.dcm vrs-il-undef.dcm
dcmconv -q +tb vrs-el.dcm vrs-eb.dcm
dcmconv -q -F +te vrs-el.dcm vrs-el-nopreamble.dcm
dcmconv -q -F +ti vrs-el.dcm vrs-il-nopreamble.dcm

# repeating groups (overlay, curve, variable pixel data): 96 x 128 overlay
# bits, made as 768 words
"$pixels" overlay.raw 768 1 1 16 16
"$pixels" long.raw 35000 1 1 16 16
dump2dcm -q "$src/overlay.dump" overlay-el.dcm
dcmconv -q +ti overlay-el.dcm overlay-il.dcm
dcmconv -q +tb overlay-el.dcm overlay-eb.dcm

# A private sequence that a system not knowing its tag relabelled UN, of
# undefined length: its items (one of undefined, one of defined length) stay
# in implicit VR little endian, in a little- and in a big-endian file.
# DCMTK's tools never write one, so the bytes are written here.
sc='1.2.840.10008.5.1.4.1.1.7\x00'         # 26 bytes
sop='1.2.826.0.1.3680043.2.1125.99.1\x00'  # 32 bytes
unsequence() {  # NAME LAST-DIGIT-OF-SYNTAX ELEMENTS-BEFORE ELEMENTS-AFTER
  {
    head -c 128 /dev/zero
    printf '%b' 'DICM' '\x02\x00\x00\x00UL\x04\x00\x74\x00\x00\x00' \
      '\x02\x00\x01\x00OB\x00\x00\x02\x00\x00\x00\x00\x01' \
      '\x02\x00\x02\x00UI\x1a\x00' "$sc" '\x02\x00\x03\x00UI\x20\x00' "$sop" \
      '\x02\x00\x10\x00UI\x14\x001.2.840.10008.1.2.' "$2" '\x00' "$3" \
      '\xfe\xff\x00\xe0\xff\xff\xff\xff' '\x09\x00\x11\x10\x04\x00\x00\x00ABCD' '\xfe\xff\x0d\xe0\x00\x00\x00\x00' \
      '\xfe\xff\x00\xe0\x0c\x00\x00\x00' '\x09\x00\x11\x10\x04\x00\x00\x00EFGH' \
      '\xfe\xff\xdd\xe0\x00\x00\x00\x00' "$4"
  } > "$1"
}
unsequence unsequence-el.dcm 1 \
  "\x08\x00\x16\x00UI\x1a\x00$sc\x08\x00\x18\x00UI\x20\x00$sop\x09\x00\x10\x00LO\x04\x00ACME\x09\x00\x10\x10UN\x00\x00\xff\xff\xff\xff" \
  '\x10\x00\x10\x00PN\x08\x00DOE^JOHN'
unsequence unsequence-eb.dcm 2 \
  "\x00\x08\x00\x16UI\x00\x1a$sc\x00\x08\x00\x18UI\x00\x20$sop\x00\x09\x00\x10LO\x00\x04ACME\x00\x09\x10\x10UN\x00\x00\xff\xff\xff\xff" \
  '\x00\x10\x00\x10PN\x00\x08DOE^JOHN'

# frames.dump with NAME ROWS COLUMNS FRAMES BITS STORED VR
frames() {
  local name="$1" rows="$2" cols="$3" count="$4" bits="$5" stored="$6" vr="$7"
  "$pixels" "$name.raw" "$cols" "$rows" "$count" "$bits" "$stored"
  sed -e "s/@FRAMES@/$count/g" -e "s/@ROWS@/$rows/" -e "s/@COLUMNS@/$cols/" -e "s/@BITS@/$bits/" \
      -e "s/@STORED@/$stored/" -e "s/@HIGH@/$((stored - 1))/" -e "s/@PIXELVR@/$vr/" \
      -e "s/@PIXELS@/$name.raw/" "$src/frames.dump" > "$name.dump"
  dump2dcm -q "$name.dump" "$name-el.dcm"
}
frames frames16 32 32 3 16 12 OW
frames frames8 32 32 2 8 8 OB
frames single16 64 64 1 16 12 OW
dcmconv -q +ti frames16-el.dcm frames16-il.dcm
dcmconv -q +tb frames16-el.dcm frames16-eb.dcm
dcmconv -q +tb frames8-el.dcm frames8-eb.dcm

# encapsulated: one fragment per frame, and several (fragments of 1 KB)
dcmcjpeg -q frames16-el.dcm jpll.dcm
dcmcjpeg -q +fs 1 frames16-el.dcm jpll-frag.dcm
dcmcjpeg -q +fs 1 -ot frames16-el.dcm jpll-frag-noot.dcm
dcmcjpeg -q +fs 1 -ot single16-el.dcm jpll-single-frag.dcm
dcmcjpeg -q +eb frames8-el.dcm jpeg8.dcm
dcmcrle -q frames16-el.dcm rle.dcm
dcmcrle -q +fs 1 frames16-el.dcm rle-frag.dcm
dcmcjpls -q frames16-el.dcm jls.dcm
dcmcjpls -q +fs 1 -ot frames16-el.dcm jls-frag-noot.dcm
rm -f ./*.raw ./*.dump
