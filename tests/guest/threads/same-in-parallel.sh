#!/bin/sh
# same-in-parallel.sh QUENDALOR SCRIPT PROGRAM: runs the multi-threaded guest
# in turbo mode, then in pturbo mode on 1, 2 and 3 host threads (three
# times on 2), and requires the same output and a clean exit from every run. Every
# thread also adds to a shared counter with larx/stcx. in every round: a
# lost update shows in the printed total. A second pass makes only a few
# additions, so that the stores of most dispatches run without a fence of
# their own and the load-and-reserves order them instead.
quendalor="$1" script="$2" program="$3"
threads=4 rounds=20000
tmp="${TMPDIR:-/tmp}/same-in-parallel.$$"
trap 'rm -f "$tmp".*' EXIT
for pass in "20000 1 2 2 2 3" "3 2 3"; do
    set -- $pass
    atomics=$1
    shift
    "$quendalor" -Q -n "$script" "$program" turbo $threads $rounds "" $atomics >"$tmp.turbo" || {
        echo "turbo run failed with status $?"; exit 1; }
    grep -q '^combined=' "$tmp.turbo" || { echo "turbo run printed no result"; exit 1; }
    for host in "$@"; do
        "$quendalor" -Q -n "$script" "$program" pturbo $threads $rounds $host $atomics \
            >"$tmp.par" || {
            echo "pturbo run on $host host threads failed with status $?"; exit 1; }
        diff -u "$tmp.turbo" "$tmp.par" >&2 || {
            echo "pturbo on $host host threads with $atomics additions differs from turbo"; exit 1; }
    done
done
echo "same output in turbo and pturbo"
