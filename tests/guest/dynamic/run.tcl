# Runs a dynamically linked standalone program for the guest tests:
#   quendalor -Q -n run.tcl mode program ?arguments...?
# in the simulation mode given (simple, fast, turbo, pturbo), its libraries
# from the cross toolchain's directory (the default sysroot). The exit status
# is the program's, or 1 when it did not end through its exit system call.
set mode [lindex $argv 0]
set program [lindex $argv 1]
modify output_file_name /dev/stderr
define dup nivra standalone
standalone config standalone_app on
standalone config standalone_stdio on
standalone config memory_size 1G
define machine standalone mysim
mysim mode $mode
if {[catch {mysim load elf $program} message]} {
    puts stderr "load failed: $message"
    exit 3
}
mysim setargs {*}[lrange $argv 1 end]
mysim go
if {[catch {mysim display exit_status} status]} {
    puts stderr "stopped: [simstop status]"
    exit 1
}
exit $status
