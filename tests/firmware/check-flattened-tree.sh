#!/bin/sh
# check-flattened-tree.sh DTC RUNNER... : runs a guest that writes the device
# tree it flattened through the client interface to tree.dtb (in a fresh
# directory), then decompiles that file with dtc, which must accept it.
# Exits 77 (skipped) when dtc is not installed.
dtc="$1"; shift
if [ -z "$dtc" ] || [ ! -x "$dtc" ]; then
    echo "dtc (Debian package device-tree-compiler) is not installed: test skipped"
    exit 77
fi
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
"$@" > guest.out || { echo "guest run failed"; cat guest.out; exit 1; }
[ -s tree.dtb ] || { echo "the guest wrote no tree.dtb"; exit 1; }
if ! "$dtc" -I dtb -O dts -o tree.dts tree.dtb 2> dtc.err; then
    echo "dtc refused the flattened tree:"
    cat dtc.err
    exit 1
fi
# The decompiled tree holds what the build puts there.
for text in 'compatible = "PowerPC-System";' 'PowerPC@1 {' 'reg = <0x01>;' \
            'get-time-of-day = <0x3eb>;' 'tavrin,interrupt-server-ranges = <0x00 0x02>;'; do
    grep -qF "$text" tree.dts || { echo "missing in the decompiled tree: $text"; cat tree.dts; exit 1; }
done
exit 0
