/* The program's read-only segments (its headers and dynamic symbols, its
   code, its constant data) end on a 2 MB boundary; -z max-page-size makes
   them start on one, at the same offset in the file as in memory. Every
   2 MB of them can then be mapped from the page cache by one large page
   (src/command/host_memory.cpp). The padding is a few MB of the file. */
SECTIONS { .pad.headers (READONLY) : { BYTE(0); . = ALIGN(0x200000); } } INSERT AFTER .relr.dyn;
SECTIONS { .pad.text (READONLY) : { BYTE(0); . = ALIGN(0x200000); } } INSERT AFTER .fini;
SECTIONS { .pad.rodata (READONLY) : { BYTE(0); . = ALIGN(0x200000); } } INSERT AFTER .exception_ranges;
