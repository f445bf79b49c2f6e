# Runs the OS-services guest to its stop and shows what the simulator kept of
# it: the process tree, the thread's current process and the OS information.
#   quendalor -Q -n run_os_services.tcl program
set program [lindex $argv 0]
define dup nivra standalone
standalone config standalone_app on
define machine standalone mysim
if {[catch {mysim load elf $program} message]} {
    puts stderr "load failed: $message"
    exit 3
}
mysim go
set why [simstop status]
if {![string match "*Sim Support exit requested stop*" $why]} {
    puts stderr "stopped: $why"
    exit 1
}
# Load clocks depend on the byte order's instruction counts.
# The loader names the root process after the program's path.
proc show {text} {
    regsub -all {clock [0-9]+t} $text {clock <t>} text
    set text [string map [list $::program <program>] $text]
    puts $text
    flush stdout
}
show [mysim process_tree display all]
show "current [mysim process current]"
show [mysim process_tree display process 7]
mysim process switch 40000
show "after switch 40000: [mysim process current]"
mysim process switch 7
show "after switch 7: [mysim process current]"

mysim cpu 0 osinfo set pid 0x10 tid 3 exec init
show [mysim cpu 0 osinfo get]
show "map(16) $osinfo_pid_map(16)"
foreach bad {{set x 5} {set pid 12z} {set tid} {set}} {
    catch {mysim cpu 0 osinfo {*}$bad} message
    show "osinfo $bad: $message"
}
show [mysim cpu 0 osinfo get]
mysim cpu 0 osinfo set process 5
show [mysim cpu 0 osinfo get]
exit 0
