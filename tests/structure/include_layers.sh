#!/bin/sh
# Checks that the folders of the source tree stand on floors: a folder includes
# only folders on floors below its own. The floor list names the floors from
# the ground up, one a line, each with the folders it holds; folders on one
# floor include none of each other. An include that reaches up or sideways
# fails the check, and so does a folder with no floor: the list is an order,
# with no exceptions.
# Usage: include_layers.sh SOURCE_DIR FLOOR_LIST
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
    sort -u | awk -v f="$folder" '$1 != f { print f, $1 }'
done | while read -r folder dep; do
  # Only folders of the source tree are subsystems ("gtest/..." is not).
  [ -d "$src/$dep" ] && echo "$folder $dep"
done | sort -u > "$work/actual"
# "folder floor" for each folder of the list; # starts a comment.
sed 's/#.*//' "$list" | awk 'NF { n++; for (i = 1; i <= NF; i++) print $i, n }' |
  sort > "$work/floors"
status=0
ls -d "$src"/*/ | xargs -n1 basename | sort > "$work/folders"
unplaced=$(awk '{ print $1 }' "$work/floors" | sort | comm -23 "$work/folders" -)
if [ -n "$unplaced" ]; then
  echo "folders of $src that $list puts on no floor:" >&2
  echo "$unplaced" | sed 's/^/  /' >&2
  status=1
fi
# A name of the list that is no folder, or a folder on two floors, leaves
# the order unclear.
unknown=$(awk '{ print $1 }' "$work/floors" | sort -u | comm -13 "$work/folders" -)
if [ -n "$unknown" ]; then
  echo "names of $list that are no folder of $src:" >&2
  echo "$unknown" | sed 's/^/  /' >&2
  status=1
fi
twice=$(awk '{ print $1 }' "$work/floors" | sort | uniq -d)
if [ -n "$twice" ]; then
  echo "folders that $list puts on two floors:" >&2
  echo "$twice" | sed 's/^/  /' >&2
  status=1
fi
# Includes whose folder stands no higher than the folder it includes.
awk 'NR == FNR { floor[$1] = $2; next }
     ($1 in floor) && ($2 in floor) && floor[$2] >= floor[$1] { print $1, $2 }' \
  "$work/floors" "$work/actual" | sort -u > "$work/upward"
if [ -s "$work/upward" ]; then
  echo "includes that reach up or sideways on the floors of $list (folder, included folder):" >&2
  sed 's/^/  /' "$work/upward" >&2
  status=1
fi
if [ $status -eq 0 ]; then
  echo "include layers: every include between folders goes down the floors of $list"
fi
exit $status
