# Runs one standalone guest program under quendalor for the guest tests:
#   quendalor -Q -n run.tcl program
# With -Q only the machine's console output reaches standard output. The
# exit status is 0 when the program ended through its exit system call.
set program [lindex $argv 0]
define dup nivra standalone
standalone config standalone_app on
# Standalone programs are linked at 0x10000000: memory must reach past it for
# their heap (brk) to be inside the machine's memory.
standalone config memory_size 1G
define machine standalone mysim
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
