# Runs one standalone program for the guest benchmark:
#   quendalor -Q -n bench_run.tcl program ?mode?
# (mode: the simulation mode, SIMPLE by default)
# The program's console output goes to standard output, followed by one line
#   @bench instructions=N microseconds=T stop={reason}
# timing only the simulation itself (not start-up or loading).
set program [lindex $argv 0]
define dup nivra standalone
standalone config standalone_app on
# as in the guest tests: memory reaches past the programs' link address
standalone config memory_size 1G
define machine standalone mysim
if {[catch {mysim load elf $program} message]} {
    puts "@bench instructions=0 microseconds=0 stop={load failed: $message}"
    exit 0
}
if {[llength $argv] > 1} {
    mysim mode [lindex $argv 1]
}
set start [clock microseconds]
catch {mysim go}
set elapsed [expr {[clock microseconds] - $start}]
set count [mysim display instruction_count]
puts "@bench instructions=[expr {$count}] microseconds=$elapsed stop={[string trim [simstop status]]}"
exit 0
