# Runs a standalone guest on a machine with an accelerator complex: a bus
# interface whose window starts at 0x6000000000, with a compression unit
# (its registers at 0x6000004000) and a random-number unit.
#   quendalor -Q -n run_accel.tcl program
set program [lindex $argv 0]
define dup nivra standalone
standalone config standalone_app on
standalone config memory_size 1G
define machine standalone mysim
mysim pbic create pbic 0 1 0x6000000000 0x600000FFFF
mysim cop create cop 1 cmpx 1
mysim cop create cop 1 rngx 1
if {[catch {mysim load elf $program} message]} {
    puts stderr "load failed: $message"
    exit 3
}
mysim go
set why [simstop status]
if {![string match "*exit syscall*" $why]} {
    puts stderr "stopped: $why"
    exit 1
}
exit 0
