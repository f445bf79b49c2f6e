#!/bin/sh
# same-in-modes.sh QUENDALOR SCRIPT PROGRAM MODE: runs a guest in SIMPLE mode
# and in MODE and compares what it prints on standard output and how it ends.
quendalor="$1" script="$2" program="$3" mode="$4"
simple=$("$quendalor" -Q -n "$script" "$program")
simple_rc=$?
other=$("$quendalor" -Q -n "$script" "$program" "$mode")
other_rc=$?
if [ "$simple_rc" -ne "$other_rc" ]; then
    echo "exit status $simple_rc in SIMPLE mode, $other_rc in $mode mode"
    exit 1
fi
[ "$simple_rc" -eq 0 ] || { echo "guest exited with status $simple_rc"; exit 1; }
printf '%s\n' "$simple" >"${TMPDIR:-/tmp}/same-in-modes.$$"
printf '%s\n' "$other" | diff -u "${TMPDIR:-/tmp}/same-in-modes.$$" - >&2
same=$?
rm -f "${TMPDIR:-/tmp}/same-in-modes.$$"
exit $same
