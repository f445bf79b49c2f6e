#!/bin/sh
# raw-arguments.sh RUNNER... : runs process_life under a UTF-8 locale with
# arguments that are not UTF-8 (bytes 0x80-0xFF alone, an overlong form, an
# encoded surrogate, a five-byte form, a cut sequence) beside valid UTF-8, and
# checks that the program prints each argument's bytes unchanged.
words() {
    printf '\200\n\300\200\na\351b\n\355\240\200\n\370\210\200\200\200\n\342\202\n\377\376\nh\303\251llo\n'
}
expected=$(printf 'verbose=0 name=none count=1 rest:'; words | while IFS= read -r w; do printf ' [%s]' "$w"; done)
set -- "$@" -x
nl='
'
old_ifs=$IFS
IFS=$nl
# shellcheck disable=SC2046 # one word a line
set -- "$@" $(words)
IFS=$old_ifs
actual=$(LANG=C.UTF-8 LC_ALL=C.UTF-8 "$@" | grep -a '^verbose=')
if [ "$actual" != "$expected" ]; then
    echo "expected: $expected" | od -c | head -20
    echo "actual:   $actual" | od -c | head -20
    exit 1
fi
