#!/bin/sh
# run-bad.sh EXPECTED_STDOUT STDERR_PATTERN QUENDALOR RUN_TCL IMAGE: runs a
# guest that must fail, and checks that quendalor ends cleanly (no crash, no
# sanitizer report), that the run stopped with a message matching the
# pattern, and what the guest printed before it failed. The exit status is
# BAD_STATUS when that is set (a program a fault ends as a signal would end a
# process), 1 or 3 otherwise.
expected="$1"; pattern="$2"; shift 2
out=$(mktemp); err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
rc=$?
if [ -n "$BAD_STATUS" ]; then
    if [ "$rc" -ne "$BAD_STATUS" ]; then
        echo "exit status $rc, expected $BAD_STATUS"; cat "$out" "$err"; exit 1
    fi
elif [ "$rc" -ne 1 ] && [ "$rc" -ne 3 ]; then
    echo "unexpected exit status $rc"; cat "$out" "$err"; exit 1
fi
if grep -q "ERROR: AddressSanitizer\|runtime error:\|LeakSanitizer" "$err" "$out"; then
    echo "sanitizer report"; cat "$err"; exit 1
fi
if ! grep -q "$pattern" "$out" "$err"; then
    echo "no message matching: $pattern"; cat "$out" "$err"; exit 1
fi
printf '%s' "$expected" | diff -u - "$out" >/dev/null 2>&1 || {
    grep -q "$expected" "$out" || { echo "guest output differs"; cat "$out"; exit 1; }
}
exit 0
