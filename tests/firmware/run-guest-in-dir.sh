#!/bin/sh
# run-guest-in-dir.sh EXPECTED CREATED RUNNER... : runs a guest in a fresh
# directory under a 022 umask, compares its standard output with EXPECTED
# and, when CREATED is not "-", checks that the guest created that file with
# mode 0644.
expected="$1"; created="$2"; shift 2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
umask 022
actual=$("$@")
rc=$?
if [ "$rc" -ne 0 ]; then
    echo "guest exited with status $rc"
    printf '%s\n' "$actual"
    exit 1
fi
printf '%s\n' "$actual" | diff -u "$expected" - || exit 1
if [ "$created" != "-" ]; then
    mode=$(stat -c %a "$created" 2>/dev/null)
    if [ "$mode" != "644" ]; then
        echo "$created: mode '$mode', expected 644"
        exit 1
    fi
fi
exit 0
