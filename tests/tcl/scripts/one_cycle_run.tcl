# Runs a standalone program to its end, every word taking one cycle, with
# its output as messages headed by the cycle and instruction count of each
# line:
#
#   quendalor -q -n one_cycle_run.tcl MODE PROGRAM [ARGUMENT...]
#
# The times a program reads and the headers of its lines are the same in
# every mode.
set program [lindex $argv 1]
modify itimes all 1
define dup nivra one_cycle
one_cycle config standalone_app on
one_cycle config memory_size 1G
define machine one_cycle m
m mode [lindex $argv 0]
m load elf $program
m setargs {*}[lrange $argv 1 end]
m go
puts "end: [m display instruction_count] instructions, [m display cycles] cycles,\
      [simstop status]"
quit
