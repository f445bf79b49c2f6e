#!/bin/sh
# run-examples.sh BUILD_DIR: runs quendalor on the bundled example guests (the
# greeting program, big-endian ELFv1 and little-endian ELFv2) through the
# example start-up script.
set -e
build="${1:-build/release}"
top="$(cd "$(dirname "$0")/.." && pwd)"
for guest in hello-be hello-le; do
    echo "== quendalor examples/run-guest.tcl $guest"
    "$top/$build/quendalor" -q -n "$top/examples/run-guest.tcl" "$top/$build/tests/guest/$guest"
done
