#!/bin/sh
# same-as-qemu.sh QEMU SYSROOT QUENDALOR RUN_TCL MODE PROGRAM [ARGUMENTS...]:
# runs a dynamically linked program under qemu-user with its libraries from
# SYSROOT (-L) and under quendalor in MODE, and compares what it prints on
# standard output and its exit status; each line it wrote to standard error
# under qemu-user (a dynamic linker's message) must be in quendalor's.
qemu="$1" sysroot="$2" quendalor="$3" script="$4" mode="$5"; shift 5
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$qemu" -L "$sysroot" "$@" >"$dir/qemu.out" 2>"$dir/qemu.err"
qemu_rc=$?
"$quendalor" -Q -n "$script" "$mode" "$@" >"$dir/q.out" 2>"$dir/q.err"
rc=$?
if grep -q "ERROR: AddressSanitizer\|runtime error:\|LeakSanitizer" "$dir/q.err"; then
    echo "sanitizer report"; cat "$dir/q.err"; exit 1
fi
if [ "$rc" -ne "$qemu_rc" ]; then
    echo "exit status $rc in $mode mode, $qemu_rc under qemu-user"; cat "$dir/q.out" "$dir/q.err"
    exit 1
fi
diff -u "$dir/qemu.out" "$dir/q.out" || { cat "$dir/q.err"; exit 1; }
while IFS= read -r line; do
    grep -qxF "$line" "$dir/q.err" || {
        echo "missing on standard error: $line"; cat "$dir/q.err"; exit 1; }
done <"$dir/qemu.err"
exit 0
