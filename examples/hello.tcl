# Example start-up script. It will define a machine, load the bundled example
# guest and run it; for now it reports what the build produced.
set guest_dir [expr {[info exists env(QUENDALOR_GUEST_DIR)] ? $env(QUENDALOR_GUEST_DIR) : "."}]
foreach g {hello-be hello-le} {
    puts "$g: [expr {[file exists [file join $guest_dir $g]] ? "built" : "missing"}]"
}
exit 0
