#!/bin/sh
# Compares the folders each subsystem's sources include with the list of
# allowed includes, so that the layers stay what docs/architecture.md says.
# Fails on an include the list does not allow: a new dependency between
# subsystems is either allowed in the list, in the same change, or the service
# is reached another way. Allowed folders that no source includes any more are
# noted, so that the list can shrink with the code.
# Usage: include_layers.sh SOURCE_DIR ALLOW_LIST
set -eu
src=$1
list=$2
[ -d "$src" ] || { echo "include_layers: no source folder $src" >&2; exit 1; }
[ -r "$list" ] || { echo "include_layers: cannot read $list" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# "folder dependency" pairs of the sources, one a line.
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  find "$dir" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.def' \) \
    -exec sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_0-9]*\)\/.*/\1/p' {} + |
    sort -u | awk -v f="$folder" -v src="$src" '$1 != f { print f, $1 }'
done | while read -r folder dep; do
  # Only folders of the source tree are subsystems ("gtest/..." is not).
  [ -d "$src/$dep" ] && echo "$folder $dep"
done | sort -u > "$work/actual"
# The list: "folder: dependency dependency ..."; # starts a comment.
sed 's/#.*//' "$list" | awk -F: 'NF >= 2 { n = split($2, d, " "); for (i = 1; i <= n; i++) print $1, d[i] }' |
  sort -u > "$work/allowed"
status=0
extra=$(comm -23 "$work/actual" "$work/allowed")
if [ -n "$extra" ]; then
  echo "includes between subsystems that $list does not allow (folder, included folder):" >&2
  echo "$extra" | sed 's/^/  /' >&2
  status=1
fi
stale=$(comm -13 "$work/actual" "$work/allowed")
if [ -n "$stale" ]; then
  echo "note: allowed in $list but included by no source (the list may drop them):"
  echo "$stale" | sed 's/^/  /'
fi
[ $status -eq 0 ] && echo "include layers: every include between subsystems is in $list"
exit $status
