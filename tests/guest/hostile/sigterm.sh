#!/bin/sh
# sigterm.sh QUENDALOR RUN_TCL ENDLESS_GUEST WAITING_GUEST: a SIGTERM ends a
# running simulator as SIGTERM's default action would (a shell reports 143),
# with what the guest printed written out: a guest that computes stops at its
# next instruction and the simulator quits in order; one blocked reading a
# pipe that stays silent is ended a few seconds later all the same; a
# SIGTERM that comes while the machine quits (from its QUIT_MACHINE
# procedure) ends the simulator too.
quendalor="$1"; script="$2"; endless="$3"; waiting="$4"
dir=$(mktemp -d) || exit 1
trap 'exec 3>&-; rm -rf "$dir"' EXIT
fail() { echo "$1"; cat "$dir/out" "$dir/err"; exit 1; }

# terminate GUEST LINE INPUT: runs the guest with INPUT as its standard
# input, waits (generously) until it printed LINE, sends SIGTERM and checks
# how the simulator ended.
terminate() {
    "$quendalor" -Q -n "$script" "$1" <"$3" >"$dir/out" 2>"$dir/err" &
    pid=$!
    # A pipe's reader opens once a writer does; the writer keeps it silent.
    [ -p "$3" ] && exec 3>"$3"
    i=0
    until grep -q "^$2\$" "$dir/out" 2>/dev/null; do
        i=$((i + 1))
        [ $i -le 1200 ] || fail "$1: the guest never printed '$2'"
        kill -0 "$pid" 2>/dev/null || fail "$1: the simulator ended before '$2'"
        sleep 0.1
    done
    kill -TERM "$pid"
    wait "$pid"
    rc=$?
    [ "$rc" -eq 143 ] || fail "$1: exit status $rc, expected 143"
    [ "$(cat "$dir/out")" = "$2" ] || fail "$1: output lost"
    if grep -q "ERROR: AddressSanitizer\|runtime error:" "$dir/err"; then fail "$1: sanitizer report"; fi
}

terminate "$endless" started /dev/null
mkfifo "$dir/in" || exit 1
terminate "$waiting" reading "$dir/in"

cat >"$dir/quit.tcl" <<'EOF'
proc on_quit {args} {
    puts quitting
    flush stdout
    exec kill -TERM [pid]
    after 2000
}
define dup nivra tiny
tiny config standalone_app on
define machine tiny qm
qm trigger set assoc QUIT_MACHINE on_quit
quit 0
EOF
"$quendalor" -Q -n "$dir/quit.tcl" >"$dir/out" 2>"$dir/err" &
pid=$!
i=0
while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 600 ]; then
        kill -KILL "$pid"
        fail "SIGTERM during the quit: the simulator never ended"
    fi
    sleep 0.1
done
wait "$pid"
rc=$?
[ "$rc" -eq 143 ] || fail "SIGTERM during the quit: exit status $rc, expected 143"
[ "$(head -n 1 "$dir/out")" = quitting ] || fail "SIGTERM during the quit: output lost"
exit 0
