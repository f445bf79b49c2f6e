#!/bin/sh
# debian-kernel.sh SOURCE_DIR CACHE_DIR QUENDALOR [DTC]
# Boots Debian's ppc64el kernel (fetched once into CACHE_DIR) through the
# client interface: its early boot must print its "Preparing to boot Linux
# version" line on our console. When the kernel gets as far as handing its
# flattened device tree over, dtc must accept that tree too.
# QUENDALOR_KERNEL_INSTRUCTIONS sets the instruction budget (3 million by
# default: the line comes after about 1.6 million, the tree after 2.5).
# Exits 77 (skipped) when the kernel package cannot be fetched here.
src="$1"; cache="$2"; quendalor="$3"; dtc="${4:-}"
budget="${QUENDALOR_KERNEL_INSTRUCTIONS:-3000000}"
vmlinux=$("$src/scripts/fetch-debian-kernel.sh" "$cache")
rc=$?
if [ "$rc" -eq 77 ]; then
    echo "Debian kernel not available here: test skipped"
    exit 77
fi
[ "$rc" -eq 0 ] || exit 1
echo "kernel: $(cat "$cache/vmlinux.package" 2>/dev/null || echo "$vmlinux")"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
start=$(date +%s)
"$quendalor" -Q -n "$src/tests/firmware/boot_kernel.tcl" "$vmlinux" "$budget" "$dir/tree.dtb" \
    > "$dir/console" 2> "$dir/stderr"
echo "run: $(( $(date +%s) - start )) seconds; $(tail -n 2 "$dir/stderr" | tr '\n' ' ')"
if ! grep -q "^Preparing to boot Linux version" "$dir/console"; then
    echo "no \"Preparing to boot Linux version\" line within $budget instructions; console:"
    cat "$dir/console" "$dir/stderr"
    exit 1
fi
grep "^Preparing to boot Linux version" "$dir/console"
if [ -s "$dir/tree.dtb" ] && [ -n "$dtc" ] && [ -x "$dtc" ]; then
    if ! "$dtc" -I dtb -O dts -o "$dir/tree.dts" "$dir/tree.dtb" 2> "$dir/dtc.err"; then
        echo "dtc refused the tree the kernel flattened:"
        cat "$dir/dtc.err"
        exit 1
    fi
    echo "dtc accepted the kernel's flattened tree ($(wc -c < "$dir/tree.dtb") bytes)"
fi
exit 0
