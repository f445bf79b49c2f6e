#!/bin/sh
# run-examples.sh BUILD_DIR: runs quendalor on the bundled example start-up
# scripts with the example guests the build made.
set -e
build="${1:-build/release}"
top="$(cd "$(dirname "$0")/.." && pwd)"
export QUENDALOR_GUEST_DIR="$top/$build/tests/guest"
for script in "$top"/examples/*.tcl; do
    echo "== quendalor -f $(basename "$script")"
    "$top/$build/quendalor" "$script"
done
