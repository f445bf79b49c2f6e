# Shared set-up of the tcltest scripts: quiet tcltest output, and an exit
# status that tells CTest whether any test failed.
package require tcltest 2
namespace import ::tcltest::*
configure -verbose e

set guest_dir [expr {[info exists env(QUENDALOR_GUEST_DIR)] ? $env(QUENDALOR_GUEST_DIR) : "."}]

proc finish {} {
    set failed $::tcltest::numTests(Failed)
    cleanupTests
    exit [expr {$failed ? 1 : 0}]
}
