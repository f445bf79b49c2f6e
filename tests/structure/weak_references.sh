#!/bin/sh
# Fails when the program keeps a weak reference that nothing of its link
# resolves, so that every call through it is silently skipped:
#  - a reference left undefined while a function or variable of the same name
#    is defined under another linkage or signature (the declaration and its
#    owner disagree);
#  - a reference to a name that nothing in the program defines at all.
# References the toolchain makes for itself are not the program's and are
# left out: names bound in shared libraries (versioned, with an @), the
# profiling and transactional-memory hooks of the C start-up, the frame
# registration hooks, and the initialisers of thread-local variables.
# Usage: weak_references.sh PROGRAM [KNOWN]
#   KNOWN: a file of names (one a line, # starts a comment) that may stay
#   undefined for now, because their owner is still to come.
set -eu
program=$1
known=${2:-}
for tool in nm c++filt; do
  command -v $tool >/dev/null || { echo "weak_references: $tool not found" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm "$program" > "$work/mangled"
nm -C "$program" > "$work/symbols"
# Undefined weak references of the program's own, without their parameter
# lists: "ns::f(int)" -> "ns::f".
awk '$1 ~ /^[wv]$/ { print $2 }' "$work/mangled" |
  grep -v -E '@|^__gmon_start__$|^_ITM_|^_ZTH|^_Jv_RegisterClasses$|^__(de)?register_frame_info$' |
  c++filt | sed 's/(.*//' | sort -u > "$work/weak"
awk 'NF >= 3 && $2 ~ /^[TtDdBbRrWViu]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' "$work/symbols" |
  sed 's/(.*//' | sort -u > "$work/defined"
: > "$work/known"
if [ -n "$known" ]; then
  sed 's/#.*//; s/[[:space:]]//g; /^$/d' "$known" | sort -u > "$work/known"
fi
status=0
shadowed=$(comm -12 "$work/weak" "$work/defined")
if [ -n "$shadowed" ]; then
  echo "weak references left undefined although the program defines the name under another linkage or signature:" >&2
  for name in $shadowed; do
    grep -E "^ *[0-9a-f]* [wvTtDdBbRrWViu] ${name}(\(|$)" "$work/symbols" | sed 's/^ */  /' >&2 || true
  done
  status=1
fi
comm -23 "$work/weak" "$work/defined" | comm -23 - "$work/known" > "$work/undefined"
if [ -s "$work/undefined" ]; then
  echo "weak references that nothing in the program defines (every call through them is skipped):" >&2
  sed 's/^/  /' "$work/undefined" >&2
  status=1
fi
[ $status -eq 0 ] || exit 1
echo "weak references: none shadowed by a definition under another linkage or signature, none left undefined"
