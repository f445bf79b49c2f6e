// Linked only into links of every subsystem (quendalor_link_whole): there the
// instruction table names no routine the link lacks, and start-up need not
// look for missing ones (exec/instr_table.cpp).
extern "C" const bool instruction_routines_linked_whole = true;
