#!/bin/sh
# idle-threads.sh QUENDALOR SCRIPT PROGRAM: the multi-threaded guest with
# some of its threads idle from the start (each branches to itself, or halts
# over and over), in parallel turbo on one and on four host threads. The
# output must be turbo mode's, and an idle thread must cost next to nothing:
# it waits out each dispatch, so the dispatches grow as they do without it
# instead of being cut, one after another, by the idle thread's next step.
quendalor="$1" script="$2" program="$3"
threads=4 rounds=300000
# A few dozen dispatches do the run; one cut at every step of an idle thread
# makes thousands.
most=60
tmp="${TMPDIR:-/tmp}/idle-threads.$$"
trap 'rm -f "$tmp".*' EXIT
for idle in 1 3 2h; do
    "$quendalor" -Q -n "$script" "$program" turbo $threads $rounds "" 0 0 "" $idle >"$tmp.turbo" || {
        echo "turbo run with $idle idle threads failed with status $?"; exit 1; }
    grep -q '^combined=' "$tmp.turbo" || { echo "turbo run printed no result"; exit 1; }
    for host in 1 4; do
        "$quendalor" -q -n "$script" "$program" pturbo $threads $rounds $host 0 0 1 $idle \
            >"$tmp.par" 2>"$tmp.err" || {
            cat "$tmp.err" >&2
            echo "pturbo run on $host host threads with $idle idle threads failed with status $?"
            exit 1
        }
        diff -u "$tmp.turbo" "$tmp.par" >&2 || {
            echo "pturbo on $host host threads with $idle idle threads differs from turbo"; exit 1; }
        n=$(sed -n 's/.*Number of dispatches: \([0-9]*\)\..*/\1/p' "$tmp.err")
        if [ -z "$n" ] || [ "$n" -gt $most ]; then
            grep 'PTurbo::' "$tmp.err" >&2
            echo "pturbo on $host host threads with $idle idle threads: ${n:-no} dispatches (at most $most)"
            exit 1
        fi
    done
done
echo "idle threads wait out the dispatches"
