# Shared set-up of the tcltest scripts: quiet tcltest output, and an exit
# status that tells CTest whether any test failed.
package require tcltest 2
namespace import ::tcltest::*
configure -verbose e
# Extra constraints to run, e.g. QUENDALOR_TCL_CONSTRAINTS=knownBug for the
# tests of behaviour that other subsystems do not have yet.
if {[info exists env(QUENDALOR_TCL_CONSTRAINTS)]} {
    configure -constraints $env(QUENDALOR_TCL_CONSTRAINTS)
}

set guest_dir [expr {[info exists env(QUENDALOR_GUEST_DIR)] ? $env(QUENDALOR_GUEST_DIR) : "."}]
set program [info nameofexecutable]

# One test per row of a table of cases. Each row is
#   {command code expected}
# where code is ok or error and expected a glob pattern for the result; the
# command runs at global level. The test is named prefix-N.
proc case_table {prefix rows} {
    set n 0
    foreach row $rows {
        lassign $row command code expected
        incr n
        test $prefix-$n $command -body [list uplevel #0 $command] \
            -returnCodes $code -match glob -result $expected
    }
}

# A glob pattern that matches text literally.
proc literal {text} {
    return [string map {\\ \\\\ * \\* ? \\? [ \\[ ] \\]} $text]
}

proc finish {} {
    set failed $::tcltest::numTests(Failed)
    cleanupTests
    exit [expr {$failed ? 1 : 0}]
}
