# Runs a guest that talks to the firmware (no emulated system calls) on a
# machine of two processors until it ends through the client interface's
# "exit":
#   quendalor -Q -n run_firmware.tcl program [started]
# Errors the guest provokes on purpose stop the run; it is resumed (at most a
# few times). With "started", the guest starts the second processor, which
# must then run process 0 for the process tracking. The exit status is 0 when
# the run ended through "exit" (and the second processor's process is right).
lassign $argv program started
define dup nivra firmware
firmware config memory_size 1G
firmware config cpus 2
firmware config processor/number_of_threads 1
define machine firmware mysim
if {[catch {mysim load elf $program} message]} {
    puts stderr "load failed: $message"
    exit 3
}
if {$started ne ""} { mysim cpu 1 process switch 7 }
for {set i 0} {$i < 4} {incr i} {
    mysim go
    set why [simstop status]
    if {[string match "*Open Firmware Exit*" $why]} {
        if {$started ne "" && [set pid [mysim cpu 1 process current]] != 0} {
            puts stderr "the started processor runs process $pid"
            exit 1
        }
        exit 0
    }
    if {![string match "*Pelko Error*" $why]} { break }
}
puts stderr "stopped: $why"
exit 1
