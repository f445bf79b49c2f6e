# Boots a Linux kernel image (vmlinux, an ELF file) the way Open Firmware
# does on a Power server: the kernel is placed at address 0 and entered with
# the address of the built-in ROM in GPR5; its early boot calls the client
# interface through that ROM (the device tree, memory claims, console output)
# and instantiates RTAS. The kernel's console output appears on the machine's
# console, on standard output.
#
#   quendalor -Q -n examples/boot-linux.tcl path/to/vmlinux [instructions]
#
# The run stops after the given number of instructions (50 million by
# default) or when the kernel stops the machine; the reason goes to standard
# error.

if {[llength $argv] < 1} {
    puts stderr "usage: quendalor examples/boot-linux.tcl vmlinux \[instructions\]"
    exit 2
}
set kernel [lindex $argv 0]
set budget [expr {[llength $argv] > 1 ? [lindex $argv 1] : 50000000}]

define dup nivra linux
# The kernel, its device tree and its early allocations fit in 1 GB.
linux config memory_size 1G
define machine linux mysim
mysim load vmlinux $kernel 0
# Hypervisor interrupts take their byte order from HID's hypervisor-interrupt
# little-endian bit. A little-endian kernel expects its firmware to have set
# it and never sets it itself: without it the first interrupt after the
# kernel turns on translation runs its handler in the wrong byte order.
if {[mysim cpu 0:0 display spr msr] & 1} {
    mysim cpu 0:0 set spr hid [expr {[mysim cpu 0:0 display spr hid] | 0x0800000000000000}]
}
mysim step $budget
puts stderr "quendalor: stopped ([simstop status]) after [mysim display instruction_count] instructions"
quit
