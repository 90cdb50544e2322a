#!/bin/sh
# The Windows program on a line of PCs named by UNC paths, \\AOI-0N\aoi\...,
# which Wine maps to folders ($WINEPREFIX/dosdevices/unc/HOST/SHARE): status,
# a deploy refused for a PC out of reach, a deploy to all, a PC changed
# since, rollback and history, as an engineer runs them.
#
#   unc.sh WORK WINEPREFIX SAMPLE RUNNER... PROGRAM
set -eu
work=$1 prefix=$2 sample=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
unc="$prefix/dosdevices/unc"
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { "$@" >"$work/out" 2>"$work/err"; }
expect() {  # STATUS PATTERN: the last run's exit status and a line of its output
    [ "$rc" = "$1" ] || { cat "$work/out" "$work/err" >&2; fail "exit status $rc, not $1"; }
    grep -q -- "$2" "$work/out" "$work/err" || { cat "$work/out" "$work/err" >&2; fail "no line with $2"; }
}
cleanup() { for n in 1 2 3; do rm -f "$unc/AOI-0$n/aoi"; rmdir "$unc/AOI-0$n" 2>/dev/null || true; done; }
trap cleanup EXIT
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

line="$work/line.txt"
: >"$line"
for n in 1 2 3; do
    mkdir -p "$work/pc$n" "$unc/AOI-0$n"
    cp "$sample" "$work/pc$n/defect_names.json"
    ln -sfn "$work/pc$n" "$unc/AOI-0$n/aoi"
    printf 'AOI-0%s  \\\\AOI-0%s\\aoi\\defect_names.json\r\n' "$n" "$n" >>"$line"
done
sed 's/"立碑"/"立碑(墓碑)"/' "$sample" >"$work/new.json"
cmp -s "$sample" "$work/new.json" && fail "the sample has no 立碑 to change"
L=$(winpath "$line") NEW=$(winpath "$work/new.json")

rc=0; run "$@" line status "$L" || rc=$?
expect 0 "the line holds one version"
echo "ok   status of three PCs over UNC paths"

sed 's/"缺件"/"缺件!"/' "$sample" >"$work/pc2/defect_names.json"
rc=0; run "$@" line status "$L" || rc=$?
expect 1 "the line holds 2 versions"
cp "$sample" "$work/pc2/defect_names.json"
echo "ok   one PC on another version"

rm "$unc/AOI-03/aoi"
rc=0; run "$@" line deploy "$NEW" "$L" || rc=$?
expect 2 "nothing was changed on any PC"
for n in 1 2 3; do cmp -s "$sample" "$work/pc$n/defect_names.json" || fail "pc$n changed"; done
[ ! -e "$work/pc1/defect_names.json.bak" ] || fail "a backup where nothing changed"
ln -sfn "$work/pc3" "$unc/AOI-03/aoi"
echo "ok   a PC out of reach: no PC changed"

rc=0; run "$@" line deploy --note "tombstone" "$NEW" "$L" || rc=$?
expect 0 "3 of 3 PCs hold the new version"
for n in 1 2 3; do
    cmp -s "$work/new.json" "$work/pc$n/defect_names.json" || fail "pc$n does not hold NEW"
    cmp -s "$sample" "$work/pc$n/defect_names.json.bak" || fail "pc$n's backup is not the sample"
    [ "$(ls "$work/pc$n" | wc -l)" = 2 ] || fail "pc$n holds more than its file and backup: $(ls "$work/pc$n")"
done
echo "ok   a deploy to all, every backup kept"

sed 's/"缺件"/"缺件?"/' "$sample" >"$work/pc1/defect_names.json"
cp "$work/pc1/defect_names.json" "$work/colleague.json"
rc=0; run "$@" line rollback "$L" || rc=$?
expect 1 "changed since run"
cmp -s "$work/colleague.json" "$work/pc1/defect_names.json" || fail "the PC changed since was not left alone"
for n in 2 3; do cmp -s "$sample" "$work/pc$n/defect_names.json" || fail "pc$n not rolled back"; done
echo "ok   rollback leaves alone a PC changed since"

rc=0; run "$@" line history "$L" || rc=$?
expect 0 "rollback of"
grep -q "tombstone" "$work/out" || fail "the note is not in the history"
echo "ok   history"
