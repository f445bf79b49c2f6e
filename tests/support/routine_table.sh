#!/bin/sh
# Writes the routine table of a unit test's link (exec/instr_routines.h): each
# record of the instruction table gets the semantic and soft-patch routines
# the given libraries define, and null where they define none. With --only,
# only the routines of the named source files of the libraries count (the
# files a test's stand-ins can serve).
# Usage: routine_table.sh INSTR_TABLE_DEF OUTPUT [--only FILE,...] LIBRARY...
set -eu
def=$1
out=$2
shift 2
only=""
if [ "${1:-}" = "--only" ]; then
  only=$2
  shift 2
fi
command -v nm >/dev/null || { echo "routine_table: nm not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The last two arguments of every record line: its routines, in record order.
sed -n 's/^IIR\{0,1\}(.*, *\([A-Za-z_0-9]*\), *\([A-Za-z_0-9]*\)) *\(\/\/.*\)\{0,1\}$/\1 \2/p' "$def" \
  > "$work/records"
# "library:member:address T name" for each defined function.
nm -A --defined-only -g "$@" 2>/dev/null |
  awk -v only="$only" '
    BEGIN { n = split(only, names, ","); for (i = 1; i <= n; i++) keep[names[i]] = 1 }
    $2 == "T" {
      k = split($1, part, ":"); member = part[k - 1]; sub(/\.(cpp|c)\.o$|\.o$/, "", member)
      if (only == "" || member in keep) print $3
    }' | sort -u > "$work/defined"
awk -v defined="$work/defined" '
  BEGIN { while ((getline name < defined) > 0) have[name] = 1 }
  { sem[NR] = $1; sp[NR] = $2 }
  END {
    print "// Written by tests/support/routine_table.sh: do not edit."
    print "#include \"exec/instr_routines.h\""
    for (i = 1; i <= NR; i++) {
      if (sem[i] in have && !(sem[i] in said)) { print "extern \"C\" EXEStatus " sem[i] "(IOPDesc*);"; said[sem[i]] = 1 }
      if (sp[i] in have && !(sp[i] in said)) { print "extern \"C\" int " sp[i] "(IOPDesc*);"; said[sp[i]] = 1 }
    }
    print "const Instr_Routine_Table instruction_routines = {{"
    for (i = 1; i <= NR; i++)
      print "  {" (sem[i] in have ? sem[i] : "nullptr") ", " (sp[i] in have ? sp[i] : "nullptr") "},"
    print "}, false};"
  }' "$work/records" > "$work/table.cpp"
records=$(wc -l < "$work/records")
[ "$records" -gt 0 ] || { echo "routine_table: no records read from $def" >&2; exit 1; }
# Rewrite the output only when it changes, so that the test is not rebuilt needlessly.
if ! cmp -s "$work/table.cpp" "$out" 2>/dev/null; then cp "$work/table.cpp" "$out"; fi
