# Machine-level steps, then steps of one thread, of a machine of two cores,
# both started at the program's entry (as the threads guest expects), each
# core's count and PC after each step on one line of standard output; with BREAKPOINT, first a
# run to a PC trigger there, and the counts its procedure reads:
#
#   quendalor -q -n two_core_steps.tcl MODE PROGRAM ?BREAKPOINT?
#
# Every word takes one cycle, so that the modes' times compare.
lassign $argv mode program breakpoint
modify itimes all 1
define dup nivra two_conf
two_conf config standalone_app on
two_conf config memory_size 1G
two_conf config cpus 2
define machine two_conf tw
tw mode $mode
tw load elf $program
tw cpu 0 setargs $program 2 50 0 0 0
tw cpu 1 config_on
foreach r {{spr pc} {spr msr} {gpr 2}} {
    tw cpu 1:0 set {*}$r [tw cpu 0:0 display {*}$r]
}
tw cpu 1:0 set gpr 12 [tw cpu 0:0 display spr pc]
tw cpu 1:0 set gpr 1 [expr {([tw cpu 0:0 display gpr 1] - 0x410000) & ~0xFF}]
proc counts {what} {
    set line [list $what [tw display instruction_count] [tw display cycles]]
    foreach t {0:0 1:0} {
        lappend line [tw cpu $t display instruction_count] [tw cpu $t display spr pc]
    }
    puts $line
}
proc hit {args} {
    counts hit
    simstop
}
if {$breakpoint ne ""} {
    tw trigger set pc $breakpoint hit
    tw go
    tw trigger clear pc $breakpoint
}
foreach n {20 7 1 3 40} {
    tw step $n
    counts step
}
# Steps of one thread: the machine runs until that thread has run its count.
foreach {thread n} {1:0 5 1:0 9 0:0 4} {
    tw cpu $thread step $n
    counts step
}
