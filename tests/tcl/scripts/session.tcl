# A whole session as a start-up script (quendalor -f session.tcl): copy the
# default property list, set keys, define a machine, load an ELF program,
# step it, run it with go, display registers and memory, and quit.
# QUENDALOR_GUEST names the program. Every answer is printed as "name: value".
proc show {name value} { puts "$name: $value" }

define dup nivra session
session config standalone_app on
# The program is linked at 0x10000000: memory reaches past it.
session config memory_size 1G
session config processor_option STOP_ON_ILLEGAL_INSTRUCTION TRUE
show key [session query processor_option/STOP_ON_ILLEGAL_INSTRUCTION]
show machine [define machine session mysim]
mysim load elf $env(QUENDALOR_GUEST)
show start [mysim display instruction_count]
show step [mysim step 10]
show count [mysim display instruction_count]
show thread-step [mysim cpu 0:0 step 5]
show thread-count [mysim cpu 0:0 display instruction_count]
set pc [mysim cpu 0:0 display spr pc]
show pc $pc
show word [mysim memory display $pc 4]
mysim go
show stopped [simstop status]
show final [mysim display instruction_count]
show gpr1 [mysim cpu 0:0 display gpr 1]
show gprs [llength [split [string trim [mysim cpu 0:0 display gprs]] \n]]
show text [mysim memory display 0x10000000 4 4]
quit
