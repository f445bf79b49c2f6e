# One debugging session on a standalone program, as a user types it:
#
#   quendalor -q -n debug_session.tcl MODE PROGRAM
#
# Steps, cycles (one right after a step), a register trigger, a cycle
# trigger, a breakpoint (each trigger's procedure shows registers), register,
# memory and disassembly displays, a switch to SIMPLE and back in the middle
# of the run, a reload after a stop, a run to the end, a quit and a new
# machine. Each command and what it answered goes to standard output with
# the machine's state after it, and so does the program's output: the
# session prints the same in every mode.
#
# Every word takes one cycle here (the divides and multiplies take more in
# SIMPLE mode, which the engines do not charge), so that times compare.
lassign $argv mode program
modify itimes all 1
define dup nivra session_conf
session_conf config standalone_app on
session_conf config standalone_stdio on
# The program is linked at 0x10000000, above this machine's memory: its code
# and data are in the overflow memory.
session_conf config memory_size 256M

proc show {args} {
    set code [catch {uplevel #0 $args} answer]
    puts "[join $args] => $code: $answer"
}
proc state {} {
    set t {m cpu 0:0 display}
    puts "  instructions [m display instruction_count] cycles [m display cycles]\
          pc [{*}$t spr pc] lr [{*}$t spr lr] ctr [{*}$t spr ctr] cr [{*}$t spr cr]\
          r1 [{*}$t gpr 1] r3 [{*}$t gpr 3] r4 [{*}$t gpr 4]"
}
# The mode's own name stays out of what is compared.
proc back_to_mode {} {
    set code [catch {m mode $::mode} answer]
    puts "m mode (the session's) => $code: $answer"
}
proc stop_here {args} {
    set t {m cpu 0:0 display}
    puts "  trigger at [m display instruction_count] [m display cycles] pc [{*}$t spr pc]\
          cr [{*}$t spr cr] xer [{*}$t spr xer] r3 [{*}$t gpr 3]"
    simstop
}

define machine session_conf m
m mode $mode
show m load elf $program
state
show m step 10
state
show m cycle 5
state
show m step 3
state
show m cycle 1
state
show m cpu 0:0 display gprs
set pc [m cpu 0:0 display spr pc]
show m cpu 0:0 util disasm $pc 6
show m cpu 0:0 memory display $pc 4 4
show m step 85
state
set pc100 [m cpu 0:0 display spr pc]
show m cpu 0:0 trigger gpr 3 write stop_here
show m go
state
show m cpu 0:0 trigger gpr 3 write
show m trigger set cycle [expr {[m display cycles] + 300}] stop_here
show m go
state
show m mode simple
show m step 50
state
show m cycle 7
state
back_to_mode
show m step 20
state
show m cycle 9
state
show m load elf $program
state
show m trigger set pc $pc100 stop_here
show m go
state
show m trigger clear pc $pc100
show m go
state
show m display exit_status
show m quit
define machine session_conf m
m mode $mode
show m load elf $program
show m go
state
show m quit
quit
