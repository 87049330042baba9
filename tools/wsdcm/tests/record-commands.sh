#!/usr/bin/env bash
# wsdcm's record commands against DCMTK's tools:
#   record-commands.sh WSDCM DUMP_FILE
# anonymize: keyed values, the same with the same key (from standard input or
# a database's settings) and other with another key, never a key on the
# command line, the attributes of the Basic Profile gone or replaced, output
# readable by dcmdump; place: a SOP Instance UID that tries to leave the
# folder writes nothing outside it; query: one Query/Retrieve Level.
set -euo pipefail
wsdcm=$1
dump=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
value() { dcmdump +P "$2" "$1" | sed -n 's/.*\[\(.*\)\].*/\1/p'; }

dump2dcm "$dump" "$work/in.dcm"
printf 'k1\n' | "$wsdcm" anonymize "$work/in.dcm" "$work/a1.dcm" --key -
mkdir "$work/site"
printf '<Anonymization.SiteKey="6b31">\n' > "$work/site/dbaseInf.dat"  # "k1"
"$wsdcm" anonymize "$work/in.dcm" "$work/a2.dcm" --settings "$work/site"
printf 'k2\n' | "$wsdcm" anonymize "$work/in.dcm" "$work/b.dcm" --key -
status=0
"$wsdcm" anonymize "$work/in.dcm" "$work/c.dcm" --key k1 2> "$work/c.err" || status=$?
[[ $status == 2 && ! -e "$work/c.dcm" ]] || fail "a key on the command line was taken (status $status)"
grep -q k1 "$work/c.err" && fail "the refused key was printed"
for f in a1 a2 b; do dcmdump "$work/$f.dcm" > /dev/null || fail "dcmdump cannot read $f.dcm"; done
for tag in PatientID SOPInstanceUID StudyInstanceUID; do
  original=$(value "$work/in.dcm" $tag)
  a1=$(value "$work/a1.dcm" $tag); a2=$(value "$work/a2.dcm" $tag); b=$(value "$work/b.dcm" $tag)
  [[ -n "$a1" && "$a1" != "$original" ]] || fail "$tag not replaced: '$a1'"
  [[ "$a1" == "$a2" ]] || fail "$tag differs under one key: $a1 / $a2"
  [[ "$a1" != "$b" ]] || fail "$tag equal under two keys: $a1"
done
[[ $(value "$work/a1.dcm" SOPInstanceUID) == 2.25.* ]] || fail "keyed UID not under 2.25"
# Whole listings are written first: grep -q ending a pipe early would fail it.
dcmdump "$work/a1.dcm" > "$work/a1.txt"
grep -qi "Riverside\|DOE^REX\|VET^ANNA\|ALTERED" "$work/a1.txt" && fail "identifying text left"
for tag in InstanceCreationDate InstanceCreationTime RetrieveAETitle StationAETitle UniqueDeviceIdentifier \
           DateOfSecondaryCapture DateOfLastCalibration DeviceDescription PresentationCreationDate; do
  [[ -z $(dcmdump +P $tag "$work/a1.dcm") ]] || fail "$tag kept"
done
[[ $(value "$work/a1.dcm" PatientSpeciesDescription) == Canine ]] || fail "species lost"
[[ $(value "$work/a1.dcm" ContentDate) == 20240101 ]] || fail "content date not the first of its year"
[[ $(dcmdump +P PatientSexNeutered "$work/a1.dcm") == *"(no value available)"* ]] || fail "neutered not emptied"
[[ $(value "$work/a1.dcm" ReferencedSOPInstanceUID) == $(value "$work/a1.dcm" SOPInstanceUID) ]] \
  || fail "the reference to the image lost its image"
[[ $(value "$work/a1.dcm" PatientIdentityRemoved) == YES ]] || fail "Patient Identity Removed missing"
grep -q "(0008,0100) SH \[113100\]" "$work/a1.txt" || fail "no code of the profile"

mkdir "$work/db" "$work/elsewhere"
sed 's|^(0008,0018) UI .*|(0008,0018) UI [1.2/../../x]|' "$dump" > "$work/hostile.dump"
dump2dcm "$work/hostile.dump" "$work/hostile.dcm"
placed=$(cd "$work/elsewhere" && "$wsdcm" place "$work/hostile.dcm" "$work/db") || placed=""
[[ -z "$placed" || "$placed" == "$work/db/"* ]] || fail "placed outside the folder: $placed"
outside=$(find "$work" -newer "$work/hostile.dcm" -type f -not -path "$work/db/*" | wc -l)
[[ $outside == 0 ]] || fail "files written outside the database folder"
placed=$("$wsdcm" place "$work/in.dcm" "$work/db")
[[ "$placed" == "$work/db/DOE.REX_PID4711_CR_02Jan2024/1.2.826.0.1.3680043.2.1125.1.42.dcm" ]] || fail "placed at $placed"

levels=$("$wsdcm" query --level STUDY PatientName='DOE*' --return-keys | grep -c "(0008,0052)")
[[ $levels == 1 ]] || fail "Query/Retrieve Level $levels times"
echo "record commands: ok"
