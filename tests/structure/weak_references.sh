#!/bin/sh
# Fails when the program keeps a weak reference unresolved while a function or
# variable of the same name is defined in it: the reference was declared with
# another linkage or signature than its owner's, so every call through it is
# silently skipped.
# Usage: weak_references.sh PROGRAM
set -eu
program=$1
command -v nm >/dev/null || { echo "weak_references: nm not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -C "$program" > "$work/symbols"
# Names without their parameter lists: "ns::f(int)" -> "ns::f".
awk '$1 ~ /^[wv]$/ { $1 = ""; print substr($0, 2) }' "$work/symbols" | sed 's/(.*//' | sort -u > "$work/weak"
awk 'NF >= 3 && $2 ~ /^[TtDdBbRrWViu]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' "$work/symbols" |
  sed 's/(.*//' | sort -u > "$work/defined"
bad=$(comm -12 "$work/weak" "$work/defined")
if [ -n "$bad" ]; then
  echo "weak references left undefined although the program defines the name under another linkage or signature:" >&2
  for name in $bad; do
    grep -E "^ *[0-9a-f]* [wvTtDdBbRrWViu] ${name}(\(|$)" "$work/symbols" | sed 's/^ */  /' >&2 || true
  done
  exit 1
fi
echo "weak references: none shadowed by a definition under another linkage or signature"
