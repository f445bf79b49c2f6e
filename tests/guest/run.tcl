# Runs one standalone guest program under quendalor for the guest tests:
#   quendalor -Q -n run.tcl program ?mode? ?stops?
# where mode is a simulation mode for the run (turbo, say; the default simple).
# The program's standard streams are quendalor's own and the simulator's
# messages go to standard error, so standard output holds exactly what the
# program wrote there. With stops, a run that stops for another reason than
# the program's exit (an error a support call reported) is reported on
# standard error and resumed, at most that many times, unless the program
# took an exception. The exit status is the program's, or 1 when it did not
# end through its exit system call.
set program [lindex $argv 0]
set mode [lindex $argv 1]
set most [expr {[llength $argv] > 2 ? [lindex $argv 2] : 0}]
modify output_file_name /dev/stderr
define dup nivra standalone
standalone config standalone_app on
standalone config standalone_stdio on
# Standalone programs are linked at 0x10000000: memory must reach past it for
# their heap (brk) to be inside the machine's memory.
standalone config memory_size 1G
define machine standalone mysim
if {$mode ne ""} {
    mysim mode $mode
}
if {[catch {mysim load elf $program} message]} {
    puts stderr "load failed: $message"
    exit 3
}
for {set stops 0} {1} {incr stops} {
    mysim go
    if {![catch {mysim display exit_status} status]} {
        exit $status
    }
    set why [simstop status]
    puts stderr "stopped: $why"
    # An exception in a standalone program ends it: there is nothing to resume.
    if {$stops >= $most || [string match "*exception*" $why]} {
        exit 1
    }
}
