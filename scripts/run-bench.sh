#!/bin/sh
# run-bench.sh BUILD_DIR: runs every benchmark program the build made.
set -e
build="${1:-build/release}"
for b in "$build"/bench/*/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b"
done
