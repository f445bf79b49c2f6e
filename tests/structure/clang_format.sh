#!/bin/sh
# Checks that every C and C++ source below the given folders is laid out as
# the project's .clang-format says (clang-format --dry-run -Werror), so that
# a change never mixes layout with behaviour. Sources are *.c, *.cpp and *.h;
# the X-macro rows (*.def) and assembly (*.S) are not C or C++ that
# clang-format can lay out, and are not checked.
# The list names sources left out, one path a line relative to ROOT (a path
# ending in / leaves out a whole folder); # starts a comment. Listed sources
# that are laid out well already are noted, so that the list can shrink.
# Usage: clang_format.sh CLANG_FORMAT ROOT EXCLUDE_LIST FOLDER...
set -eu
[ $# -ge 4 ] || { echo "usage: clang_format.sh CLANG_FORMAT ROOT EXCLUDE_LIST FOLDER..." >&2; exit 2; }
format=$1
root=$2
list=$3
shift 3
command -v "$format" >/dev/null 2>&1 || { echo "clang_format: $format not found" >&2; exit 1; }
[ -d "$root" ] || { echo "clang_format: no folder $root" >&2; exit 1; }
[ -r "$list" ] || { echo "clang_format: cannot read $list" >&2; exit 1; }
case $list in /*) ;; *) list=$PWD/$list ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root"
for folder in "$@"; do
  [ -d "$folder" ] || { echo "clang_format: no folder $root/$folder" >&2; exit 1; }
  find "$folder" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \)
done | sort -u > "$work/sources"
sed 's/#.*//; s/[[:space:]]*$//; s/^[[:space:]]*//' "$list" | awk 'NF' | sort -u > "$work/excluded"
# A source is left out when the list names it or a folder above it.
awk 'FILENAME == ARGV[1] { ex[$0] = 1; next }
     { keep = !($0 in ex); p = $0
       while (keep && match(p, /\/[^\/]*$/)) { p = substr(p, 1, RSTART); if (p in ex) keep = 0; p = substr(p, 1, length(p) - 1) }
       if (keep) print }' "$work/excluded" "$work/sources" > "$work/checked"
# clang-format names each line it would change; -Werror makes that a failure.
# Lists the sources among $1 that differ from the style into $2.
drifting() {
  : > "$2"
  [ -s "$1" ] || return 0
  xargs "$format" --dry-run -Werror < "$1" 2> "$work/report" >/dev/null && return 0
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' "$work/report" | sort -u > "$2"
  # A failure that names no line (an unreadable source, a bad style file).
  [ -s "$2" ] || { cat "$work/report" >&2; echo "clang_format: $format failed" >&2; exit 1; }
}
status=0
drifting "$work/checked" "$work/drifting"
if [ -s "$work/drifting" ]; then
  echo "sources that differ from .clang-format (clang-format -i FILE lays them out):" >&2
  sed 's/^/  /' "$work/drifting" >&2
  status=1
fi
# Listed sources that are laid out well now, or that no longer exist.
grep -v '/$' "$work/excluded" > "$work/listed" || true
while read -r entry; do
  [ -f "$entry" ] && echo "$entry" >> "$work/present" ||
    echo "note: $list names $entry, which does not exist (the list may drop it)"
done < "$work/listed"
if [ -s "$work/present" ]; then
  drifting "$work/present" "$work/still"
  comm -23 "$work/present" "$work/still" | sed "s|^|note: laid out well now, the list may drop it: |"
fi
[ $status -eq 0 ] && echo "clang-format: $(wc -l < "$work/checked") sources laid out as .clang-format says"
exit $status
