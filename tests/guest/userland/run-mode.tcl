# Runs a standalone program as examples/run-guest.tcl does, in a given
# simulation mode:
#   quendalor -q -n run-mode.tcl mode program [arguments...]
# With the mode "setenv" the program runs in SIMPLE mode with the
# environment set by the script instead of the simulator's own.
set mode [lindex $argv 0]
set program [lindex $argv 1]
modify output_file_name /dev/stderr
define dup nivra standalone
standalone config standalone_app on
standalone config standalone_stdio on
standalone config memory_size 1G
define machine standalone mysim
if {$mode eq "setenv"} {
    # Set before the load: the environment stays for every program loaded.
    mysim setenv QUENDALOR_TEST_VALUE=from-setenv PATH=/bin
} else {
    mysim mode $mode
}
if {[catch {mysim load elf $program} message]} {
    puts stderr "quendalor: cannot load $program: $message"
    quit 1
}
mysim setargs {*}[lrange $argv 1 end]
mysim go
if {[catch {mysim display exit_status} status]} {
    puts stderr "quendalor: $program stopped: [simstop status]"
    quit 1
}
quit $status
