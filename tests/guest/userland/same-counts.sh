#!/bin/sh
# same-counts.sh QUENDALOR SCRIPT MODE PROGRAM [ARGUMENTS...]: runs a program
# in SIMPLE mode and in MODE (SCRIPT is run-mode.tcl) and compares what it
# prints, how it ends and how many instructions it ran: every mode runs the
# same instructions, those that take an interrupt included.
quendalor="$1" script="$2" mode="$3"
shift 3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
for m in simple "$mode"; do
    (cd "$dir" && "$quendalor" -q -n "$script" "$m" "$@" >"$dir/$m.out" 2>"$dir/$m.err")
    echo "exit status: $?" >>"$dir/$m.out"
    grep -o 'finished running [0-9]* instructions' "$dir/$m.err" >>"$dir/$m.out" ||
        { echo "$m mode: no instruction count"; cat "$dir/$m.err"; exit 1; }
done
diff -u "$dir/simple.out" "$dir/$mode.out" || { cat "$dir/$mode.err"; exit 1; }
exit 0
