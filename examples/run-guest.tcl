# Runs a standalone PowerPC program (a static Linux ELF executable) on a
# one-core machine: its system calls are served by the simulator and its
# output appears on the machine's console.
#
#   quendalor -q -n examples/run-guest.tcl path/to/program
#
# The machine is defined from a copy of the default property list.

if {[llength $argv] < 1} {
    puts stderr "usage: quendalor examples/run-guest.tcl program"
    exit 2
}
set program [lindex $argv 0]

define dup nivra standalone
standalone config standalone_app on
# Standalone programs are linked at 0x10000000: memory must reach past it for
# their heap (brk) to be inside the machine's memory.
standalone config memory_size 1G
define machine standalone mysim
mysim load elf $program
mysim go
set count [mysim display instruction_count]
puts "quendalor: $program ran $count instructions"
quit
