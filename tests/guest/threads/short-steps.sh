#!/bin/sh
# short-steps.sh QUENDALOR SCRIPT PROGRAM: every thread of the guest reads the
# time base in every round, and each read leaves translated code: in
# parallel turbo the dispatches shrink to a few cycles each. Parallel turbo
# must still finish with turbo mode's output, on one and on four host
# threads, having fallen back to interpreting the threads instead of
# crawling (its statistics count the fall-backs, and the stores that took
# the fast path). Without the time-base reads it must not fall back: a task
# whose budget is too small for the block it stands at ends, and the
# interpreter moves the thread on, instead of standing there dispatch after
# dispatch. A long run without them must have dispatches longer than the
# event kernel's idle scheduler's period (2M cycles): with no idle task that
# job changes nothing the guest sees, and the tasks run past it.
quendalor="$1" script="$2" program="$3"
threads=4 rounds=5000
tmp="${TMPDIR:-/tmp}/short-steps.$$"
trap 'rm -f "$tmp".*' EXIT
"$quendalor" -Q -n "$script" "$program" turbo $threads $rounds "" 0 1 >"$tmp.turbo" || {
    echo "turbo run failed with status $?"; exit 1; }
grep -q '^combined=' "$tmp.turbo" || { echo "turbo run printed no result"; exit 1; }
for host in 1 4; do
    "$quendalor" -q -n "$script" "$program" pturbo $threads $rounds $host 0 1 1 \
        >"$tmp.par" 2>"$tmp.err" || {
        cat "$tmp.err" >&2; echo "pturbo run on $host host threads failed with status $?"; exit 1; }
    grep 'fall-backs to the interpreter' "$tmp.err" || {
        cat "$tmp.err" >&2; echo "pturbo on $host host threads did not fall back"; exit 1; }
    grep -q 'Stores Total: [0-9]*\. Safe: [1-9]' "$tmp.err" || {
        cat "$tmp.err" >&2; echo "pturbo on $host host threads counted no fast-path store"; exit 1; }
    diff -u "$tmp.turbo" "$tmp.par" >&2 || {
        echo "pturbo on $host host threads differs from turbo"; exit 1; }
done
"$quendalor" -q -n "$script" "$program" pturbo $threads $rounds 1 0 0 1 >"$tmp.par" 2>"$tmp.err" || {
    cat "$tmp.err" >&2; echo "pturbo run without time-base reads failed with status $?"; exit 1; }
if grep 'fall-backs to the interpreter' "$tmp.err"; then
    echo "pturbo fell back to the interpreter without time-base reads"; exit 1
fi
"$quendalor" -q -n "$script" "$program" pturbo 2 600000 1 0 0 1 >"$tmp.par" 2>"$tmp.err" || {
    cat "$tmp.err" >&2; echo "long pturbo run failed with status $?"; exit 1; }
longest=$(sed -n 's/.*Longest dispatch horizon: \([0-9]*\) cycles.*/\1/p' "$tmp.err")
if [ -z "$longest" ] || [ "$longest" -le 2560000 ]; then
    grep 'PTurbo::' "$tmp.err" >&2
    echo "long pturbo run: no dispatch longer than 2.56M cycles (longest: ${longest:-none})"; exit 1
fi
echo "same output in turbo and pturbo with short dispatches"
