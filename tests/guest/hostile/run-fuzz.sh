#!/bin/sh
# run-fuzz.sh QUENDALOR RUN_TCL FUZZ_GUEST MODE: runs the fuzz guest in a
# fresh directory and checks that the simulator answered every call: the
# guest reached its end, nothing crashed or raised a sanitizer report, the
# guest created no file, and what the run wrote stayed small (a request must
# never turn host memory, or the guest's whole memory, into output).
quendalor="$1"; script="$2"; guest="$3"; mode="$4"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir run && cd run || exit 1
"$quendalor" -Q -n "$script" "$guest" "$mode" 3000 >../out 2>../err </dev/null
rc=$?
fail() { echo "$1"; tail -c 4000 ../err; exit 1; }
[ "$rc" -eq 0 ] || fail "exit status $rc"
grep -aq "ERROR: AddressSanitizer\|runtime error:\|LeakSanitizer\|INTERNAL ERROR" ../err ../out &&
    fail "sanitizer report or internal error"
tail -n 1 ../out | grep -q "^fuzz: [0-9]* calls made$" || fail "the guest did not reach its end"
[ -z "$(ls -A .)" ] || fail "the guest created files: $(ls -A .)"
size=$(cat ../out ../err | wc -c)
[ "$size" -lt 1048576 ] || fail "the run wrote $size bytes"
exit 0
