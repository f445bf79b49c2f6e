#!/bin/sh
# reservations.sh QUENDALOR SCRIPT PROGRAM MODE...: runs the reservation
# guest (3 cores) in every MODE given (simple, turbo, or pturbo:N on N host
# threads) and requires, in each, that a store of another thread to the
# reserved granule (also a floating-point one) makes the store-conditional
# fail, and neither a store elsewhere in the page nor a failing
# store-conditional of that thread to the granule does.
quendalor="$1" script="$2" program="$3"
shift 3
rounds=60
want="stored to the granule: 15 failed, 0 succeeded
stored elsewhere: 0 failed, 15 succeeded
store-conditional to the granule: 0 failed, 15 succeeded
floating-point store to the granule: 15 failed, 0 succeeded"
for mode in "$@"; do
    case "$mode" in
        pturbo:*) got=$("$quendalor" -Q -n "$script" "$program" pturbo 3 $rounds "${mode#pturbo:}") ;;
        *) got=$("$quendalor" -Q -n "$script" "$program" "$mode" 3 $rounds) ;;
    esac || { echo "$mode: the run failed with status $?"; exit 1; }
    [ "$got" = "$want" ] || { printf '%s: got\n%s\n' "$mode" "$got"; exit 1; }
done
echo "reservations kept and lost as they must be in: $*"
