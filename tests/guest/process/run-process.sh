#!/bin/sh
# run-process.sh EXPECTED RUNNER... : runs a guest program as a process in a
# fresh directory and compares its standard output, followed by a line with
# its exit status, with EXPECTED; its standard error must hold the line the
# program writes there.
expected="$1"; shift
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
"$@" >stdout 2>stderr
echo "exit status: $?" >>stdout
diff -u "$expected" stdout || { cat stderr; exit 1; }
grep -q "^process: to standard error$" stderr || { echo "no line on standard error"; cat stderr; exit 1; }
exit 0
