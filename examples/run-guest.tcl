# Runs a standalone PowerPC program (a Linux ELF executable, static or
# dynamically linked, of either byte order, 64- or 32-bit) on a one-core
# machine, as a process would run:
#
#   quendalor -q -n examples/run-guest.tcl path/to/program [arguments...]
#
# The program gets its arguments (its own name first) and an environment;
# its system calls are served by the simulator. Its standard input, output
# and error are quendalor's own, the simulator's messages go to standard
# error, and quendalor exits with the program's exit status (1 when the
# program did not end through exit: an exception or a fatal error).
#
# The machine is defined from a copy of the default property list.

if {[llength $argv] < 1} {
    puts stderr "usage: quendalor -q -n examples/run-guest.tcl program \[arguments...\]"
    exit 2
}
set program [lindex $argv 0]

modify output_file_name /dev/stderr
define dup nivra standalone
standalone config standalone_app on
standalone config standalone_stdio on
# Standalone programs are linked at 0x10000000: memory must reach past it for
# their heap (brk) to be inside the machine's memory.
standalone config memory_size 1G
define machine standalone mysim
if {[catch {mysim load elf $program} message]} {
    puts stderr "quendalor: cannot load $program: $message"
    quit 1
}
mysim setargs {*}$argv
mysim go
if {[catch {mysim display exit_status} status]} {
    puts stderr "quendalor: $program stopped: [simstop status]"
    quit 1
}
quit $status
