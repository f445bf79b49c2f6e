# Runs a standalone guest that ends in a support call that stops the run:
#   quendalor -Q -n run_support.tcl program stop-text [runs]
# The run is started `runs` times (1 by default); each must stop with a
# status that contains stop-text. The exit status is 0 when all did.
set program [lindex $argv 0]
set expected [lindex $argv 1]
set runs [expr {[llength $argv] > 2 ? [lindex $argv 2] : 1}]
define dup nivra standalone
standalone config standalone_app on
define machine standalone mysim
if {[catch {mysim load elf $program} message]} {
    puts stderr "load failed: $message"
    exit 3
}
for {set i 0} {$i < $runs} {incr i} {
    mysim go
    set why [simstop status]
    if {![string match "*$expected*" $why]} {
        puts stderr "run $i stopped: $why"
        exit 1
    }
}
exit 0
