# Boots a Linux kernel image through the client interface for the kernel
# test:
#   quendalor -Q -n boot_kernel.tcl vmlinux instructions tree.dtb
# Runs at most the given number of instructions. When the kernel's early boot
# hands the flattened device tree it built to the kernel proper (it enters
# the kernel again at address 0 with the tree's address in GPR3), the run
# stops there and the tree is written to the named file. The stop reason and
# the instruction count go to standard error.
lassign $argv kernel budget dtb
define dup nivra linux
linux config memory_size 1G
define machine linux mysim
mysim load vmlinux $kernel 0
# Past the kernel's own first instruction at address 0.
mysim step 100
proc entered_again {args} { simstop }
mysim trigger set pc 0 entered_again
mysim step [expr {$budget - 100}]
set count [mysim display instruction_count]
set why [simstop status]
puts stderr "kernel run: $count instructions, stopped: $why"
if {[mysim cpu 0:0 display spr pc] == 0 && $count < $budget} {
    set tree [mysim cpu 0:0 display gpr 3]
    set size [mysim memory display [expr {$tree + 4}] 4]
    mysim memory fwrite $tree $size $dtb 0
    puts stderr "kernel run: flattened device tree of $size bytes at $tree"
}
quit
