# Runs the multi-threaded guest on a machine of THREADS single-thread cores:
#   quendalor -Q -n run-threads.tcl program mode threads rounds ?host_threads? ?atomics? ?timebase? ?stats? ?idle?
# ATOMICS is the guest's count of shared-counter additions per thread (0: none);
# TIMEBASE 1 makes every thread read the time base in every round; IDLE is
# the number of threads (the last ones) that do no work but branch to
# themselves (at most all but the first); followed by "h" (as in 2h) they
# halt over and over instead, with the machine's low-priority hint turned
# into the idle halt. With
# STATS 1 the machine's statistics are printed after the run (not with -Q).
# The loader sets up the first core; every other core starts at the same entry
# point with the first core's MSR and TOC and a stack of its own far below the
# first core's, and the guest tells them apart itself. Standard output holds
# what the program wrote; the exit status is the program's.
lassign $argv program mode threads rounds host_threads atomics timebase stats idle
modify output_file_name /dev/stderr
define dup nivra standalone
standalone config standalone_app on
standalone config standalone_stdio on
standalone config memory_size 1G
standalone config cpus $threads
if {[string match *h $idle]} {
    standalone config turbo/nop on
    standalone config turbo/delay_on_priority_low on
}
if {$host_threads ne ""} {
    standalone config pturbo_threads $host_threads
}
define machine standalone mysim
if {$mode ne "" && $mode ne "simple"} {
    mysim mode $mode
}
if {[catch {mysim load elf $program} message]} {
    puts stderr "load failed: $message"
    exit 3
}
if {$atomics eq ""} {
    set atomics 0
}
if {$timebase eq ""} {
    set timebase 0
}
if {$idle eq ""} {
    set idle 0
}
mysim cpu 0 setargs $program $threads $rounds $atomics $timebase $idle
set pc [mysim cpu 0:0 display spr pc]
set msr [mysim cpu 0:0 display spr msr]
set sp [mysim cpu 0:0 display gpr 1]
set toc [mysim cpu 0:0 display gpr 2]
for {set c 1} {$c < $threads} {incr c} {
    mysim cpu $c config_on
    mysim cpu $c:0 set spr pc $pc
    set stack [expr {(($sp - 0x400000 - $c * 0x10000) & ~0xFF)}]
    mysim cpu $c:0 set spr msr $msr
    mysim cpu $c:0 set gpr 1 $stack
    mysim cpu $c:0 set gpr 2 $toc
    mysim cpu $c:0 set gpr 12 $pc
}
mysim go
if {$stats eq "1"} {
    mysim stats print_all
}
if {[catch {mysim display exit_status} status]} {
    puts stderr "stopped: [simstop status]"
    exit 1
}
exit $status
