#!/bin/sh
# run-guest.sh EXPECTED RUNNER... : runs a guest and compares what it prints
# on standard output with the expected file.
expected="$1"; shift
actual=$("$@")
rc=$?
if [ "$rc" -ne 0 ]; then
    echo "guest exited with status $rc"
    printf '%s\n' "$actual"
    exit 1
fi
printf '%s\n' "$actual" | diff -u "$expected" - || exit 1
