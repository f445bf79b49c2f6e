#!/bin/sh
# newline-path.sh QUENDALOR RUN_TCL MODE PROGRAM: runs maps_names from a
# directory whose name holds a newline; each /proc/self/maps line stays one
# line (the newline written as \012, as Linux writes it), so the program
# still finds main in its own file.
quendalor="$1"; script="$2"; mode="$3"; program="$4"
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
dir="$base/line
break"
mkdir "$dir" && cp "$program" "$dir/" || exit 1
out=$("$quendalor" -Q -n "$script" "$mode" "$dir/$(basename "$program")" 2>&1)
printf '%s\n' "$out" | grep -qx 'main is in maps_names' || { printf '%s\n' "$out"; exit 1; }
