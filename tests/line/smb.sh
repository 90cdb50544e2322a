#!/bin/sh
# A line of PCs over real SMB: each PC a Samba server in a network namespace
# of its own, the engineer's PC another namespace that reaches them through
# a FUSE client (smbnetfs), with faults made there: a link down before a run
# and during the switch, replies dropped (nftables), a file changed between
# the survey and the switch, a lock of another computer. Every address is
# inside the namespaces; every server, mount and namespace goes at the end.
#
#   smb.sh WORK SAMPLE PROGRAM [PCS]
# Exit 77 (skipped, which CI fails) without root or the packages.
set -eu
work=$1 sample=$2 program=$3 count=${4:-20}
[ "$count" -ge 12 ] || { echo "smb.sh: PCS must be 12 or more (its faults are made on PCs 2, 3, 5, 10 and 12)" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

if [ "${PCBTRANS_SMB_INSIDE:-}" != 1 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: the SMB tests need root (network namespaces, Samba servers, a FUSE mount)"
        exit 77
    fi
    for tool in smbd smbnetfs nft ip fusermount3 sha256sum; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (samba, smbnetfs, fuse3, nftables, iproute2)"; exit 77; }
    done
    [ -c /dev/fuse ] || { echo "SKIP: no /dev/fuse"; exit 77; }
    rm -rf "$work"
    mkdir -p "$work"
    tag="pcbt$$"
    client="$tag-engineer"
    cleanup() {
        for n in $(seq 1 "$count"); do
            for p in $(ip netns pids "$tag-$n" 2>/dev/null); do kill "$p" 2>/dev/null || true; done
        done
        for p in $(ip netns pids "$client" 2>/dev/null); do kill "$p" 2>/dev/null || true; done
        sleep 0.3
        for n in $(seq 1 "$count"); do
            for p in $(ip netns pids "$tag-$n" 2>/dev/null); do kill -9 "$p" 2>/dev/null || true; done
            ip netns del "$tag-$n" 2>/dev/null || true
        done
        ip netns del "$client" 2>/dev/null || true
    }
    trap cleanup EXIT INT TERM
    ip netns add "$client"
    ip netns exec "$client" ip link set lo up
    for n in $(seq 1 "$count"); do
        ns="$tag-$n" s="$work/server$n" pc="$work/pc$n"
        mkdir -p "$pc" "$s/run" "$s/lock" "$s/state" "$s/cache" "$s/private"
        cp "$sample" "$pc/defect_names.json"
        ip netns add "$ns"
        ip netns exec "$ns" ip link set lo up
        ip netns exec "$client" ip link add "c$n" type veth peer name "s$n" netns "$ns"
        ip netns exec "$client" ip addr add "10.231.$n.1/24" dev "c$n"
        ip netns exec "$client" ip link set "c$n" up
        ip netns exec "$ns" ip addr add "10.231.$n.2/24" dev "s$n"
        ip netns exec "$ns" ip link set "s$n" up
        cat >"$s/smb.conf" <<EOF
[global]
  server role = standalone server
  interfaces = 10.231.$n.2
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  pid directory = $s/run
  lock directory = $s/lock
  state directory = $s/state
  cache directory = $s/cache
  private dir = $s/private
  ncalrpc dir = $s/run/ncalrpc
  log file = $s/log
  map to guest = Bad User
  guest account = root
  load printers = no
  printing = bsd
  printcap name = /dev/null
[aoi]
  path = $pc
  read only = no
  guest ok = yes
  guest only = yes
  force user = root
EOF
        # smbd makes a session of its own (it signals its whole group when it
        # ends): never --no-process-group, which would take the test down with it.
        ip netns exec "$ns" smbd -F -s "$s/smb.conf" >"$s/out" 2>&1 &
    done
    status=0
    PCBTRANS_SMB_INSIDE=1 ip netns exec "$client" sh "$0" "$work" "$sample" "$program" "$count" || status=$?
    exit "$status"
fi

# ---- the engineer's PC: its own namespace and mount ----------------------------
mnt="$work/smb"
home="$work/home"
mkdir -p "$mnt" "$home/.smb"
printf 'auth "guest" ""\nsmb_query_browsers false\n' >"$home/.smb/smbnetfs.conf"
chmod 600 "$home/.smb/smbnetfs.conf"
HOME="$home" smbnetfs "$mnt" -f -o "config=$home/.smb/smbnetfs.conf,use_libsecret=false,smb_timeout=3000" \
    >"$work/smbnetfs.log" 2>&1 &
netfs=$!
trap 'kill $netfs 2>/dev/null; sleep 0.2; fusermount3 -u "$mnt" 2>/dev/null || true' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
line="$work/line.txt"
: >"$line"
for n in $(seq 1 "$count"); do
    printf 'AOI-%02d  %s/10.231.%s.2/aoi/defect_names.json\n' "$n" "$mnt" "$n" >>"$line"
done
# The mount, and every server, answering: at most 20 s.
tries=0
until [ -f "$mnt/10.231.$count.2/aoi/defect_names.json" ] && [ -f "$mnt/10.231.1.2/aoi/defect_names.json" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || fail "the shares did not come up: $(tail -5 "$work/smbnetfs.log")"
    sleep 0.1
done
for n in $(seq 1 "$count"); do
    tries=0
    until [ -f "$mnt/10.231.$n.2/aoi/defect_names.json" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || fail "the share of PC $n did not come up"
        sleep 0.1
    done
done
export LANGUAGE= LC_ALL=C.UTF-8
run() { rc=0; "$program" "$@" >"$work/out" 2>"$work/err" || rc=$?; }
expect() {  # STATUS PATTERN
    [ "$rc" = "$1" ] || { cat "$work/out" "$work/err" >&2; fail "exit status $rc, not $1"; }
    grep -q -- "$2" "$work/out" "$work/err" || { cat "$work/out" "$work/err" >&2; fail "no line with $2"; }
}
row() { grep "^  AOI-$1 " "$work/out" || true; }
hash() { sha256sum "$1" | cut -c1-64; }
# PC N reached through the mount again once its link is back: at most 30 s.
reachable() {
    tries=0
    until cat "$mnt/10.231.$1.2/aoi/defect_names.json" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 60 ] || fail "PC $1 is not reached again"
        sleep 0.5
    done
}
same() { cmp -s "$1" "$2"; }
sed 's/"立碑"/"立碑(墓碑)"/' "$sample" >"$work/new.json"
sed 's/"缺件"/"缺件(少件)"/' "$sample" >"$work/new2.json"

run line status "$line"
expect 0 "the line holds one version"
sed 's/"缺件"/"缺件!"/' "$sample" >"$work/pc3/defect_names.json"
run line status --format json "$line"
[ "$rc" = 1 ] || fail "status of two versions: $rc"
grep -q "\"hash\": \"$(hash "$work/pc3/defect_names.json")\"" "$work/out" || fail "PC 3's version is not its file's"
cp "$sample" "$work/pc3/defect_names.json"
echo "ok   status of $count PCs over SMB, one on another version"

ip link set c5 down
run line deploy --timeout 5 "$work/new.json" "$line"
expect 2 "AOI-05 .* cannot be reached"
grep -q "nothing was changed on any PC" "$work/err" || fail "not said that nothing changed"
for n in $(seq 1 "$count"); do
    same "$sample" "$work/pc$n/defect_names.json" || fail "PC $n changed"
    [ ! -e "$work/pc$n/defect_names.json.bak" ] || fail "PC $n has a backup"
done
ip link set c5 up
reachable 5
echo "ok   one PC out of reach: no PC changed"

started=$(date +%s%N)
run line deploy --note "tombstone" "$work/new.json" "$line"
ended=$(date +%s%N)
expect 0 "$count of $count PCs hold the new version"
for n in $(seq 1 "$count"); do
    same "$work/new.json" "$work/pc$n/defect_names.json" || fail "PC $n does not hold NEW"
    same "$sample" "$work/pc$n/defect_names.json.bak" || fail "PC $n's backup"
    ls "$work/pc$n" | grep -q '\.line-' && fail "PC $n keeps a staged copy"
done
echo "ok   a deploy to all $count PCs, every backup kept ($(( (ended - started) / 1000000 )) ms)"
first=$(sed -n 's/^run \([0-9a-f-]*\):.*/\1/p' "$work/out")

sed 's/"缺件"/"缺件?"/' "$sample" >"$work/pc2/defect_names.json"
cp "$work/pc2/defect_names.json" "$work/colleague.json"
run line rollback "$line" "$first"
expect 1 "changed since run $first"
same "$work/colleague.json" "$work/pc2/defect_names.json" || fail "PC 2 was not left alone"
for n in 1 3 "$count"; do same "$sample" "$work/pc$n/defect_names.json" || fail "PC $n not rolled back"; done
cp "$sample" "$work/pc2/defect_names.json"
echo "ok   rollback of the run leaves alone a PC changed since"

# Until NEW is staged on PC N (as the server holds it), a bounded busy wait:
# the moment matters.
staged() {
    tries=0
    until ls "$work/pc$1" | grep -q '\.line-'; do
        tries=$((tries + 1))
        [ "$tries" -lt 100000 ] || fail "PC $1 was never staged"
    done
}

# One PC at a time: PC 1 is staged first, and changed while the others are.
"$program" line deploy --parallel 1 "$work/new.json" "$line" >"$work/out" 2>"$work/err" &
deploying=$!
staged 1
cp "$work/colleague.json" "$work/pc1/defect_names.json"
rc=0
wait "$deploying" || rc=$?
expect 1 "left alone"
row 01 | grep -q "left alone" || fail "PC 1 not reported as left alone: $(row 01)"
same "$work/colleague.json" "$work/pc1/defect_names.json" || fail "PC 1 was changed"
same "$work/new.json" "$work/pc2/defect_names.json" || fail "PC 2 did not switch"
cp "$sample" "$work/pc1/defect_names.json"
echo "ok   a PC changed between the survey and the switch is left alone"

# The link of PC 10 cut once every PC is staged, while the switches go one
# by one: what the report says of it is what it holds, read again.
"$program" line deploy --parallel 1 --timeout 5 "$work/new2.json" "$line" >"$work/out" 2>"$work/err" &
deploying=$!
staged "$count"
ip link set c10 down
rc=0
wait "$deploying" || rc=$?
[ "$rc" = 1 ] || { cat "$work/out" "$work/err" >&2; fail "a cut PC: exit status $rc"; }
said=$(row 10)
case "$said" in
*"unknown: out of reach"*) ;;
*) fail "PC 10 after its link was cut: $said" ;;
esac
echo "$said" | grep -q "unchanged" && fail "PC 10 said unchanged without being read"
ip link set c10 up
reachable 10 || true
run line status --format tsv "$line"
shown=$(grep '^AOI-10' "$work/out" | cut -f2,3)
if [ -e "$work/pc10/defect_names.json" ]; then
    echo "$shown" | grep -q "^reached" || fail "PC 10 holds a file, status says: $shown"
else
    echo "$shown" | grep -q "^no file" || fail "PC 10 holds no file, status says: $shown"
fi
echo "ok   a link cut during the switch is reported as unknown, and status tells what PC 10 holds: $shown"

nft add table inet pcbtrans
nft add chain inet pcbtrans in '{ type filter hook input priority 0; policy accept; }'
nft add rule inet pcbtrans in ip saddr 10.231.12.2 drop
run line status --timeout 3 "$line"
nft delete table inet pcbtrans
expect 2 "some PCs cannot be reached"
row 12 | grep -q "out of reach" || fail "PC 12 with its replies dropped: $(row 12)"
echo "ok   replies dropped: that PC out of reach, within its deadline"

printf '4711@aoi-hall-b' >"$work/pc3/defect_names.json.lock"
run line deploy "$work/new2.json" "$line"
expect 2 "aoi-hall-b"
grep -q "nothing was changed on any PC" "$work/err" || fail "not said that nothing changed"
[ "$(cat "$work/pc3/defect_names.json.lock")" = "4711@aoi-hall-b" ] || fail "another computer's lock was taken over"
rm "$work/pc3/defect_names.json.lock"
echo "ok   a lock of another computer stops the run"

run line history "$line"
expect 0 "rollback of $first"
grep -q "tombstone" "$work/out" || fail "the note is not in the history"
echo "ok   history"
