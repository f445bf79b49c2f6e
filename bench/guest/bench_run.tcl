# Runs one standalone program for the guest benchmark:
#   quendalor -Q -n bench_run.tcl program ?mode? ?how ...?
# (mode: the simulation mode, SIMPLE by default; how "watched" sets a PC
# trigger and a memory write trigger that never fire, which every
# instruction and store is checked against; how "window=N" runs N cycles
# after loading instead of the whole program, for counting host
# instructions over a window; both may be given)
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
proc bench_never_fires {args} {}
set how [lrange $argv 2 end]
if {"watched" in $how} {
    mysim trigger set pc 0x4 bench_never_fires
    mysim trigger set memory system w 0x100 0x1FF 1 bench_never_fires
}
set first [mysim display instruction_count]
set start [clock microseconds]
if {[set window [lsearch -inline -regexp $how {^window=[0-9]+$}]] ne ""} {
    set cycles [string range $window 7 end]
    catch {mysim cycle $cycles}
} else {
    catch {mysim go}
}
set elapsed [expr {[clock microseconds] - $start}]
set count [expr {[mysim display instruction_count] - $first}]
puts "@bench instructions=[expr {$count}] microseconds=$elapsed stop={[string trim [simstop status]]}"
exit 0
