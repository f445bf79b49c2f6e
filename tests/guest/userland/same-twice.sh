#!/bin/sh
# same-twice.sh RUNNER... : runs a program twice; what it prints must be the
# same both times (simulated time repeats exactly).
first=$("$@" 2>/dev/null) || { echo "first run failed"; exit 1; }
second=$("$@" 2>/dev/null) || { echo "second run failed"; exit 1; }
[ -n "$first" ] || { echo "no output"; exit 1; }
[ "$first" = "$second" ] || { echo "runs differ:"; echo "$first"; echo "$second"; exit 1; }
exit 0
