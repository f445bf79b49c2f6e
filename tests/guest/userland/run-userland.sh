#!/bin/sh
# run-userland.sh EXPECTED RUNNER... : runs a program as a process in a fresh
# directory with a small fixed environment (HOME, PATH and
# QUENDALOR_TEST_VALUE, and the sanitizers' options where set) and compares
# its standard output (a pipe), followed by a line with its exit status,
# with EXPECTED.
expected="$1"; shift
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
{
    env -i HOME=/home/guest PATH=/usr/bin:/bin QUENDALOR_TEST_VALUE=forty-two \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} \
        ${LSAN_OPTIONS:+LSAN_OPTIONS="$LSAN_OPTIONS"} "$@" 2>stderr
    echo "exit status: $?" >status
} | cat >stdout
cat status >>stdout
diff -u "$expected" stdout || { cat stderr; exit 1; }
exit 0
