/* -z max-page-size makes the program's read-only segments (its headers and
   dynamic symbols, its code, its constant data) start on a 2 MB boundary,
   at the same offset in the file as in memory, and every whole 2 MB of them
   can be mapped from the page cache by one large page
   (src/command/host_memory.cpp). The headers and the constant data end on
   one too, so that all of them can. The code's tail past its last whole
   2 MB runs seldom: a run touches a page or two of it, which costs less in
   4 KB pages than a large page does. The padding is a hole in the file. */
SECTIONS { .pad.headers (READONLY) : { BYTE(0); . = ALIGN(0x200000); } } INSERT AFTER .relr.dyn;
SECTIONS { .pad.rodata (READONLY) : { BYTE(0); . = ALIGN(0x200000); } } INSERT AFTER .exception_ranges;
