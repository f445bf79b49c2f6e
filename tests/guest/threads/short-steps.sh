#!/bin/sh
# short-steps.sh QUENDALOR SCRIPT PROGRAM: every thread of the guest reads the
# time base in every round, and each read leaves translated code: in
# parallel turbo the dispatches shrink to a few cycles each. Parallel turbo
# must still finish with turbo mode's output, on one and on four host
# threads, having fallen back to interpreting the threads instead of
# crawling (its statistics count the fall-backs).
quendalor="$1" script="$2" program="$3"
threads=4 rounds=5000
tmp="${TMPDIR:-/tmp}/short-steps.$$"
trap 'rm -f "$tmp".*' EXIT
"$quendalor" -Q -n "$script" "$program" turbo $threads $rounds "" 0 1 >"$tmp.turbo" || {
    echo "turbo run failed with status $?"; exit 1; }
grep -q '^combined=' "$tmp.turbo" || { echo "turbo run printed no result"; exit 1; }
for extra in 0 3; do
    "$quendalor" -q -n "$script" "$program" pturbo $threads $rounds $extra 0 1 1 \
        >"$tmp.par" 2>"$tmp.err" || {
        cat "$tmp.err" >&2; echo "pturbo run with $extra workers failed with status $?"; exit 1; }
    grep 'fall-backs to the interpreter' "$tmp.err" || {
        cat "$tmp.err" >&2; echo "pturbo with $extra workers did not fall back"; exit 1; }
    diff -u "$tmp.turbo" "$tmp.par" >&2 || {
        echo "pturbo with $extra workers differs from turbo"; exit 1; }
done
echo "same output in turbo and pturbo with short dispatches"
