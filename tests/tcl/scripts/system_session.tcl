# One debugging session of a small hypervisor kernel (tests/guest/system) on
# the whole machine, as a user types it:
#
#   quendalor -q -n system_session.tcl MODE PROGRAM
#
# Breakpoints at the first word with translation on and at the interrupt
# vectors (system call, program, storage), a step from each, a register set
# and continue, translations and displays of special registers, write
# triggers on the kernel's counter at its effective and its real address, a
# switch to SIMPLE and back, and a run to the kernel's end. Each command and what it answered goes to standard
# output with the thread's state, and so do the stop messages and the
# kernel's console lines; the session prints the same in every mode.
lassign $argv mode program
modify itimes all 1
define dup nivra system_conf
system_conf config memory_size 64M

proc show {args} {
    set code [catch {uplevel #0 $args} answer]
    puts "[join $args] => $code: $answer"
}
proc state {} {
    set t {m cpu 0:0 display}
    puts "  instructions [m display instruction_count] cycles [m display cycles]\
          pc [{*}$t spr pc] msr [{*}$t spr msr] lr [{*}$t spr lr] ctr [{*}$t spr ctr]\
          cr [{*}$t spr cr] r3 [{*}$t gpr 3] r14 [{*}$t gpr 14] r17 [{*}$t gpr 17]\
          counts [{*}$t gpr 25] [{*}$t gpr 26] [{*}$t gpr 27] [{*}$t gpr 28]"
}
proc hit {args} {
    puts "  hit: $args"
    state
    simstop
}
# The stop's causes, without the run's own header.
proc stopped {} { puts "  stopped: [simstop status]" }

set main 0x2000
set done 0x2100
# The counter's real address, and the address the kernel stores to it at.
set counter 0x10000
set counter_ea 0x200000

define machine system_conf m
m mode $mode
show m load elf $program
state
show m trigger set pc $main hit
show m go
stopped
state
show m trigger clear pc $main
show m cpu 0:0 util disasm [m cpu 0:0 display spr pc] 6
show m cpu 0:0 util itranslate $main
show m cpu 0:0 util dtranslate $counter
show m cpu 0:0 util dtranslate $counter_ea
show m cpu 0:0 util dtranslate 0x300000
foreach s {msr lpcr ptcr pidr srr0 srr1} { show m cpu 0:0 display spr $s }
show m step 2
state

# The system-call vector: a step from the breakpoint runs its first word.
show m trigger set pc 0xc00 hit
show m go
state
show m cpu 0:0 display spr srr0
show m step 1
state
show m step 1
state
show m go
state
show m trigger clear pc 0xc00
show m cpu 0:0 set gpr 3 100
show m step 3
state

# The trap and the load from an unmapped page.
show m trigger set pc 0x700 hit
show m trigger set pc 0x300 hit
show m go
state
show m step 1
state
show m go
state
show m cpu 0:0 display spr dar
show m cpu 0:0 display spr dsisr
show m trigger clear pc 0x700
show m trigger clear pc 0x300

# Write triggers on the counter at its effective and its real address, a
# switch to SIMPLE and back.
show m trigger set memory system w $counter_ea [expr {$counter_ea + 7}] 1 hit
show m go
state
show m go
state
show m trigger clear memory system w $counter_ea [expr {$counter_ea + 7}]
show m trigger set memory system w $counter [expr {$counter + 7}] 0 hit
show m go
state
show m trigger clear memory system w $counter [expr {$counter + 7}]
show m mode simple
show m step 7
state
show m mode $mode
show m cpu 0:0 memory display $counter 8

# The end, after three decrementer interrupts that the kernel waits for with
# EE on.
puts "-- decrementer"
show m trigger set pc $done hit
show m go
state
show m trigger clear pc $done
show m go
stopped
state
show m quit
quit
