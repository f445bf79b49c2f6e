#!/bin/sh
# same-in-parallel.sh QUENDALOR SCRIPT PROGRAM: runs the multi-threaded guest
# in turbo mode, then in pturbo mode on 1, 2 and 3 host threads (three times
# on 2), and requires the same output and a clean exit from every run.
quendalor="$1" script="$2" program="$3"
threads=4 rounds=20000
tmp="${TMPDIR:-/tmp}/same-in-parallel.$$"
trap 'rm -f "$tmp".*' EXIT
"$quendalor" -Q -n "$script" "$program" turbo $threads $rounds >"$tmp.turbo" || {
    echo "turbo run failed with status $?"; exit 1; }
grep -q '^combined=' "$tmp.turbo" || { echo "turbo run printed no result"; exit 1; }
for host in 1 2 2 2 3; do
    "$quendalor" -Q -n "$script" "$program" pturbo $threads $rounds $host >"$tmp.par" || {
        echo "pturbo run on $host host threads failed with status $?"; exit 1; }
    diff -u "$tmp.turbo" "$tmp.par" >&2 || {
        echo "pturbo on $host host threads differs from turbo"; exit 1; }
done
echo "same output in turbo and pturbo"
